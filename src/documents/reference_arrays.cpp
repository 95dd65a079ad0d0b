/*
 * Turns one planned output file into a Zarr v2 array within a reference file. array_references
 * writes the .zarray and .zattrs metadata as JSON strings, then one reference per chunk. The dtype
 * is the in-place dtype for data referenced in place and the native one otherwise. chunk_shape
 * uses either the stored chunks or bands of rows sized by band_rows. Fill, missing and valid-range
 * values go through stored_number, so they are written only when the stored type can hold them,
 * and zattrs_json drops copied attributes that it sets itself. Chunk keys run in C order, with the
 * last dimension changing fastest.
 */
#include "documents/reference_arrays.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/json.h"
#include "core/number_types.h"
#include "core/json_parts.h"
#include "documents/reference_json.h"

namespace {

constexpr std::uint64_t mebibyte = 1u << 20;

std::string ints(const std::vector<std::uint64_t>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

// native is an out parameter so that the returned reference outlives the call; the result is
// either f.in_place.dtype or native.
const std::string& array_dtype(const PlannedFile& f, std::string& native)
{
    native = number_type_dtype(f.number_type);
    return f.in_place.referenced ? f.in_place.dtype : native;
}

// The chunk lengths of the Zarr array: the stored chunks of a data set referenced in place, bands of
// whole rows otherwise.
std::vector<std::uint64_t> chunk_shape(const PlannedFile& f)
{
    std::vector<std::uint64_t> chunks;
    if (!f.in_place.chunks.empty()) {
        for (int32 length : f.in_place.chunks)
            chunks.push_back(static_cast<std::uint64_t>(length));
        return chunks;
    }
    // A row is the element size times every dimension after the first; an int16 array of 2000 by
    // 1354 has 2708-byte rows, and band_rows picks how many rows go in each chunk.
    std::uint64_t row_bytes = number_type_size(f.number_type);
    for (std::size_t d = 1; d < f.dims.size(); ++d)
        row_bytes *= static_cast<std::uint64_t>(f.dims[d]);
    chunks.push_back(band_rows(static_cast<std::uint64_t>(f.dims[0]), row_bytes));
    for (std::size_t d = 1; d < f.dims.size(); ++d)
        chunks.push_back(static_cast<std::uint64_t>(f.dims[d]));
    for (std::uint64_t& length : chunks)
        length = std::max<std::uint64_t>(length, 1);   // Zarr's chunks are never empty, even of an empty array
    return chunks;
}

std::string zarray_json(const PlannedFile& f, const std::string& dtype, const std::string& fill)
{
    std::vector<std::uint64_t> shape;
    for (int32 length : f.dims)
        shape.push_back(static_cast<std::uint64_t>(length));
    // A compressor is declared only for zlib data referenced in place; an empty fill becomes
    // fill_value null.
    return json_object({json_member("chunks", ints(chunk_shape(f))),
                        json_member("compressor", f.in_place.referenced && f.in_place.zlib ? "{\"id\":\"zlib\",\"level\":6}" : "null"),
                        json_member("dtype", json_string(dtype)), json_member("fill_value", fill.empty() ? "null" : fill),
                        json_member("filters", "null"), json_member("order", "\"C\""), json_member("shape", ints(shape)),
                        json_member("zarr_format", "2")});
}

// Attributes this writer sets itself, never copied from the file.
bool replaced(const std::string& name, bool range_in_order, bool coordinates)
{
    // The range attributes are replaced only when CF's valid_min and valid_max are written
    // instead, and coordinates only when the array has its own.
    return name == "scale_factor" || name == "add_offset" || name == "_FillValue" || name == "missing_value" ||
           name == "_ARRAY_DIMENSIONS" || name == "hdfraw_file" || name == "hdf4_path" || name == "hdf4_vdata" ||
           name == "grid_mapping" || (coordinates && name == "coordinates") ||
           (range_in_order && (name == "valid_range" || name == "valid_min" || name == "valid_max"));
}

// The Vgroups the object lies in, from the root down, as one path ("/" for none).
std::string vgroup_path(const std::vector<std::string>& groups)
{
    std::string path;
    for (const std::string& group : groups)
        path += "/" + group;
    // Groups {"A", "B"} give "/A/B".
    return path.empty() ? "/" : path;
}

std::string zattrs_json(const ReferenceArray& a, const DisplayRule& rule, const std::string& dtype, const std::string& fill)
{
    const PlannedFile& f = a.entry->file;
    std::vector<std::string> dims;
    for (const std::string& name : a.dims)
        dims.push_back(json_string(name));
    std::string dim_list = "[";
    for (std::size_t i = 0; i < dims.size(); ++i)
        dim_list += (i ? "," : "") + dims[i];
    std::vector<std::string> members = {json_member("_ARRAY_DIMENSIONS", dim_list + "]")};
    // valid_range in CF's two attributes, in the stored type, when its ends are in order.
    std::string low, high;
    // range is true only when both ends fit the stored type; otherwise the file's own range
    // attributes are copied through unchanged.
    const bool range = rule.has_range && stored_number(dtype, rule.valid_min, low) && stored_number(dtype, rule.valid_max, high);
    // Copied attributes come first, then the ones this writer sets.
    for (const auto& [name, value] : json_members(f.attributes))
        if (!replaced(name, range, !a.coordinates.empty()))
            members.push_back(json_member(name, value));
    if (range) {
        members.push_back(json_member("valid_min", low));
        members.push_back(json_member("valid_max", high));
    }
    // scale_factor and add_offset appear only for a scaled rule, in the same linear form the
    // manifest reports.
    if (rule.scaled) {
        double scale = 1, offset = 0;
        linear_form(rule, scale, offset);
        members.push_back(json_member("scale_factor", json_float(scale, 17)));
        members.push_back(json_member("add_offset", json_float(offset, 17)));
    }
    // The fill here has already passed stored_number in array_references.
    if (!fill.empty())
        members.push_back(json_member("_FillValue", fill));
    // A second value that is no data (CF's missing_value beside a _FillValue, NOAA's SCALED_MISSING)
    // in the attribute CF readers mask besides the fill.
    if (std::string missing; rule.has_missing && stored_number(dtype, rule.missing, missing))
        members.push_back(json_member("missing_value", missing));
    if (!a.coordinates.empty())
        members.push_back(json_member("coordinates", json_string(a.coordinates)));
    if (!a.grid_mapping.empty())
        members.push_back(json_member("grid_mapping", json_string(a.grid_mapping)));
    // hdf4_path is always written, as "/" for an object in no Vgroup.
    members.push_back(json_member("hdf4_path", json_string(vgroup_path(f.groups))));
    if (f.kind == FileKind::vdata)
        members.push_back(json_member("hdf4_vdata", json_string(f.container)));
    members.push_back(json_member("hdfraw_file", json_string(f.output)));
    return json_object(members);
}

// Name "sst" with index {1, 0} gives "sst/1.0".
std::string chunk_key(const std::string& name, const std::vector<std::uint64_t>& index)
{
    std::string key = name + "/";
    for (std::size_t i = 0; i < index.size(); ++i)
        key += (i ? "." : "") + std::to_string(index[i]);
    return key;
}

// Each chunk reference is a triple of the URL, a byte offset and a length.
std::string reference(const std::string& url, std::uint64_t offset, std::uint64_t length)
{
    return "[" + json_path_string(url) + "," + std::to_string(offset) + "," + std::to_string(length) + "]";
}

} // namespace

std::uint64_t band_rows(std::uint64_t rows, std::uint64_t row_bytes)
{
    // Empty arrays, and arrays of at most 16 MiB in all, make one band of every row (at least 1).
    if (rows == 0 || row_bytes == 0 || rows * row_bytes <= 16 * mebibyte)
        return std::max<std::uint64_t>(rows, 1);
    std::uint64_t best = 1;
    // Tries each divisor pair i and rows/i up to the square root and keeps the largest that fits
    // in 16 MiB. For 2030 rows of 16384 bytes, at most 1024 rows fit, and 2030 = 2·5·7·29 gives
    // 1015. If no divisor fits, the answer stays 1.
    for (std::uint64_t i = 1; i * i <= rows; ++i) {
        if (rows % i)
            continue;
        for (const std::uint64_t divisor : {i, rows / i})
            if (divisor * row_bytes <= 16 * mebibyte && divisor > best)
                best = divisor;
    }
    return best;
}

bool stored_number(const std::string& dtype, double value, std::string& text)
{
    // The dtype reads like "<f4": the second character is the kind and the rest is the byte size;
    // anything shorter is rejected.
    if (dtype.size() < 3)
        return false;
    const char kind = dtype[1];
    const int size = std::atoi(dtype.c_str() + 2);
    if (kind == 'f') {
        if (std::isnan(value) || std::isinf(value)) {
            // JSON has no NaN or infinity, so these are written as quoted strings.
            text = std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
            return true;
        }
        // Up to half a unit in the last place above the largest float32 still rounds to it (the
        // attribute's 3.4028235e+38 is FLT_MAX).
        if (size == 4 && std::fabs(value) > 3.4028234663852886e38) {
            // Values beyond the half-unit bound are rejected, and values within it are clamped to
            // FLT_MAX.
            if (!(std::fabs(value) < 3.4028235677973366e38))
                return false;
            value = std::copysign(3.4028234663852886e38, value);
        }
        char buffer[40];
        // Checks that the buffer reads back as the same value at the target precision: float for
        // "f4", double otherwise.
        const auto same = [&] {
            return size == 4 ? std::strtof(buffer, nullptr) == static_cast<float>(value) : std::strtod(buffer, nullptr) == value;
        };
        // Whole numbers as such (70, not 7e+01), the others in the fewest significant digits.
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        // The whole-number text is kept only if it reads back exactly. 0.1 in f4 prints "0" and is
        // not whole, so the loop tries one digit, "0.1", which reads back as the same float.
        if (std::fabs(value) >= 1e15 || value != std::floor(value) || !same())
            for (int digits = 1; digits <= 17; ++digits) {
                std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
                if (same())
                    break;
            }
        text = buffer;
        return true;
    }
    // An integer type accepts only finite whole values in 1 to 4 bytes. "<u1" holds 0..255 and
    // "<i2" holds -32768..32767, so 256 as "<u1" gives false.
    if (!std::isfinite(value) || value != std::floor(value) || size < 1 || size > 4)
        return false;
    const double bits = 8.0 * size;
    const double low = kind == 'u' ? 0 : -std::ldexp(1, static_cast<int>(bits) - 1);
    const double high = kind == 'u' ? std::ldexp(1, static_cast<int>(bits)) - 1 : std::ldexp(1, static_cast<int>(bits) - 1) - 1;
    if (value < low || value > high)
        return false;
    text = std::to_string(static_cast<long long>(value));
    return true;
}

void array_references(const ReferenceArray& a, std::vector<std::string>& refs)
{
    const PlannedFile& f = a.entry->file;
    std::string native;
    const std::string& dtype = array_dtype(f, native);
    const DisplayRule rule = display_rule(f);
    std::string fill;
    // A fill the stored type cannot hold is dropped, so the array then declares no fill_value or
    // _FillValue.
    if (rule.has_fill && !stored_number(dtype, rule.fill, fill))
        fill.clear();
    refs.push_back(json_member(a.name + "/.zarray", json_string(zarray_json(f, dtype, fill))));
    refs.push_back(json_member(a.name + "/.zattrs", json_string(zattrs_json(a, rule, dtype, fill))));
    // An array with no bytes gets its metadata but no chunk references.
    if (planned_bytes(f) == 0)
        return;
    const std::vector<std::uint64_t> chunks = chunk_shape(f);
    const std::size_t rank = f.dims.size();
    std::vector<std::uint64_t> counts(rank), index(rank, 0);
    std::uint64_t total = 1, chunk_bytes = number_type_size(f.number_type);
    for (std::size_t d = 0; d < rank; ++d) {
        // Chunks per dimension round up: 2030 rows in bands of 1015 give 2, and 2031 would give 3.
        counts[d] = (static_cast<std::uint64_t>(f.dims[d]) + chunks[d] - 1) / chunks[d];
        total *= counts[d];
        chunk_bytes *= chunks[d];
    }
    const bool stored_chunks = f.in_place.referenced && !f.in_place.chunks.empty();
    // Contiguous data referenced in place starts at blocks[0]; a written file starts at offset 0,
    // and chunk n then lies at base plus n chunk sizes.
    const std::uint64_t base = f.in_place.referenced && !stored_chunks ? static_cast<std::uint64_t>(f.in_place.blocks[0]) : 0;
    const std::string fill_chunk = stored_chunks ? "base64:" + base64(f.in_place.fill_chunk) : "";
    for (std::uint64_t n = 0; n < total; ++n) {
        std::string value;
        if (!stored_chunks) {
            value = reference(a.url, base + n * chunk_bytes, chunk_bytes);
        } else {
            // blocks holds an offset and length pair for each stored chunk, in chunk order; a
            // missing or non-positive length points the key at an inline copy of the fill chunk.
            const std::size_t block = static_cast<std::size_t>(2 * n);
            const int32 length = block + 1 < f.in_place.blocks.size() ? f.in_place.blocks[block + 1] : 0;
            value = length > 0 ? reference(a.url, static_cast<std::uint64_t>(f.in_place.blocks[block]), static_cast<std::uint64_t>(length))
                               : json_string(fill_chunk);
        }
        refs.push_back(json_member(chunk_key(a.name, index), value));
        // Advances the index like an odometer, last dimension first, so it stays in step with
        // chunk n.
        for (std::size_t d = rank; d-- > 0;) {
            if (++index[d] < counts[d])
                break;
            index[d] = 0;
        }
    }
}
