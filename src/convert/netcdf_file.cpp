/*
 * Turns a references document (templates, plus per-array .zarray, .zattrs and chunk references)
 * into a netCDF-4 file written under a temporary name and renamed into place only on success.
 * write_netcdf gathers the arrays, and define_variable defines their dimensions, chunking, deflate
 * and attributes through put_attribute. It then closes the file so that write_direct_chunks can
 * store the shuffled, deflated numeric chunks by HDF5. Any other variable goes through put_chunk:
 * at once without a feed, or after the feed's commit with one. NcFile removes the temporary on
 * every failing path.
 */
#include "convert/netcdf_file.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <netcdf.h>

#include "convert/netcdf_direct.h"
#include "convert/netcdf_values.h"
#include "core/attribute_values.h"
#include "core/json_parts.h"
#include "core/netcdf_library.h"
#include "core/utf8.h"

namespace {

// One array of the reference file: its metadata and its chunks' references, as written.
struct Array {
    // The JSON text of the array's .zarray and .zattrs entries, already unquoted from their string
    // values.
    std::string name, zarray, zattrs;
    // The key is what follows the last slash of the reference's name; the value is the reference's
    // raw JSON text.
    std::vector<std::pair<std::string, std::string>> chunks;   // key ("0.1") and value
};

// Closes the file on every path; the temporary goes unless the file was completed.
struct NcFile {
    const NetcdfLibrary& nc;
    int id = -1;
    std::string temporary;
    bool keep = false;
    ~NcFile()
    {
        if (id >= 0)
            nc.close(id);
        // write_netcdf sets keep only after the rename succeeds, so every early return deletes the
        // partial file.
        if (!keep && !temporary.empty())
            ::unlink(temporary.c_str());
    }
};

std::string failed(const NetcdfLibrary& nc, const std::string& what, int status) { return what + ": " + nc.strerror(status); }

// Only the first character is checked, so JSON strings (starting with a quote) never count here.
bool is_number_text(const std::string& raw)
{
    return !raw.empty() && (raw[0] == '-' || (raw[0] >= '0' && raw[0] <= '9'));
}

// JSON cannot hold these values as numbers, so they arrive as the quoted strings "NaN", "Infinity"
// or "-Infinity".
bool special_number(const std::string& raw, double& value)
{
    const std::string text = json_string_text(raw);
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        value = text == "NaN" ? std::nan("") : text == "Infinity" ? HUGE_VAL : -HUGE_VAL;
        return true;
    }
    return false;
}

// Attributes whose values are in the variable's own type (CF and netCDF want them so).
bool stored_type(const std::string& name)
{
    return name == "_FillValue" || name == "valid_min" || name == "valid_max" || name == "valid_range" ||
           name == "missing_value";
}

// One attribute from its JSON value: text as text, numbers as integers or doubles (the stored type for
// fill and range), anything else as its JSON text; an attribute netCDF will not name is left out.
std::string put_attribute(const NetcdfLibrary& nc, int file, int variable, const std::string& stored_name, const std::string& raw, nc_type type)
{
    const std::string name = utf8_text(stored_name);
    // _ARRAY_DIMENSIONS is consumed by define_variable as dimension names, so it is not stored as
    // an attribute.
    if (name == "_ARRAY_DIMENSIONS" || raw.empty() || raw == "null")
        return {};
    // A scalar is treated as a one-item list so that both shapes share the classification below.
    std::vector<std::string> items = raw[0] == '[' ? json_items(raw) : std::vector<std::string>{raw};
    std::vector<double> numbers;
    bool integers = true;
    for (const std::string& item : items) {
        double v = 0;
        if (is_number_text(item)) {
            v = std::strtod(item.c_str(), nullptr);
            integers = integers && item.find_first_of(".eE") == std::string::npos;
        } else if (special_number(item, v) && (stored_type(name) || raw[0] == '[')) {
            integers = false;
        } else {
            // One non-numeric item makes the whole value text, for example [1, "a"] is stored as
            // its JSON text.
            numbers.clear();
            break;
        }
        numbers.push_back(v);
    }
    int status = NC_NOERR;
    // An empty array has no numbers and falls to the text branch, stored as "[]".
    if (!numbers.empty() && numbers.size() == items.size()) {
        // Fill and range keep the variable's type; others pick the narrowest: [1, 2] gives NC_INT,
        // [3000000000] NC_INT64, [1, 2.5] NC_DOUBLE.
        if (!stored_type(name) || type == NC_NAT)
            type = integers && [&] {
                for (double v : numbers)
                    if (v < -2147483648.0 || v > 2147483647.0)
                        return false;
                return true;
            }() ? NC_INT : integers ? NC_INT64 : NC_DOUBLE;
        if (integers) {
            std::vector<long long> whole;
            // Integers are parsed again from the text because a double loses whole numbers above
            // 2^53.
            for (const std::string& item : items)
                whole.push_back(std::strtoll(item.c_str(), nullptr, 10));
            status = nc.put_att_longlong(file, variable, name.c_str(), type, whole.size(), whole.data());
        } else {
            status = nc.put_att_double(file, variable, name.c_str(), type, numbers.size(), numbers.data());
        }
    } else {
        // JSON strings are unquoted and made UTF-8; objects, booleans and mixed arrays keep their
        // JSON text.
        const std::string text = raw[0] == '"' ? utf8_text(json_string_text(raw)) : raw;
        status = nc.put_att_text(file, variable, name.c_str(), text.size(), text.data());
    }
    // These statuses mean the attribute cannot be stored as given (bad name, duplicate, out of
    // range for the stored type), so it is skipped rather than failing the file.
    if (status == NC_EBADNAME || status == NC_ENAMEINUSE || status == NC_ERANGE || status == NC_EINVAL ||
        status == NC_EBADTYPE)
        return {};
    return status == NC_NOERR ? std::string{} : failed(nc, "attribute " + name, status);
}

// dtype is "<kind><size>" with a byte-order prefix: "<i2" gives NC_SHORT, "<f8" NC_DOUBLE; any
// other kind or size gives NC_NAT.
nc_type netcdf_type(const std::string& dtype)
{
    if (dtype.size() < 3)
        return NC_NAT;
    const char kind = dtype[1];
    const int size = std::atoi(dtype.c_str() + 2);
    // char8: CF's character array, its last dimension the strings' length.
    if (kind == 'S')
        return size == 1 ? NC_CHAR : NC_NAT;
    if (kind == 'f')
        return size == 4 ? NC_FLOAT : size == 8 ? NC_DOUBLE : NC_NAT;
    if (kind == 'i')
        return size == 1 ? NC_BYTE : size == 2 ? NC_SHORT : size == 4 ? NC_INT : size == 8 ? NC_INT64 : NC_NAT;
    if (kind == 'u')
        return size == 1 ? NC_UBYTE : size == 2 ? NC_USHORT : size == 4 ? NC_UINT : size == 8 ? NC_UINT64 : NC_NAT;
    return NC_NAT;
}

std::vector<std::size_t> lengths(const std::string& raw)
{
    std::vector<std::size_t> out;
    for (const std::string& item : json_items(raw))
        out.push_back(static_cast<std::size_t>(std::strtoull(item.c_str(), nullptr, 10)));
    return out;
}

// A defined variable and what its values need.
struct Defined {
    const Array* array = nullptr;
    int id = -1;
    ChunkLayout layout;
};

// Defines one array as a variable in define mode and fills out; out.array is set only when every
// step succeeded.
std::string define_variable(const NetcdfLibrary& nc, int file, const Array& a, std::map<std::string, int>& dims, int level, Defined& out)
{
    const std::vector<std::pair<std::string, std::string>> zarray = json_members(a.zarray);
    const std::vector<std::pair<std::string, std::string>> zattrs = json_members(a.zattrs);
    const auto member = [](const std::vector<std::pair<std::string, std::string>>& m, const char* name) {
        for (const auto& [key, value] : m)
            if (key == name)
                return value;
        return std::string{};
    };
    ChunkLayout& layout = out.layout;
    layout.dtype = json_string_text(member(zarray, "dtype"));
    layout.shape = lengths(member(zarray, "shape"));
    layout.chunks = lengths(member(zarray, "chunks"));
    const std::string compressor = member(zarray, "compressor");
    // Only the compressor's JSON containing the quoted id "zlib" counts; a compressor other than
    // null or zlib is rejected below.
    layout.zlib = compressor.find("\"zlib\"") != std::string::npos;
    const nc_type type = netcdf_type(layout.dtype);
    if (type == NC_NAT || layout.chunks.size() != layout.shape.size() || (compressor != "null" && !layout.zlib))
        return "variable " + a.name + ": a type or layout the netCDF file cannot hold";
    std::vector<int> ids;
    const std::vector<std::string> names = json_items(member(zattrs, "_ARRAY_DIMENSIONS"));
    // A scalar has shape [] and no names, which passes; any other mismatch of names and rank
    // fails.
    if (names.size() != layout.shape.size())
        return "variable " + a.name + ": its dimensions are not named";
    bool empty = false;
    for (std::size_t d = 0; d < names.size(); ++d) {
        const std::string name = utf8_text(json_string_text(names[d]));
        // Dimensions are shared by name: the first variable using a name fixes its length, and
        // later ones reuse that id whatever their own shape.
        auto at = dims.find(name);
        if (at == dims.end()) {
            int id = -1;
            if (const int status = nc.def_dim(file, name.c_str(), layout.shape[d], &id))
                return failed(nc, "dimension " + name, status);
            at = dims.emplace(name, id).first;
        }
        ids.push_back(at->second);
        empty = empty || layout.shape[d] == 0;
    }
    if (const int status = nc.def_var(file, a.name.c_str(), type, static_cast<int>(ids.size()), ids.data(), &out.id))
        return failed(nc, "variable " + a.name, status);
    // Scalars and arrays with a zero-length dimension stay contiguous; direct_chunks excludes the
    // same cases.
    if (!ids.empty() && !empty) {
        std::vector<std::size_t> chunks;
        for (std::size_t d = 0; d < ids.size(); ++d)
            chunks.push_back(std::max<std::size_t>(1, std::min(layout.chunks[d], layout.shape[d])));
        if (const int status = nc.def_var_chunking(file, out.id, NC_CHUNKED, chunks.data()))
            return failed(nc, "chunks of " + a.name, status);
        if (level > 0)
            if (const int status = nc.def_var_deflate(file, out.id, 1, 1, level))
                return failed(nc, "compression of " + a.name, status);
    }
    // A char variable's fill or range is a number of no stored type: attributes choose their own.
    for (const auto& [name, value] : zattrs)
        if (std::string why = put_attribute(nc, file, out.id, name, value, type == NC_CHAR ? NC_NAT : type); !why.empty())
            return a.name + ": " + why;
    out.array = &a;
    return {};
}

std::string put_globals(const NetcdfLibrary& nc, int file, const std::string& zattrs, const std::string& history)
{
    std::string earlier;
    for (const auto& [name, value] : json_members(zattrs)) {
        // An earlier history is kept beneath the new line, e.g. "converted" over "made" gives
        // "converted\nmade".
        if (name == "history") {
            earlier = value[0] == '"' ? json_string_text(value) : value;
            continue;
        }
        // Conventions is always replaced by CF-1.8 below.
        if (name == "Conventions")
            continue;
        if (std::string why = put_attribute(nc, file, NC_GLOBAL, name, value, NC_NAT); !why.empty())
            return why;
    }
    const std::string conventions = "CF-1.8";
    const std::string line = history + (earlier.empty() ? "" : "\n" + earlier);
    if (const int status = nc.put_att_text(file, NC_GLOBAL, "Conventions", conventions.size(), conventions.data()))
        return failed(nc, "attribute Conventions", status);
    if (const int status = nc.put_att_text(file, NC_GLOBAL, "history", line.size(), line.data()))
        return failed(nc, "attribute history", status);
    return {};
}

// Numbers in chunks that were defined with shuffle and deflate: compressed by the compressor processes.
bool direct_chunks(const ChunkLayout& layout)
{
    // Only float, signed and unsigned integer arrays that are non-scalar and have no zero-length
    // dimension, the ones define_variable gave chunking and filters.
    if (layout.shape.empty() || layout.dtype.size() < 3 || std::string("fiu").find(layout.dtype[1]) == std::string::npos)
        return false;
    for (const std::size_t n : layout.shape)
        if (n == 0)
            return false;
    return true;
}

} // namespace

// "out/a.nc" gives "out/.a.nc.partial": the same directory, so the final rename stays within one
// filesystem.
std::string netcdf_temporary(const std::string& path)
{
    const std::filesystem::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".partial")).string();
}

std::string write_netcdf(const std::string& references, const NetcdfSettings& settings, NetcdfFeed* feed)
{
    std::map<std::string, std::string> templates;
    std::string group_attributes;
    std::vector<Array> arrays;
    std::map<std::string, std::size_t> index;
    const std::vector<std::pair<std::string, std::string>> top = json_members(references);
    for (const auto& [name, value] : top) {
        if (name == "templates")
            for (const auto& [key, text] : json_members(value))
                templates[key] = json_string_text(text);
        if (name != "refs")
            continue;
        for (const auto& [key, text] : json_members(value)) {
            if (key == ".zattrs")
                group_attributes = json_string_text(text);
            // The last slash splits the name, so "g/v/0.1" is chunk "0.1" of array "g/v"; a name
            // without a slash, such as the group's .zattrs, is not an array's.
            const std::size_t slash = key.rfind('/');
            if (slash == std::string::npos)
                continue;
            const std::string array = key.substr(0, slash), part = key.substr(slash + 1);
            auto at = index.find(array);
            if (at == index.end()) {
                at = index.emplace(array, arrays.size()).first;
                arrays.push_back(Array{utf8_text(array), "", "", {}});
            }
            Array& a = arrays[at->second];
            if (part == ".zarray")
                a.zarray = json_string_text(text);
            else if (part == ".zattrs")
                a.zattrs = json_string_text(text);
            else
                a.chunks.emplace_back(part, text);
        }
    }
    const NetcdfLibrary nc;
    if (!nc.loaded())
        return std::string("cannot load ") + netcdf_library_name();
    NcFile out{nc, -1, netcdf_temporary(settings.path), false};
    // NC_CLOBBER replaces a partial file left by an earlier failed run.
    if (const int status = nc.create(out.temporary.c_str(), NC_NETCDF4 | NC_CLOBBER, &out.id))
        return failed(nc, "create " + out.temporary, status);
    if (std::string why = put_globals(nc, out.id, group_attributes, settings.history); !why.empty())
        return why;
    std::map<std::string, int> dims;
    std::vector<Defined> defined(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i)
        if (std::string why = define_variable(nc, out.id, arrays[i], dims, settings.level, defined[i]); !why.empty())
            return why;
    if (const int status = nc.enddef(out.id))
        return failed(nc, "define " + out.temporary, status);
    ChunkSources sources(templates);
    std::vector<DirectVariable> direct;
    // Pointers into defined and arrays stay valid because neither vector changes size after this
    // point.
    std::vector<const Defined*> late;   // with a feed: stored through the library once every file is complete
    for (const Defined& d : defined) {
        // Direct storage needs level above zero, since only then were shuffle and deflate defined
        // for the dataset.
        if (settings.level > 0 && direct_chunks(d.layout)) {
            direct.push_back(DirectVariable{d.array->name, &d.layout, &d.array->chunks});
            continue;
        }
        if (feed) {
            // A variable with no chunks has nothing to write and keeps its fill value.
            if (!d.array->chunks.empty())
                late.push_back(&d);
            continue;
        }
        for (const auto& [key, value] : d.array->chunks)
            if (std::string why = put_chunk(nc, out.id, d.id, d.layout, key, value, sources); !why.empty())
                return d.array->name + ": " + why;
    }
    // libnetcdf must have closed the file before write_direct_chunks reopens it through HDF5.
    const int status = nc.close(out.id);
    out.id = -1;
    if (status != NC_NOERR)
        return failed(nc, "close " + out.temporary, status);
    DirectFeed told;
    if (feed) {
        std::map<std::string, std::size_t> direct_index;
        std::set<std::string> of_files;
        // The names of the variables whose values arrive through the feed, keyed by the feed's
        // entry numbers.
        for (const auto& [entry, name] : *feed->variables)
            of_files.insert(name);
        for (std::size_t v = 0; v < direct.size(); ++v) {
            direct_index.emplace(direct[v].name, v);
            // A grid's coordinates and the like: their values are in the dataset's text.
            if (!of_files.count(direct[v].name))
                told.complete_at_start.push_back(v);
        }
        told.fd = feed->fd;
        told.complete = [feed, direct_index](const std::string& line) {
            std::vector<std::size_t> out;
            // A line holds an entry number; one naming a non-direct or unknown variable yields
            // nothing.
            const auto variable = feed->variables->find(static_cast<std::size_t>(std::strtoull(line.c_str(), nullptr, 10)));
            if (variable != feed->variables->end())
                if (const auto at = direct_index.find(variable->second); at != direct_index.end())
                    out.push_back(at->second);
            return out;
        };
    }
    // With a feed this returns only after the feed has said "commit", so the late variables below
    // see complete values.
    if (std::string why = write_direct_chunks(out.temporary, direct, settings.level, settings.jobs, templates, feed ? &told : nullptr);
        !why.empty())
        return why;
    if (!late.empty()) {
        // The library reopens the file that HDF5 has finished with, to store the variables that
        // were held back.
        if (const int reopened = nc.open(out.temporary.c_str(), NC_WRITE, &out.id))
            return failed(nc, "reopen " + out.temporary, reopened);
        for (const Defined* d : late)
            for (const auto& [key, value] : d->array->chunks)
                if (std::string why = put_chunk(nc, out.id, d->id, d->layout, key, value, sources); !why.empty())
                    return d->array->name + ": " + why;
        const int closed = nc.close(out.id);
        out.id = -1;
        if (closed != NC_NOERR)
            return failed(nc, "close " + out.temporary, closed);
    }
    // The rename publishes the file only when everything succeeded; before it, a failure leaves no
    // file at settings.path.
    if (std::rename(out.temporary.c_str(), settings.path.c_str()) != 0)
        return "rename " + out.temporary + " to " + settings.path + " failed";
    out.keep = true;
    return {};
}
