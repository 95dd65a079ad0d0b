/*
 * Looks each HDF5 call up in the global scope and marks the table unusable unless every lookup
 * succeeded.
 */
#include "core/hdf5_library.h"

#include "core/global_calls.h"

Hdf5Library::Hdf5Library()
{
    const bool all = find_global("H5Fopen", fopen) && find_global("H5Fclose", fclose) &&
                     find_global("H5Dopen2", dopen) && find_global("H5Dclose", dclose) &&
                     find_global("H5Dget_create_plist", dget_create_plist) && find_global("H5Pclose", pclose) &&
                     find_global("H5Pget_chunk", pget_chunk) && find_global("H5Pget_nfilters", pget_nfilters) &&
                     find_global("H5Pget_filter2", pget_filter) && find_global("H5Lexists", lexists) &&
                     find_global("H5Eset_auto2", eset_auto) && find_global("H5Dwrite_chunk", dwrite_chunk);
    // loaded() tests only dwrite_chunk, so clearing it marks a partial set unusable; the && chain
    // stops at the first missing call.
    if (!all)
        dwrite_chunk = nullptr;
}
