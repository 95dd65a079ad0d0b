/*
 * Maps HDF number-type codes to a short name and a long description through one table indexed by
 * code; codes outside 1..43 read "unknown".
 */
#include "driver/field_output.h"

namespace {

struct NumberTypeNames {
    const char* name;
    const char* description;
};

// Indexed by the HDF number-type code, 1 to 43; index 0 is unused.
constexpr NumberTypeNames number_type_table[44] = {
    {"", ""},
    {"version", "version"},
    {"", ""},
    {"uchar8", "unsigned 8-bit character"},
    {"char8", "signed 8-bit character"},
    {"float32", "32-bit floating point"},
    {"float64", "64-bit floating point"},
    {"float128", "128-bit floating point"},
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},   // 8 to 13
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},   // 14 to 19
    {"int8", "signed 8-bit integer"},
    {"uint8", "unsigned 8-bit integer"},
    {"int16", "signed 16-bit integer"},
    {"uint16", "unsigned 16-bit integer"},
    {"int32", "signed 32-bit integer"},
    {"uint32", "unsigned 32-bit integer"},
    {"int64", "signed 64-bit integer"},
    {"uint64", "unsigned 64-bit integer"},
    {"int128", "signed 128-bit integer"},
    {"", ""},
    {"uint128", "unsigned 128-bit integer"},
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},   // 31 to 36
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""},             // 37 to 41
    {"char16", "signed 16-bit character"},
    {"uchar16", "unsigned 16-bit character"},
};

constexpr NumberTypeNames unknown_number_type = {"unknown", "unknown"};

// Example: 22 gives "int16" and "signed 16-bit integer"; 0 or 44 gives "unknown". In-range codes
// without a name, such as 2 or 29, return empty strings, not "unknown".
const NumberTypeNames& names_of(int32 number_type)
{
    // Codes carrying the native or little-endian flag lie above 43 and read "unknown".
    if (number_type < 1 || number_type > 43)
        return unknown_number_type;
    return number_type_table[number_type];
}

} // namespace

// Both getters share names_of, so a name and its description always come from the same entry.
const char* number_type_name(int32 number_type) { return names_of(number_type).name; }

const char* number_type_description(int32 number_type) { return names_of(number_type).description; }
