// The run plan as it is made: where its items go, and what the inquiry passes carry between them.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "core/output_names.h"
#include "core/planned_file.h"
#include "core/scale_convention.h"
#include "plan/field_storage.h"
#include "plan/struct_metadata.h"
#include "plan/vgroup_paths.h"
#include "plan/written_fields.h"

/// Receives the plan's items in report order.
struct PlanSink {
    /// Report lines between files; `heading` lines belong to swath or grid `container`.
    std::function<void(int32 container, bool heading, const std::string& text)> text;
    std::function<void(const PlannedFile& file)> file;
    /// The field whose inquiry starts now, so that a crash inside it can be named.
    std::function<void(const std::string& field)> inquiring;
    /// A JSON object describing the swath or grid just attached (kind, name, attributes, maps, projection).
    std::function<void(const std::string& json)> container;
    /// A JSON object of the file attributes.
    std::function<void(const std::string& json)> globals;
    /// A member of the manifest's top level: its name and JSON value.
    std::function<void(const std::string& name, const std::string& json)> member;
};

/// A data set that stores a field of the current swath or grid.
struct StoredField {
    int32 sds_index = -1;
    std::string attributes;            // as a JSON object (manifest runs only)
    std::string attribute_types;       // their types, likewise
    std::vector<std::string> groups;   // the Vgroups it lies in (manifest runs only)
    /// The data set alone tells the field's inquiry: the field's own, of fixed sizes, every dimension
    /// named "DIMENSION:CONTAINER". The members below are then the field's.
    bool stands_for_field = false;
    int32 number_type = 0;
    std::vector<int32> dims;
    std::vector<std::string> dim_names;   // without the ":CONTAINER" suffix
    std::vector<int32> chunks;
    /// Learnt when its field is planned: the members above past the name, number type and sizes
    /// cost a search through every data set per dimension.
    bool detailed = false;
    bool shared_name = false;   // another data set of the container has its name
    int32 rank = 0;
    int32 attribute_count = 0;
};

/// What the passes share while planning.
struct Plan {
    PlanSink sink;
    WrittenFields written;     // filled by the swath and grid passes, read by the data-set pass
    UsedNames used;            // output names given so far
    int32 containers = 0;      // swaths and grids reported so far
    bool attributes = false;   // read attributes and field storage for the manifest
    bool globals_sent = false; // the file attributes went out (before any file: they decide the scale rule)
    ScaleConvention scale_convention = ScaleConvention::automatic;   // --scale-convention
    FileScaleFacts scale_facts;    // what the file attributes tell of every field's scale rule
    std::string granule_pointer;   // the CoreMetadata's GranulePointer (TRMM's older files name their algorithm there)
    DataSetGroups groups;      // manifest runs: each data set's Vgroup path, by reference
    bool eos_calls_only = false;   // inquire and read every swath and grid field through the swath and grid calls
    bool geolocation = false;      // plan the latitude and longitude files of grids and swaths
    int32 scan_rows = -1;          // swaths: data rows scanned at a time (no interpolation across scans);
                                   // 0: interpolation across scans; -1: as the file tells (MODIS)
    bool instrument_known = false; // the two below were looked up
    bool modis_product = false;    // the granule's ShortName is a MODIS product's
    int32 instrument_scans = -1;   // the file's Number_of_Instrument_Scans; -1: none
    bool vrt = false;              // give grid fields their grid's projection, and grids their spatial reference
    bool grid_layouts = false;     // give grid fields their grid's projection (the reference file's coordinates)
    bool manifest = false;         // the containers' descriptions reach a manifest
    bool all = false;              // plan raster images, palettes, Vdata tables and point levels too
    FieldStorage storage;      // which data sets store fields, once looked up
    bool storage_known = false;
    bool listed_by_storage = false;   // the swaths and grids are those the storage pass found
    int32 eos_sd_id = -1;      // the SD interface of the open swath or grid file, for stored fields
    std::unordered_map<int32, int32> sds_index_of_ref;   // its data sets' indexes by reference, once looked up
    std::unordered_map<std::string, StoredField> stored_fields;   // current container's, by data set name
    StructuralMetadata structure;   // the swaths and grids the structural metadata defines, once read
    bool structure_known = false;
};

/// The interfaces the three phases ran on (-1: not opened) and what each phase returned.
struct PlanPhases {
    int32 swath_id = -1, grid_id = -1, sds_id = -1;
    int32 swath_result = -1, grid_result = -1, sds_result = -1;
};

/// The field storage of `input`, looked up on first use.
const FieldStorage& planned_storage(Plan& plan, const std::string& input);
