// The run plan's unit: one output file with everything its report and its conversion need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hdf.h>

#include "core/scale_rule.h"

enum class FileKind : std::uint8_t {
    swath = 's', grid = 'g', sds = 'd', geolocation = 'l',
    image = 'i', palette = 'p', vdata = 'v', point = 't',   // -a: raster images, their palettes, tables, point levels
};

/// A raster image, its palette, a Vdata table's field or a point level's field: no swath, grid or data set.
bool is_object_kind(FileKind kind);

/// A data set whose stored bytes a Zarr reader decodes as they are: referenced in the input file
/// instead of written.
struct InPlace {
    bool referenced = false;
    bool zlib = false;                   // every chunk one zlib stream
    std::string dtype;                   // numpy's dtype string with the stored byte order (">f4")
    std::vector<int32> chunks;           // the stored chunk lengths; empty: one contiguous block
    std::vector<int32> blocks;           // offset and length of every chunk in C order (length 0: never
                                         // written); one pair for a contiguous block
    std::string fill_chunk;              // a chunk never written, as the reader would find it stored
};

struct PlannedFile {
    FileKind kind = FileKind::sds;
    int32 container_index = -1;          // running number of the swath or grid in the plan; -1 for data sets
    std::string container;               // swath or grid name; empty for data sets
    std::string name;                    // field or data set name
    int32 sds_index = -1;                // SD index of the data set that holds the values, -1 if none known;
                                         // an image's or palette's GR index, a table's Vdata reference,
                                         // a point level's index
    std::string output;                  // output file name, unique within the run
    int32 number_type = 0;
    std::vector<int32> dims;             // what is read; rank = dims.size()
    std::vector<std::string> dim_names;  // as reported
    std::vector<int32> report_sizes;     // as reported, one per name
    std::vector<int32> chunks;           // chunk or tile lengths per dimension; empty when contiguous
    bool inquiry_failed = false;         // the field could not be inquired: no report, no values
    bool through_sds = false;            // a swath or grid field read through its own data set (sds_index)
    std::string report;                  // the field report text
    std::string attributes;              // the data set's attributes as a JSON object
    std::string attribute_types;         // their HDF type names, as a JSON object of the same names
    std::vector<std::string> groups;     // the Vgroups the data set lies in, from the root down
    std::vector<double> geolocation;     // a geolocation file: what it is computed from (grid_ and swath_geolocation.h)
    std::vector<std::string> sources;    // a swath's geolocation file: the planned fields it reads, as records
    int32 interlace = 0;                 // an image: how its components are stored (MFGR_INTERLACE_*)
    std::string level;                   // a point level's name
    InPlace in_place;                    // --virtual: where the input file itself stores the values
    /// The rule its stored values become physical values by, decided once by the planner (runs that
    /// read attributes) for every document and quick-look: display_rule(file) renders it.
    ScaleConvention scale_rule = ScaleConvention::hdf4;
    /// Where that rule came from, as the manifest and the page say it ("the field's attribute
    /// View_angle", "Slope_and_Offset_Usage", "product table: MOD13A2 (MODIS vegetation indices)",
    /// "the HDF4 rule", "--scale-convention"); empty when no rule was decided.
    std::string scale_source;
};

/// The bytes the file holds when complete: element size times the product of the dimensions
/// (0 when the type has no size or the product does not fit).
std::uint64_t planned_bytes(const PlannedFile& file);
