// What a conversion is asked to do: the settings the command line gives every later stage.
#pragma once

#include <string>
#include <vector>

#include "core/scale_rule.h"

enum class Action { convert, usage, part_help, help, version, error };
enum class ProgressChoice { automatic, on, off };

struct Options {
    Action action = Action::usage;
    std::string problem;                 // for Action::error: the line that names it
    std::string reason;                  // for Action::error: "hdfraw: WHAT: WHY", for standard error
    std::string input;
    std::string output_dir = ".";
    std::vector<std::string> patterns;   // -f: convert only output files matching one of them
    bool quiet = false;
    int jobs = 1;                        // 0: one per processor
    std::string manifest;                // -m: where the JSON manifest goes; empty: none
    bool geolocation = false;            // -g: also the latitude and longitude of every pixel
    int scan_rows = -1;                  // --scan-rows: a swath's data rows scanned at a time (0: across
                                         // scans); -1: not given, as the file tells
    bool all = false;                    // -a: also raster images, palettes, Vdata tables, point levels, annotations
    bool html = false;                   // --html: index.html and a PNG quick-look of every file
    ScaleConvention scale_convention = ScaleConvention::automatic;   // --scale-convention: one rule for
                                         // every field; automatic: each field's own (scale_convention.h)
    std::string references;              // --references: where the fsspec reference file goes; empty: none
    bool virtual_refs = false;           // --virtual: data sets Zarr can decode referenced in the input file
    bool vrt = false;                    // --vrt: a GDAL VRT beside every raster output file
    std::string netcdf;                  // --netcdf: where the netCDF-4 file of the run goes; empty: none
    int netcdf_level = 4;                // --netcdf-level: its zlib level (0: not compressed)
    bool no_dat = false;                 // --no-dat: the .dat files in the netCDF file go once it is complete
    ProgressChoice progress = ProgressChoice::automatic;
};
