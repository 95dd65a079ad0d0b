/*
 * Opens the PROJ shared library at construction and looks up by name each PROJ call this program
 * makes; the destructor closes the handle. loaded() is true only when every lookup succeeded.
 */
#include "core/proj_library.h"

#include <dlfcn.h>

#ifndef HDFRAW_PROJ_LIBRARY
#define HDFRAW_PROJ_LIBRARY "libproj.so"
#endif

namespace {

template <typename Call>
bool find(void* handle, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(::dlsym(handle, name));
    return call != nullptr;
}

} // namespace

const char* proj_library_name() { return HDFRAW_PROJ_LIBRARY; }

ProjLibrary::ProjLibrary()
{
    // RTLD_NODELETE keeps the library mapped after dlclose, so a later ProjLibrary reopens it
    // without loading it again.
    handle = ::dlopen(HDFRAW_PROJ_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return;
    const bool all = find(handle, "proj_context_create", context_create) &&
                     find(handle, "proj_context_destroy", context_destroy) &&
                     find(handle, "proj_log_level", log_level) && find(handle, "proj_log_func", log_func) &&
                     find(handle, "proj_context_set_search_paths", set_search_paths) &&
                     find(handle, "proj_create", create) && find(handle, "proj_as_wkt", as_wkt) &&
                     find(handle, "proj_destroy", destroy);
    // loaded() tests only destroy, so clearing it marks a partial set of calls as unusable.
    if (!all)
        destroy = nullptr;
}

ProjLibrary::~ProjLibrary()
{
    if (handle)
        ::dlclose(handle);
}
