/*
 * Maps HDF number-type codes to report names and descriptions through a table indexed by the code.
 * It maps them to element sizes and numpy dtype strings through switches on the code with its
 * native and little-endian flags removed. Names look at the code as given, so a flagged code reads
 * "unknown", while its size and dtype are those of the base type.
 */
#include "core/number_types.h"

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

const NumberTypeNames& names_of(int32 number_type)
{
    // Codes carrying the native or little-endian flag lie above 43 and read "unknown".
    if (number_type < 1 || number_type > 43)
        return unknown_number_type;
    // In-range codes without an entry, such as 2 or 8, give an empty name and description.
    return number_type_table[number_type];
}

} // namespace

const char* number_type_name(int32 number_type) { return names_of(number_type).name; }

const char* number_type_description(int32 number_type) { return names_of(number_type).description; }

namespace {

// The base code without the native (4096) and little-endian (16384) flags.
int32 base_code(int32 number_type)
{
    // Negative codes pass through unchanged and so fall to the default cases: size 0 and dtype "".
    if (number_type < 0)
        return number_type;
    return number_type & ~(DFNT_NATIVE | DFNT_LITEND);
}

} // namespace

std::uint64_t number_type_size(int32 number_type)
{
    // An int16 code with the little-endian flag still gives 2.
    switch (base_code(number_type)) {
    case DFNT_UCHAR8: case DFNT_CHAR8: case DFNT_INT8: case DFNT_UINT8: return 1;
    case DFNT_INT16: case DFNT_UINT16: return 2;
    case DFNT_FLOAT32: case DFNT_INT32: case DFNT_UINT32: return 4;
    case DFNT_FLOAT64: return 8;
    default: return 0;
    }
}

const char* number_type_dtype(int32 number_type)
{
    // The values are written in this machine's order: x86-64 and ARM Linux are little-endian.
    const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    switch (base_code(number_type)) {
    // One-byte types take '|', numpy's mark for no byte order; char8 is a one-byte byte string.
    case DFNT_CHAR8: return "|S1";
    case DFNT_UCHAR8: case DFNT_UINT8: return "|u1";
    case DFNT_INT8: return "|i1";
    case DFNT_INT16: return little ? "<i2" : ">i2";
    case DFNT_UINT16: return little ? "<u2" : ">u2";
    case DFNT_INT32: return little ? "<i4" : ">i4";
    case DFNT_UINT32: return little ? "<u4" : ">u4";
    case DFNT_FLOAT32: return little ? "<f4" : ">f4";
    case DFNT_FLOAT64: return little ? "<f8" : ">f8";
    // Exactly the types with size 0 give "", so a dtype exists just when a size does.
    default: return "";
    }
}
