// Where the values of a raster image, its palette, a Vdata table's field or a point level's field
// come from: the GR, Vdata and point interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/source_handles.h"
#include "core/planned_file.h"

/// The read call of an image, palette, table field or point level field `file`, returned in file
/// order (an image's components last, whatever its stored interlace); false when its object cannot
/// be opened.
bool open_object(FieldSource& source, const PlannedFile& file, OpenField& opened);

/// The palette of image `file` as 256 x 3 bytes; empty when it has none of that shape.
std::vector<std::uint8_t> image_palette(FieldSource& source, const PlannedFile& file);
