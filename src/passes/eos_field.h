// Field export shared by the swath and grid passes: the two interfaces have the same field
// inquiry and read calls and differ only in the name prefix and in when the file is created.
#pragma once

#include <string>

#include "driver/hdf_libraries.h"
#include "driver/field_output.h"

using FieldInfoCall = intn (*)(int32, const char*, int32*, int32[], int32*, char*);
using ReadFieldCall = intn (*)(int32, const char*, int32[], int32[], int32[], VOIDP);
/// How the field's values are best read (tiles, cache); null where the interface tells nothing.
using FieldLayoutCall = BlockLayout (*)(int32 id, const std::string& field, const std::vector<int32>& dims);

enum class FileCreation {
    before_inquiry,  // swath fields: the file exists before the field is inquired or reported
    after_report,    // grid fields
};

/// One attached swath or grid.
struct EosContainer {
    const char* prefix;              // "SWATH_" or "GRID_"
    FileCreation creation;
    int32 id;                        // the swath or grid identifier
    std::string name;
    FieldInfoCall field_info;        // SWfieldinfo or GDfieldinfo
    ReadFieldCall read_field;        // SWreadfield or GDreadfield
    FieldLayoutCall layout;          // grid tiles; none for swaths
    std::size_t dimlist_capacity;    // room for the longest dimension list a field can have
    bool readable;                   // false: the inquiry and read calls would abort on its field list
};

/// False when a name in `fields` would make the library's read calls abort the process.
bool library_can_read(const std::vector<std::string>& fields);

/// Room for a text an inquiry fills, from the length the library reports for it.
std::string inquiry_buffer(int32 strbufsize);

/// The first `count` names of the swaths or grids of a file, through `inquire(list, length)`
/// (SWinqswath or GDinqgrid); `count` receives what the inquiry returned, -1 or 0 when there is none.
std::vector<std::string> container_names(const std::function<int32(char* list, int32* length)>& inquire,
                                         int32& count);

/// Room for a field's dimension list, from the size of the container's dimension list.
std::size_t dimension_list_capacity(int32 dims_strbufsize);

/// Exports one field of the container: output file, field report, written-field list entry and values.
void export_eos_field(RunState& run, const EosContainer& container, const std::string& field);
