// Handing planned files to the converting workers: an idle worker first, small files queued behind
// small ones, so that a worker is never left waiting for its next file between two small ones.
#pragma once

#include "parent/run_state.h"

/// The number of converting workers `options` ask for.
int worker_count(const Options& options);

/// How many of the `workers` converting workers start with the planner, before any file is planned:
/// at least one, at most half the processors, so that the planner's own open keeps a processor.
int converters_at_start(int workers);

/// Starts converting worker `w`; false when no process could be started.
bool start_converter(Run& run, Watched& w);

/// Sends every planned file that a worker can take now.
void dispatch(Run& run);
