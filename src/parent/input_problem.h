// Why an input file that no interface opened cannot be read, told from its bytes with plain POSIX calls.
#pragma once

#include <string>

/// The reason `path` could not be opened: "no such file", "permission denied", "is a directory",
/// "not an HDF4 file: an HDF5 file" (or a netCDF-4 or 64-bit-offset netCDF file), "truncated: the
/// file ends before its data descriptors say", ... Reads the file's magic number and its HDF4 data
/// descriptor blocks; calls no HDF library.
std::string input_problem(const std::string& path);
