// Planning the fields of one swath or grid: the two interfaces share their field inquiry and differ
// only in the name prefix and the tile layout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/hdf_libraries.h"
#include "plan/plan.h"

using FieldInfoCall = intn (*)(int32, const char*, int32*, int32[], int32*, char*);
/// The tile lengths of a field, empty where the interface tells none.
using TileCall = std::vector<int32> (*)(int32 id, const std::string& field, const std::vector<int32>& dims);

/// One attached swath or grid.
struct EosContainer {
    FileKind kind;                   // swath or grid
    int32 index;                     // its running number in the plan
    int32 id;                        // the swath or grid identifier
    std::string name;
    FieldInfoCall field_info;        // SWfieldinfo or GDfieldinfo
    TileCall tiles;                  // grid tiles; none for swaths
    std::size_t dimlist_capacity;    // room for the longest dimension list a field can have
    bool readable;                   // false: the inquiry and read calls would abort on its field list
    std::vector<double> geolocation; // --vrt: a grid's projection and pixel layout, packed, for its fields' VRTs
};

/// False when a name in `fields` would make the library's inquiry and read calls abort the process.
bool library_can_read(const std::vector<std::string>& fields);

/// Room for a text an inquiry fills, from the length the library reports for it.
std::string inquiry_buffer(int32 strbufsize);

/// The first `count` names of the swaths or grids of a file, through `inquire(list, length)`
/// (SWinqswath or GDinqgrid); `count` receives what the inquiry returned, -1 or 0 when there is none.
std::vector<std::string> container_names(const std::function<int32(char* list, int32* length)>& inquire,
                                         int32& count);

/// An inquiry with the contract of SWinqswath and GDinqgrid (count returned, "," list, its length)
/// over names already known.
std::function<int32(char* list, int32* length)> known_names_inquiry(const std::vector<std::string>& names);

/// Room for a field's dimension list, from the size of the container's dimension list.
std::size_t dimension_list_capacity(int32 dims_strbufsize);

/// The SD interface behind swath or grid file `file_id`, for the data sets that store fields.
void use_eos_sd_interface(Plan& plan, int32 file_id);

/// Remembers which data set stores each field of the container `name`; what it tells of the field,
/// and (for the manifest) its attributes, are asked when that field is planned.
void index_stored_fields(Plan& plan, const std::string& name);

/// Plans one field of the container: its output name, report and layout, and its written-field entry.
void plan_eos_field(Plan& plan, const EosContainer& container, const std::string& field);
