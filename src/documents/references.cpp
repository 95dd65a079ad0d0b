#include "documents/references.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "core/json.h"
#include "core/number_types.h"
#include "core/output_file.h"
#include "core/utf8.h"
#include "documents/document_file.h"
#include "documents/geolocation_files.h"
#include "documents/reference_arrays.h"
#include "documents/reference_grids.h"
#include "documents/reference_json.h"

namespace {

bool arrayed(const Entry& e, bool characters)
{
    const std::string dtype = number_type_dtype(e.file.number_type);
    return e.is_file && e.selected && !e.file.inquiry_failed && !e.file.dims.empty() && !dtype.empty() &&
           (dtype == "|S1") == characters && (e.outcome == Outcome::written || e.outcome == Outcome::referenced);
}

// The variable's name: the output name without ".dat", never a Zarr path of several parts or a
// hidden key; unique among the others.
std::string variable_name(const std::string& output, std::set<std::string>& taken)
{
    std::string name = output.size() > 4 && output.compare(output.size() - 4, 4, ".dat") == 0
                           ? output.substr(0, output.size() - 4) : output;
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    if (name.empty() || name[0] == '.')
        name = "_" + name;
    std::string unique = name;
    for (int n = 2; taken.count(unique); ++n)
        unique = name + "_" + std::to_string(n);
    taken.insert(unique);
    return unique;
}

struct DimKey {
    std::string name;
    int32 container;
    int32 size;
    bool operator<(const DimKey& o) const
    {
        return std::tie(name, container, size) < std::tie(o.name, o.container, o.size);
    }
};

std::string reported_dimension(const ReferenceArray& a, std::size_t d)
{
    const PlannedFile& f = a.entry->file;
    return f.dim_names.size() == f.dims.size() && !f.dim_names[d].empty() ? f.dim_names[d]
                                                                          : a.name + "_dim" + std::to_string(d);
}

// A data set that holds a dimension's scale: one dimension, named as the data set itself.
bool dimension_scale(const ReferenceArray& a)
{
    const PlannedFile& f = a.entry->file;
    return f.kind == FileKind::sds && f.dims.size() == 1 && f.dim_names.size() == 1 && f.dim_names[0] == f.name &&
           !f.name.empty();
}

// Each dimension scale becomes its dimension's coordinate variable, named after the dimension (the
// first of several scales of one dimension; a name another variable has keeps the output's name).
std::map<std::string, DimKey> name_scales(std::vector<ReferenceArray>& arrays, std::set<std::string>& taken)
{
    std::map<std::string, DimKey> coordinates;
    std::set<DimKey> scaled;
    for (ReferenceArray& a : arrays) {
        if (!dimension_scale(a))
            continue;
        const DimKey key{a.entry->file.dim_names[0], a.entry->container, a.entry->file.dims[0]};
        const std::string& name = key.name;
        if (scaled.count(key) || (taken.count(name) && name != a.name) || name[0] == '.' ||
            name.find_first_of("/\\") != std::string::npos)
            continue;
        taken.erase(a.name);
        taken.insert(name);
        a.name = name;
        scaled.insert(key);
        coordinates.emplace(name, key);
    }
    return coordinates;
}

// Dimension names as reported, made unique where one name stands for several sizes (YDim of two
// grids of different sizes): by the swath or grid, then by the size; never a variable's name unless
// that variable is the dimension's own coordinate, which then takes the dimension's name.
// Arrays from `late` on (the netCDF file's char variables) are named after the others, so that those
// keep the names the reference file gives them.
void name_dimensions(std::vector<ReferenceArray>& arrays, std::set<std::string>& variables,
                     const std::map<std::string, DimKey>& coordinates, std::size_t late)
{
    std::map<std::string, std::set<int32>> sizes_of_name;
    std::map<std::pair<std::string, int32>, std::set<int32>> sizes_in_container;
    const auto reported = reported_dimension;
    const auto coordinate_of = [&](const std::string& name, const DimKey& key) {
        const auto at = coordinates.find(name);
        return at != coordinates.end() && !(at->second < key) && !(key < at->second);
    };
    const auto count_sizes = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const ReferenceArray& a = arrays[i];
            for (std::size_t d = 0; d < a.entry->file.dims.size(); ++d) {
                sizes_of_name[reported(a, d)].insert(a.entry->file.dims[d]);
                sizes_in_container[{reported(a, d), a.entry->container}].insert(a.entry->file.dims[d]);
            }
        }
    };
    late = std::min(late, arrays.size());
    count_sizes(0, late);
    std::map<DimKey, std::string> chosen;
    std::map<std::string, DimKey> owner;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        if (i == late)
            count_sizes(late, arrays.size());
        ReferenceArray& a = arrays[i];
        const PlannedFile& f = a.entry->file;
        a.dims.clear();
        for (std::size_t d = 0; d < f.dims.size(); ++d) {
            const DimKey key{reported(a, d), a.entry->container, f.dims[d]};
            auto found = chosen.find(key);
            if (found == chosen.end()) {
                std::string name = key.name;
                if (sizes_of_name[key.name].size() > 1) {
                    if (sizes_in_container[{key.name, key.container}].size() == 1 && !f.container.empty())
                        name += "_" + f.container;
                    else
                        name += "_" + std::to_string(key.size);
                }
                const std::string base = name;
                for (int n = 2; owner.count(name) || (variables.count(name) && !coordinate_of(name, key)); ++n)
                    name = base + "_" + std::to_string(n);
                owner[name] = key;
                found = chosen.emplace(key, name).first;
            }
            a.dims.push_back(found->second);
        }
    }
    // A scale whose dimension's name had to change takes the new name (no variable has it).
    for (ReferenceArray& a : arrays)
        if (coordinates.count(a.name) && a.dims.size() == 1 && a.dims[0] != a.name && !variables.count(a.dims[0]) &&
            coordinate_of(a.name, DimKey{reported(a, 0), a.entry->container, a.entry->file.dims[0]})) {
            variables.erase(a.name);
            variables.insert(a.dims[0]);
            a.name = a.dims[0];
        }
}

std::string absolute(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::path p = std::filesystem::absolute(path, ignored).lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The reference file's text; with `characters`, the char8 data sets too (as the netCDF file's char
// variables), after the others, and `variables` gets each entry's variable (by entry index).
std::string dataset_text(RunRecord& run, bool characters, std::map<std::size_t, std::string>* variables)
{
    std::vector<ReferenceArray> arrays;
    std::set<std::string> taken;
    std::map<std::string, std::string> name_of_output;
    std::vector<std::string> templates = {"\"d\":" + json_path_string(absolute(run.options.output_dir))};
    if (run.options.virtual_refs)
        templates.push_back("\"i\":" + json_path_string(absolute(run.options.input)));
    std::size_t in_place = 0;
    const auto collect = [&](bool chars) {
        for (const Entry& e : run.entries) {
            // A name with "{{" would be read as a template of its own.
            if (!arrayed(e, chars) || e.file.output.find("{{") != std::string::npos)
                continue;
            ReferenceArray a;
            a.entry = &e;
            a.name = variable_name(e.file.output, taken);
            if (e.outcome == Outcome::referenced) {
                a.url = "{{i}}";
                ++in_place;
            } else if (e.file.output.find_first_of("{}") != std::string::npos) {
                // Braces in a name would be read as the template's: the name goes in a template of its own.
                const std::string key = "f" + std::to_string(templates.size());
                templates.push_back("\"" + key + "\":" + json_path_string(e.file.output));
                a.url = "{{d}}/{{" + key + "}}";
            } else {
                a.url = "{{d}}/" + e.file.output;
            }
            arrays.push_back(std::move(a));
        }
    };
    collect(false);
    const std::map<std::string, DimKey> scales = name_scales(arrays, taken);
    const std::size_t late = arrays.size();
    if (characters)
        collect(true);
    name_dimensions(arrays, taken, scales, late);
    for (const ReferenceArray& a : arrays)
        name_of_output[a.entry->file.output] = a.name;
    // The grids of the numeric arrays only: a char8 grid field has no values to place.
    std::vector<ReferenceArray> numbers(arrays.begin(), arrays.begin() + static_cast<std::ptrdiff_t>(late));
    const std::map<int32, ReferenceGrid> grids = reference_grids(numbers, run.grid_references, taken);
    std::copy(numbers.begin(), numbers.end(), arrays.begin());
    for (ReferenceArray& a : arrays) {
        const GeolocationFiles files = geolocation_files(run, *a.entry);
        if (!files.latitude.empty() && name_of_output.count(files.latitude) && name_of_output.count(files.longitude))
            a.coordinates = name_of_output[files.latitude] + " " + name_of_output[files.longitude];
    }
    std::vector<std::string> refs = {json_member(".zgroup", json_string("{\"zarr_format\":2}"))};
    std::string group = run.globals_json.size() > 2 ? run.globals_json.substr(0, run.globals_json.size() - 1) + "," : "{";
    const std::string conversion = json_object(
        {json_member("input", json_string(run.options.input)), json_member("variables", std::to_string(late)),
         json_member("referenced_in_place", std::to_string(in_place)),
         json_member("scale_convention", json_string(convention_name(run.options.scale_convention)))});
    group += json_member("containers", "[" + run.containers_json + "]") + "," + json_member("hdfraw", conversion);
    // The ECS summary (time range, bounding rectangle, GRing) where the planner found one.
    for (const std::string& member : run.manifest_members)
        if (member.rfind("\"granule\":", 0) == 0)
            group += "," + member;
    group += "}";
    refs.push_back(json_member(".zattrs", json_string(group)));
    for (const ReferenceArray& a : arrays)
        array_references(a, refs);
    grid_references(grids, refs);
    std::string text = "{\"version\":1,\n\"templates\":" + json_object(templates) + ",\n\"refs\":{";
    for (std::size_t i = 0; i < refs.size(); ++i)
        text += (i ? ",\n" : "\n") + refs[i];
    if (variables)
        for (const ReferenceArray& a : arrays)
            (*variables)[static_cast<std::size_t>(a.entry - run.entries.data())] = utf8_text(a.name);
    return text + "\n}}\n";
}

} // namespace

std::string references_text(RunRecord& run) { return dataset_text(run, false, nullptr); }

std::string netcdf_dataset_text(RunRecord& run, std::map<std::size_t, std::string>& variables)
{
    variables.clear();
    return dataset_text(run, true, &variables);
}

void write_references(RunRecord& run)
{
    const std::string& path = run.options.references;
    if (path.empty())
        return;
    write_document(run, "references", path, references_text(run));
}
