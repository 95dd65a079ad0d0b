#include "core/hdf5_library.h"

#include <dlfcn.h>

namespace {

template <typename Call>
bool find(const char* name, Call& call)
{
    call = reinterpret_cast<Call>(::dlsym(RTLD_DEFAULT, name));
    return call != nullptr;
}

} // namespace

Hdf5Library::Hdf5Library()
{
    const bool all = find("H5Fopen", fopen) && find("H5Fclose", fclose) && find("H5Dopen2", dopen) &&
                     find("H5Dclose", dclose) && find("H5Dget_create_plist", dget_create_plist) &&
                     find("H5Pclose", pclose) && find("H5Pget_chunk", pget_chunk) &&
                     find("H5Pget_nfilters", pget_nfilters) && find("H5Pget_filter2", pget_filter) &&
                     find("H5Lexists", lexists) && find("H5Eset_auto2", eset_auto) &&
                     find("H5Dwrite_chunk", dwrite_chunk);
    if (!all)
        dwrite_chunk = nullptr;
}
