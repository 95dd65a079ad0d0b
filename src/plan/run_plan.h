// The planning run: the swath, grid and data-set phases in this order, and how the run ends.
#pragma once

#include <string>

#include "plan/plan.h"

/// How planning ended: the closing message (may be empty) and whether the file opened at all.
struct PlanEnd {
    std::string closing;   // "Open HDFEOS/HDF file ... failed ..." or "No swath, grid or SDS found ...", or ""
    bool opened = false;
};

/// Runs the three inquiry phases on `input`, each on its own interface, handing every item to `sink`;
/// with `attributes`, also the attributes and container descriptions of the manifest. With
/// `eos_calls_only`, every swath and grid field is inquired and read through the swath and grid calls,
/// none through its data set (the reference the faster path is tested against).
PlanEnd plan_run(const std::string& input, const PlanSink& sink, bool attributes = false, bool eos_calls_only = false);

/// The planning worker: plans `input` and sends every item as a record on `fd`. Returns the exit status.
int plan_worker(const std::string& input, bool attributes, bool eos_calls_only, int fd);
