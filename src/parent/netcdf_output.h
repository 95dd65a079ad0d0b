// The run's netCDF file (--netcdf), written by a worker process of its own from the reference file's text.
#pragma once

#include <string>

#include "convert/netcdf_file.h"
#include "parent/run_state.h"

/// How the run's netCDF file is to be written: its path, level, history line and compressors.
NetcdfSettings netcdf_settings(const RunRecord& run);

/// The netCDF writer process's body: writes the file, says why it could not on `out`; its exit status.
int netcdf_writer(const std::string& text, const NetcdfSettings& settings, NetcdfFeed* feed, int out);

/// Waits for the netCDF writer `worker` to end (what it says added to `reason` and `diagnostics`),
/// showing the progress line meanwhile. When it failed or died, nothing is left under the path or the
/// temporary name, standard error says why, the run's status becomes 1 (when it was 0) and
/// run.netcdf_variables is emptied. A signal to the run on `signal_fd` stops the writer, leaves no
/// temporary, and is returned (0 otherwise).
int settle_netcdf_writer(Run& run, WorkerProcess& worker, std::string reason, std::string diagnostics, int signal_fd);

/// With --netcdf, once the output files are written: a worker writes the netCDF file (through a
/// temporary name) while the parent waits; run.netcdf_variables then names each entry's variable.
/// Failures and signals as settle_netcdf_writer.
int write_netcdf_output(Run& run, int signal_fd);
