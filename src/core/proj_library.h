// PROJ, loaded when a run first needs it: linked in, its libraries would be loaded by every run.
#pragma once

#include <proj.h>

/// PROJ's calls this program makes, from the library loaded at run time; all null when it cannot be.
struct ProjLibrary {
    void* handle = nullptr;
    decltype(&proj_context_create) context_create = nullptr;
    decltype(&proj_context_destroy) context_destroy = nullptr;
    decltype(&proj_log_level) log_level = nullptr;
    decltype(&proj_log_func) log_func = nullptr;
    decltype(&proj_context_set_search_paths) set_search_paths = nullptr;
    decltype(&proj_create) create = nullptr;
    decltype(&proj_as_wkt) as_wkt = nullptr;
    decltype(&proj_destroy) destroy = nullptr;

    /// Loads the library (it stays loaded for the process once loaded: later loads cost nothing).
    ProjLibrary();
    ~ProjLibrary();
    ProjLibrary(const ProjLibrary&) = delete;
    ProjLibrary& operator=(const ProjLibrary&) = delete;

    /// Every call was found.
    bool loaded() const { return destroy != nullptr; }
};

/// The library's file name as the build found it ("libproj.so.25").
const char* proj_library_name();
