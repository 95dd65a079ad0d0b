// HDF number types: their report names, descriptions and element sizes.
#pragma once

#include <cstdint>

#include <hdf.h>

/// Short name of an HDF number type ("int16"), "" for unnamed codes, "unknown" outside 1..43.
const char* number_type_name(int32 number_type);
/// Long description of an HDF number type ("signed 16-bit integer"), same rules as the short name.
const char* number_type_description(int32 number_type);
/// Bytes per element (the library's sizes; the native and little-endian flags do not change them);
/// 0 for types without a size this program can write, such as 64-bit integers.
std::uint64_t number_type_size(int32 number_type);
/// numpy's dtype string with the byte order of this machine ("<i2"), "|S1" for char8, "" without size.
const char* number_type_dtype(int32 number_type);
