// Planned files and runs of values for the quick-look unit tests.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/planned_file.h"
#include "quicklook/quicklook.h"

/// A data set of `type` and `dims` with the attributes (a JSON object) the manifest would hold.
inline PlannedFile field(int32 type, std::vector<int32> dims, std::string attributes = "{}")
{
    PlannedFile f;
    f.kind = FileKind::sds;
    f.number_type = type;
    f.dims = std::move(dims);
    f.attributes = std::move(attributes);
    return f;
}

/// Feeds `values` in runs of `run` values, in file order or in any order (chunked data arrives chunk
/// by chunk; `seed` picks the order), then settles the quick-look.
template <typename T>
void feed(Quicklook& q, const std::vector<T>& values, bool shuffled, std::size_t run = 7, unsigned seed = 7)
{
    std::vector<std::size_t> runs;
    for (std::size_t at = 0; at < values.size(); at += run)
        runs.push_back(at);
    if (shuffled)
        std::shuffle(runs.begin(), runs.end(), std::mt19937(seed));
    for (std::size_t at : runs)
        observe_values(q, at * sizeof(T), values.data() + at, std::min(run, values.size() - at) * sizeof(T));
    settle_quicklook(q);
}
