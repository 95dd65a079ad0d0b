// The benchmark corpus's values: the entropy of real radiances, written slab by slab.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <mfhdf.h>

/// Throws when a library call failed.
inline void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + " failed");
}

/// n values of the entropy real radiances and reflectances have: a smooth field plus six bits of noise,
/// so that deflate costs what it costs on real granules (constant runs would decompress far faster).
template <typename T>
std::vector<T> pattern(std::size_t n, long long seed)
{
    std::vector<T> v(n);
    std::uint64_t state = static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ull + 1;
    for (std::size_t i = 0; i < n; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        const double x = static_cast<double>(i % 1354), y = static_cast<double>(i / 1354 + static_cast<std::size_t>(seed));
        const double smooth = 900 + 400 * std::sin(x / 97.0) * std::cos(y / 131.0) + 0.05 * x;
        v[i] = static_cast<T>(smooth + static_cast<double>(state % 64) * 0.37);
    }
    return v;
}

/// SWwritefield or GDwritefield.
using WriteField = intn (*)(int32, const char*, int32[], int32[], int32[], VOIDP);

/// Writes a field of `dims` slab by slab along its first dimension.
template <typename T>
void write_slabs(int32 id, const char* field, WriteField write, std::vector<int32> dims, int32 rows_per_slab)
{
    std::size_t slice = 1;
    for (std::size_t i = 1; i < dims.size(); ++i)
        slice *= static_cast<std::size_t>(dims[i]);
    for (int32 row = 0; row < dims[0]; row += rows_per_slab) {
        std::vector<int32> start(dims.size(), 0), edge = dims;
        start[0] = row;
        edge[0] = std::min(rows_per_slab, dims[0] - row);
        std::vector<T> values = pattern<T>(slice * static_cast<std::size_t>(edge[0]), row);
        check(write(id, field, start.data(), nullptr, edge.data(), values.data()) != FAIL, std::string("write ") + field);
    }
}

