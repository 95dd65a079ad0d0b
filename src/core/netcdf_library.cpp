/*
 * Opens libnetcdf once, at construction, and fills the struct's function pointers by name.
 * loaded() rests on strerror alone, which is cleared when any lookup fails, so callers check
 * loaded() before calling through any pointer.
 */
#include "core/netcdf_library.h"

#include <dlfcn.h>

#include "core/global_calls.h"

#ifndef HDFRAW_NETCDF_LIBRARY
// The build can name another file by defining this macro.
#define HDFRAW_NETCDF_LIBRARY "libnetcdf.so"
#endif

const char* netcdf_library_name() { return HDFRAW_NETCDF_LIBRARY; }

NetcdfLibrary::NetcdfLibrary()
{
    // Global and never unloaded: the writing process ends soon after, and HDF5 does not like being unloaded.
    handle = ::dlopen(HDFRAW_NETCDF_LIBRARY, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle)
        return;
    // The && chain stops at the first name not found, leaving the later pointers null.
    const bool all = find_global("nc_create", create) && find_global("nc_open", open) &&
                     find_global("nc_close", close) &&
                     find_global("nc_enddef", enddef) && find_global("nc_def_dim", def_dim) &&
                     find_global("nc_def_var", def_var) && find_global("nc_def_var_chunking", def_var_chunking) &&
                     find_global("nc_def_var_deflate", def_var_deflate) &&
                     find_global("nc_put_att_text", put_att_text) && find_global("nc_put_att_double", put_att_double) &&
                     find_global("nc_put_att_longlong", put_att_longlong) && find_global("nc_put_var", put_var) &&
                     find_global("nc_put_vara", put_vara) && find_global("nc_strerror", strerror);
    if (!all)
        strerror = nullptr;
}
