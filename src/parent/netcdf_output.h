// The run's netCDF file (--netcdf), written by a worker process of its own from the reference file's text.
#pragma once

#include "documents/run_record.h"

/// With --netcdf, once the output files are written: a worker writes the netCDF file (through a
/// temporary name) while the parent waits; run.netcdf_variables then names each entry's variable. When
/// it fails or dies, nothing is left under the path or the temporary name, standard error says why, the
/// run's status becomes 1 (when it was 0) and run.netcdf_variables is empty. A signal to the run on
/// `signal_fd` stops the writer, leaves no temporary, and is returned (0 otherwise).
int write_netcdf_output(RunRecord& run, int signal_fd);
