/*
 * Adds CF grid-mapping variables and coordinate axes for grid fields to the reference file.
 * reference_grids must run first: for each grid or grid-geolocation array whose YDim and XDim
 * match its grid's size, it finds or creates the container's GridReference. It then names one crs
 * variable per container, unique against every name in use, and sets the array's grid_mapping.
 * grid_references then writes, for each grid, inline "<f8" centre arrays for axes whose names are
 * not already variables, and a scalar "<i4" mapping variable holding the CF attributes. Each
 * inline array is a single chunk embedded as base64.
 */
#include "documents/reference_grids.h"

#include <cstring>

#include "core/cf_grid_mapping.h"
#include "core/json.h"
#include "core/swath_dimension_maps.h"
#include "documents/reference_json.h"

namespace {

std::string ints(const std::vector<std::uint64_t>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

// Little-endian doubles, as "<f8" reads them.
std::string double_bytes(const std::vector<double>& values)
{
    std::string bytes;
    bytes.reserve(values.size() * 8);
    for (double v : values) {
        unsigned char b[8];
        std::uint64_t bits = 0;
        // The bytes are taken from the integer's low end upward, so the output is little-endian
        // whatever the host's byte order.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<unsigned char>(bits >> (8 * i));
        bytes.append(reinterpret_cast<const char*>(b), 8);
    }
    return bytes;
}

std::vector<std::string> members(const CfAttributes& attributes)
{
    std::vector<std::string> out;
    for (const auto& [name, value] : attributes)
        out.push_back(json_member(name, value));
    return out;
}

// Which of the file's dimensions are the grid's own rows and columns; false when they are not the grid's.
bool grid_axes(const PlannedFile& f, const GridGeolocation& g, std::size_t& y, std::size_t& x)
{
    // Both indices start at the dimension count, which means "not found".
    y = x = f.dims.size();
    if (f.dim_names.size() != f.dims.size())
        return false;
    for (std::size_t i = 0; i < f.dims.size(); ++i) {
        if (f.dim_names[i] == "YDim")
            y = i;
        else if (f.dim_names[i] == "XDim")
            x = i;
    }
    // Both names must be present, and their sizes must equal the grid's rows and columns.
    return y < f.dims.size() && x < f.dims.size() && f.dims[y] == g.rows && f.dims[x] == g.columns;
}

std::string mapping_name(const std::string& grid, const std::set<std::string>& taken)
{
    // Slashes become underscores, so grid "a/b" gives "crs_a_b", then "crs_a_b_2", "crs_a_b_3"
    // while those are taken.
    std::string base = "crs_" + grid;
    for (char& c : base)
        if (c == '/' || c == '\\')
            c = '_';
    std::string name = base;
    for (int n = 2; taken.count(name); ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

} // namespace

std::map<int32, ReferenceGrid> reference_grids(std::vector<ReferenceArray>& arrays,
                                               std::map<int32, GridReference>& references, std::set<std::string>& taken)
{
    std::map<int32, ReferenceGrid> grids;
    // The candidate names include every taken name and every array's dimension names, so a mapping
    // variable clashes with neither.
    std::set<std::string> names = taken;
    for (const ReferenceArray& a : arrays)
        names.insert(a.dims.begin(), a.dims.end());
    for (ReferenceArray& a : arrays) {
        const PlannedFile& f = a.entry->file;
        GridGeolocation g;
        std::size_t y = 0, x = 0;
        if ((f.kind != FileKind::grid && f.kind != FileKind::geolocation) || is_swath_geolocation(f.geolocation) ||
            !unpack_grid_geolocation(f.geolocation, g) || !grid_axes(f, g, y, x))
            continue;
        auto known = grids.find(a.entry->container);
        if (known == grids.end()) {
            auto at = references.find(a.entry->container);
            if (at == references.end())
                at = references.emplace(a.entry->container, grid_reference(g)).first;
            // A grid with no CF mapping attributes gets no grid entry, and its arrays keep an
            // empty grid_mapping.
            if (cf_grid_mapping_attributes(at->second).empty())
                continue;
            ReferenceGrid grid;
            // The pointer into references stays valid because std::map never moves its elements
            // when others are added.
            grid.reference = &at->second;
            grid.x_dim = a.dims[x], grid.y_dim = a.dims[y];
            grid.columns = g.columns, grid.rows = g.rows;
            // A dimension's name is a variable's only when that variable is its dimension scale.
            grid.x_coordinate = !taken.count(grid.x_dim);
            grid.y_coordinate = !taken.count(grid.y_dim);
            grid.mapping = mapping_name(f.container, names);
            names.insert(grid.mapping);
            // The mapping name is added to taken so that later callers see it as a variable.
            taken.insert(grid.mapping);
            known = grids.emplace(a.entry->container, grid).first;
        }
        a.grid_mapping = known->second.mapping;
    }
    return grids;
}

void grid_references(const std::map<int32, ReferenceGrid>& grids, std::vector<std::string>& refs)
{
    for (const auto& [container, grid] : grids) {
        const GridReference& r = *grid.reference;
        // The x axis comes first, then y, and each is written only when its dimension has no
        // variable yet.
        for (const bool x : {true, false}) {
            if (!(x ? grid.x_coordinate : grid.y_coordinate))
                continue;
            const long long count = x ? grid.columns : grid.rows;
            const std::string& dim = x ? grid.x_dim : grid.y_dim;
            inline_array_references(dim, {dim}, {static_cast<std::uint64_t>(count)}, "<f8",
                                    double_bytes(cf_grid_centres(r, x, count)), members(cf_grid_axis_attributes(r, x)),
                                    refs);
        }
        // The mapping variable is a scalar: no dimensions, no shape, and four zero bytes of data.
        inline_array_references(grid.mapping, {}, {}, "<i4", std::string(4, '\0'),
                                members(cf_grid_mapping_attributes(r)), refs);
    }
}

void inline_array_references(const std::string& name, const std::vector<std::string>& dims,
                             const std::vector<std::uint64_t>& shape, const std::string& dtype, const std::string& bytes,
                             const std::vector<std::string>& attributes, std::vector<std::string>& refs)
{
    const std::string zarray = json_object(
        {json_member("chunks", ints(shape)), json_member("compressor", "null"), json_member("dtype", json_string(dtype)),
         json_member("fill_value", "null"), json_member("filters", "null"), json_member("order", "\"C\""),
         json_member("shape", ints(shape)), json_member("zarr_format", "2")});
    std::vector<std::string> zattrs = {json_member("_ARRAY_DIMENSIONS", json_strings(dims))};
    zattrs.insert(zattrs.end(), attributes.begin(), attributes.end());
    refs.push_back(json_member(name + "/.zarray", json_string(zarray)));
    refs.push_back(json_member(name + "/.zattrs", json_string(json_object(zattrs))));
    std::string key = name + "/";
    // One chunk per array, so each index is 0: shape {5} gives "lat/0", a 2-D shape gives
    // "name/0.0", and a scalar also gets "name/0".
    for (std::size_t i = 0; i < shape.size(); ++i)
        key += i ? ".0" : "0";
    if (shape.empty())
        key += "0";
    refs.push_back(json_member(key, json_string("base64:" + base64(bytes))));
}
