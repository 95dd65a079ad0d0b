// Finding a library's calls in the process's global scope, where a preloaded library comes first.
#pragma once

#include <dlfcn.h>

/// Sets `call` to the global definition of `name` (a preloaded one first); false when there is none.
template <typename Call>
bool find_global(const char* name, Call& call)
{
    call = reinterpret_cast<Call>(::dlsym(RTLD_DEFAULT, name));
    return call != nullptr;
}
