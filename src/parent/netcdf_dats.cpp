/*
 * Under --no-dat, removes the .dat file of each written entry listed in run.netcdf_variables,
 * which is emptied when the netCDF file failed.
 */
#include "parent/netcdf_dats.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/output_names.h"

void remove_netcdf_dats(RunRecord& run)
{
    if (!run.options.no_dat)
        return;
    for (const auto& [index, variable] : run.netcdf_variables) {
        const Entry& e = run.entries[index];
        if (e.outcome != Outcome::written)
            continue;   // referenced in place: there is no file
        const std::string path = path_in(run.options.output_dir, e.file.output);
        // A file that is already gone counts as removed; any other failure is reported and the
        // loop goes on.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            continue;
        const int error = errno;
        std::fflush(run.out);
        std::fprintf(run.err, "hdfraw: %s: cannot be removed: %s\n", path.c_str(), std::strerror(error));
        std::fflush(run.err);
        run.status = 1;
    }
}
