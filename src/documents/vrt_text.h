// The text of one VRT: its bands over the raw file, their metadata, and where the pixels lie.
#pragma once

#include <string>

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

/// Which dimensions are rows and columns: a grid's YDim and XDim, else the last two, or the two before
/// a small last one (a QA field of 2030 x 1354 x 10) which then makes the bands.
RasterLayout raster_layout(const PlannedFile& file);

/// Where the pixels lie: a grid's transform and spatial reference, or the files of a swath's
/// geolocation (absolute paths of their VRTs); nothing when neither is known.
struct Placement {
    const GridReference* grid = nullptr;
    std::string latitude_vrt, longitude_vrt;
};

/// `text` escaped for XML element content and attribute values.
std::string xml_escape(const std::string& text);

/// The VRT of `file` under `layout`, its values by `rule`, placed by `where`.
std::string vrt_text(const PlannedFile& file, const RasterLayout& layout, const DisplayRule& rule,
                     const Placement& where);
