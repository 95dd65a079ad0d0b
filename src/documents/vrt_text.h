// The text of one VRT: its bands over the raw file, their metadata, and where the pixels lie.
#pragma once

#include <string>
#include <vector>

#include "core/display_rule.h"
#include "core/grid_reference.h"
#include "core/planned_file.h"

/// A raster's layout in an output file: which dimensions are the image's rows and columns (the others
/// are bands).
struct RasterLayout {
    std::size_t rows = 0, columns = 1;
};

/// GDAL's name of the file's number type ("Int16"; "Byte" for int8 too), "" when GDAL cannot read it.
std::string gdal_type(int32 number_type);

/// The dimension names that stand for a swath's geolocated rows and columns: the geolocation fields'
/// own and the data dimensions a dimension map ties to them.
struct GeolocatedNames {
    std::vector<std::string> rows, columns;
};

/// Which dimensions are rows and columns: the two whose names `geolocated` gives, wherever they lie;
/// else a grid's YDim and XDim; else the last two, or the two before a small last one (a QA field of
/// 2030 x 1354 x 10) which then makes the bands.
RasterLayout raster_layout(const PlannedFile& file, const GeolocatedNames& geolocated = {});

/// Where the pixels lie: a grid's transform and spatial reference, or the files of a swath's
/// geolocation (absolute paths of their VRTs); nothing when neither is known.
struct Placement {
    const GridReference* grid = nullptr;
    std::string latitude_vrt, longitude_vrt;
};

/// Where the bands read their values: the output file beside the VRT, or (--virtual) the input file
/// itself, as raw bytes at an offset or through GDAL's reader of its data set.
struct BandSource {
    std::string input;            // the input file's absolute path; "" for the output file
    std::uint64_t offset = 0;     // raw: the values' first byte in the input file
    bool big_endian = false;      // raw: the input's byte order
    int32 data_set = -1;          // >= 0: GDAL's HDF4_SDS subdataset of this index, not raw bytes
};

/// The image rows and columns GDAL's HDF4_SDS reader gives a data set of `dims`, which are also the
/// VRT's when they equal `layout`; false when its image is another (its bands then cannot be the VRT's).
bool sds_reader_agrees(const std::vector<int32>& dims, const RasterLayout& layout);

/// `text` escaped for XML element content and attribute values.
std::string xml_escape(const std::string& text);

/// The VRT of `file` under `layout`, its values by `rule`, placed by `where`, read from `source`.
std::string vrt_text(const PlannedFile& file, const RasterLayout& layout, const DisplayRule& rule,
                     const Placement& where, const BandSource& source = {});
