// The planning run: the swath, grid and data-set phases in this order, and how the run ends.
#pragma once

#include <functional>
#include <string>

#include "plan/plan.h"

/// How planning ended: the closing message (may be empty) and whether the file opened at all.
struct PlanEnd {
    std::string closing;   // "Open HDFEOS/HDF file ... failed ..." or "No swath, grid or SDS found ...", or ""
    bool opened = false;
    bool nothing_found = false;   // the closing says the file holds no swath, grid or data set
};

/// What a run plans beyond the files of the three phases.
struct PlanChoices {
    bool attributes = false;       // the attributes and container descriptions of the manifest
    bool geolocation = false;      // the latitude and longitude files of grids and swaths
    int scan_rows = -1;            // swaths: data rows scanned at a time; 0: the whole dimension;
                                   // -1: as the file tells (a MODIS swath's scans)
    bool vrt = false;              // what the VRTs need: grid fields' projection, grids' spatial reference
    bool grid_layouts = false;     // grid fields' projection alone (the reference file's grid coordinates)
    bool manifest = false;         // the containers' descriptions are written (-m): with --vrt, their WKT too
    bool all = false;              // raster images, palettes, Vdata tables, point levels and annotations too
    /// Every swath and grid field inquired and read through the swath and grid calls, none through
    /// its data set: the reference the faster path is tested against.
    bool eos_calls_only = false;
    /// --virtual: data sets stored in a form Zarr decodes are referenced in the input file, not written.
    bool in_place = false;
    /// --scale-convention: one rule for every field, or `automatic`: each field's own (scale_convention.h).
    ScaleConvention scale_convention = ScaleConvention::automatic;
};

/// Runs the three inquiry phases on `input`, each on its own interface, handing every item to `sink`;
/// `ended`, when given, hears how planning ended as soon as that is known, before the file is closed.
PlanEnd plan_run(const std::string& input, const PlanSink& sink, const PlanChoices& choices = {},
                 const std::function<void(const PlanEnd&)>& ended = {});

/// The planning worker: plans `input` and sends every item as a record on `fd`. Returns the exit status.
int plan_worker(const std::string& input, const PlanChoices& choices, int fd);
