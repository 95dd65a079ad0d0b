// The manifest: a JSON document describing the run, written by the parent, atomically.
#pragma once

#include "documents/run_record.h"

/// Writes the manifest to run.options.manifest (nothing when no path was given). When it cannot be
/// written, says so on the report and makes a successful run's status 1.
void write_manifest(RunRecord& run);
