// The benchmark's grid granules of many deflate fields, as land products hold them.
#pragma once

#include <string>

/// 2 grids of 3 int16 and 2 uint8 fields of 4800 x 4800 (divided by `scale`) in deflate tiles.
void grid_tile(const std::string& path, int scale);
/// An MCD43A3-like 2400 x 2400 tile (divided by `scale`): 20 int16 and 10 uint8 deflate fields, mostly fill.
void mcd43a3_like(const std::string& path, int scale);
