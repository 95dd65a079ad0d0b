#include "core/netcdf_library.h"

#include <dlfcn.h>

#ifndef HDFRAW_NETCDF_LIBRARY
#define HDFRAW_NETCDF_LIBRARY "libnetcdf.so"
#endif

namespace {

template <typename Call>
bool find(const char* name, Call& call)
{
    call = reinterpret_cast<Call>(::dlsym(RTLD_DEFAULT, name));
    return call != nullptr;
}

} // namespace

const char* netcdf_library_name() { return HDFRAW_NETCDF_LIBRARY; }

NetcdfLibrary::NetcdfLibrary()
{
    // Global and never unloaded: the writing process ends soon after, and HDF5 does not like being unloaded.
    handle = ::dlopen(HDFRAW_NETCDF_LIBRARY, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle)
        return;
    const bool all = find("nc_create", create) && find("nc_close", close) && find("nc_enddef", enddef) &&
                     find("nc_def_dim", def_dim) && find("nc_def_var", def_var) &&
                     find("nc_def_var_chunking", def_var_chunking) && find("nc_def_var_deflate", def_var_deflate) &&
                     find("nc_put_att_text", put_att_text) && find("nc_put_att_double", put_att_double) &&
                     find("nc_put_att_longlong", put_att_longlong) && find("nc_put_var", put_var) &&
                     find("nc_put_vara", put_vara) && find("nc_strerror", strerror);
    if (!all)
        strerror = nullptr;
}
