// libnetcdf, loaded by the one process that writes a netCDF file: linked in, it and HDF5 would be loaded by every run.
#pragma once

#include <netcdf.h>

/// libnetcdf's calls this program makes, from the library loaded at run time; all null when it cannot be.
struct NetcdfLibrary {
    void* handle = nullptr;
    decltype(&nc_create) create = nullptr;
    decltype(&nc_open) open = nullptr;
    decltype(&nc_close) close = nullptr;
    decltype(&nc_enddef) enddef = nullptr;
    decltype(&nc_def_dim) def_dim = nullptr;
    decltype(&nc_def_var) def_var = nullptr;
    decltype(&nc_def_var_chunking) def_var_chunking = nullptr;
    decltype(&nc_def_var_deflate) def_var_deflate = nullptr;
    decltype(&nc_put_att_text) put_att_text = nullptr;
    decltype(&nc_put_att_double) put_att_double = nullptr;
    decltype(&nc_put_att_longlong) put_att_longlong = nullptr;
    decltype(&nc_put_var) put_var = nullptr;
    decltype(&nc_put_vara) put_vara = nullptr;
    decltype(&nc_strerror) strerror = nullptr;

    /// Loads the library; its calls are looked up in the process's global scope, so that a library
    /// preloaded before it (the tests' fault injection) is found first, as when it was linked.
    NetcdfLibrary();
    NetcdfLibrary(const NetcdfLibrary&) = delete;
    NetcdfLibrary& operator=(const NetcdfLibrary&) = delete;

    /// Every call was found.
    bool loaded() const { return strerror != nullptr; }
};

/// The library's file name as the build found it ("libnetcdf.so.19").
const char* netcdf_library_name();
