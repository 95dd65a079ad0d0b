// The swaths' and grids' dimensions and fields as the structural metadata (StructMetadata.N) records
// them, read once per file, and whether a field's own data set agrees with them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <hdf.h>

#include "core/odl.h"
#include "core/planned_file.h"

/// One field as the metadata defines it.
struct MetadataField {
    std::string data_type;               // "DFNT_INT16", as written
    std::vector<std::string> dim_list;   // its dimensions' names, first dimension first
};

/// One swath or grid as the metadata defines it. A name recorded more than once keeps every
/// record, so that a look-up can tell it is ambiguous.
struct MetadataContainer {
    std::unordered_map<std::string, std::vector<std::int64_t>> dimensions;   // sizes by dimension name
    std::unordered_map<std::string, std::vector<MetadataField>> fields;      // geolocation and data fields
    std::vector<std::int64_t> xdim, ydim;                                     // a grid's own XDim and YDim
    std::unordered_map<std::string, std::string> merged;                      // field name -> merged-field name
};

/// Every swath and grid of the metadata, by name.
struct StructuralMetadata {
    std::unordered_map<std::string, std::vector<MetadataContainer>> swaths, grids;
};

/// The swaths and grids of a parsed StructMetadata text.
StructuralMetadata structural_metadata(const OdlTree& tree);

/// The HDF number type the swath and grid interfaces give for a DataType text; -1 when the text
/// names none of the types they read.
int32 metadata_number_type(const std::string& data_type);

/// True when the metadata defines field `field` of swath or grid `container` exactly once, not as
/// part of a merged field, with this number type, these dimension names and these sizes: then the
/// interfaces' inquiry would give what the field's data set tells.
bool metadata_agrees(const StructuralMetadata& metadata, FileKind kind, const std::string& container,
                     const std::string& field, int32 number_type, const std::vector<int32>& dims,
                     const std::vector<std::string>& dim_names);
