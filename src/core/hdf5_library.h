// The HDF5 calls that store a netCDF file's compressed chunks directly, from the HDF5 libnetcdf loaded.
#pragma once

#include <hdf5.h>

/// HDF5's calls this program makes, looked up once libnetcdf (which loads HDF5) is loaded; all null when
/// one is missing.
struct Hdf5Library {
    decltype(&H5Fopen) fopen = nullptr;
    decltype(&H5Fclose) fclose = nullptr;
    decltype(&H5Dopen2) dopen = nullptr;
    decltype(&H5Dclose) dclose = nullptr;
    decltype(&H5Dget_create_plist) dget_create_plist = nullptr;
    decltype(&H5Pclose) pclose = nullptr;
    decltype(&H5Pget_chunk) pget_chunk = nullptr;
    decltype(&H5Pget_nfilters) pget_nfilters = nullptr;
    decltype(&H5Pget_filter2) pget_filter = nullptr;
    decltype(&H5Lexists) lexists = nullptr;
    decltype(&H5Eset_auto2) eset_auto = nullptr;
    decltype(&H5Dwrite_chunk) dwrite_chunk = nullptr;

    /// Looks the calls up in the process's global scope, so that a library preloaded before HDF5 (the
    /// tests' fault injection) is found first.
    Hdf5Library();
    Hdf5Library(const Hdf5Library&) = delete;
    Hdf5Library& operator=(const Hdf5Library&) = delete;

    /// Every call was found.
    bool loaded() const { return dwrite_chunk != nullptr; }
};

/// H5F_ACC_RDWR without its macro, which would call H5open and so link HDF5 into every run.
constexpr unsigned hdf5_read_write = 0x0001u;
