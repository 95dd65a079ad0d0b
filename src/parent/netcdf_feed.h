// --netcdf while the files are converted: the writer started with the plan, told of each file as it completes.
#pragma once

#include "parent/run_state.h"

/// Once the plan is complete (and the run not ended): starts the netCDF writer with the dataset as
/// planned, every selected file written; once only.
void start_early_netcdf(Run& run);

/// Tells the writer of the files that have completed since, and takes what it said; never blocks.
void feed_early_netcdf(Run& run);

/// Kills the writer, if one runs, and removes its temporary file.
void discard_early_netcdf(Run& run);

/// Once the files are converted: when the dataset is still the one the writer was started with, lets
/// it finish the file and waits for it; otherwise (or without one) it is discarded and the file is
/// written as write_netcdf_output does. Failures and signals as settle_netcdf_writer.
int finish_netcdf_output(Run& run, int signal_fd);
