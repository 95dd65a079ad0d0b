// The manifest: a JSON document describing the run, written by the parent, atomically.
#pragma once

#include "cli/run_state.h"

/// Writes the manifest to run.options.manifest (nothing when no path was given).
void write_manifest(const Run& run);
