/*
 * Writes two HDF-EOS grid files for the benchmark through the GD interface. Each function creates
 * the file and defines a grid's projection, tiling, deflate level and fields. It then detaches and
 * reattaches to write the values. The tiling and compression set by deflate_tiles hold for the
 * fields defined after it, so it must run before GDdeffield. Values come from pattern and
 * write_slabs in corpus_values.h, and the caller's scale divides every size.
 */
#include "corpus_grids.h"

#include <algorithm>
#include <vector>

#include <mfhdf.h>

#include <HdfEosDef.h>

#include "corpus_values.h"

namespace {

// Deflate tiles of `rows` x `columns` for the fields defined next.
void deflate_tiles(int32 gd, int32 rows, int32 columns)
{
    // Deflate level 4 goes in the first entry; the other four entries are zero.
    intn level[5] = {4};
    int32 tile[2] = {rows, columns};
    GDdeftile(gd, HDFE_TILE, 2, tile);
    GDdefcomp(gd, HDFE_COMP_DEFLATE, level);
}

} // namespace

// A granule of grids as land products hold them: per grid 3 int16 and 2 uint8 fields of 4800 x 4800,
// reflectance-like values, one grid tiled in rows of 100, the other in squares of 480.
void grid_tile(const std::string& path, int scale)
{
    // At scale 1 a field is 4800 x 4800. At scale 10 it is 480 x 480, so grid 0's tiles become
    // rows of 10 across the full width and grid 1's become 48 x 48 squares.
    const int32 size = 4800 / scale;
    const int32 fid = GDopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
    for (int g = 0; g < 2; ++g) {
        const std::string name = "Grid_" + std::to_string(g);
        double ul[2] = {-20015109.354, 1111950.519667}, lr[2] = {-18903158.834333, -0.000000};
        const int32 gd = GDcreate(fid, const_cast<char*>(name.c_str()), size, size, ul, lr);
        double parameters[13] = {6371007.181};
        GDdefproj(gd, GCTP_SNSOID, -1, -1, parameters);
        if (g == 0)
            deflate_tiles(gd, 100 / scale, size);
        else
            deflate_tiles(gd, 480 / scale, 480 / scale);
        for (int i = 0; i < 5; ++i)
            GDdeffield(gd, const_cast<char*>(("field_" + std::to_string(i)).c_str()), const_cast<char*>("YDim,XDim"),
                       i < 3 ? DFNT_INT16 : DFNT_UINT8, HDFE_NOMERGE);
        // GDdetach ends the definitions; the values are then written through a fresh GDattach
        // handle.
        GDdetach(gd);
        const int32 again = GDattach(fid, const_cast<char*>(name.c_str()));
        for (int i = 0; i < 5; ++i) {
            const std::string field = "field_" + std::to_string(i);
            // Both grids are written in slabs of 480 / scale rows, which is 10 slabs per field at
            // any scale. Each slab is one row of grid 1's square tiles and 4.8 of grid 0's row
            // tiles.
            if (i < 3)
                write_slabs<int16>(again, field.c_str(), GDwritefield, {size, size}, 480 / scale);
            else
                write_slabs<uint8>(again, field.c_str(), GDwritefield, {size, size}, 480 / scale);
        }
        GDdetach(again);
    }
    GDclose(fid);
}

// An MCD43A3-like tile: 20 int16 albedos and 10 uint8 quality fields of 2400 x 2400 in deflate tiles of
// 240 rows, land on a sixth of the rows, the rest the fill value.
void mcd43a3_like(const std::string& path, int scale)
{
    const int32 size = 2400 / scale;
    const int32 fid = GDopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
    double ul[2] = {-1111950.519667, 5559752.598333}, lr[2] = {0.0, 4447802.078667};
    const int32 gd = GDcreate(fid, const_cast<char*>("MOD_Grid_BRDF"), size, size, ul, lr);
    double parameters[13] = {6371007.181};
    GDdefproj(gd, GCTP_SNSOID, -1, -1, parameters);
    deflate_tiles(gd, 240 / scale, size);
    for (int i = 0; i < 30; ++i) {
        // The index runs on across both names: Albedo_0 to Albedo_19, then Quality_20 to
        // Quality_29.
        const std::string field = (i < 20 ? "Albedo_" : "Quality_") + std::to_string(i);
        GDdeffield(gd, const_cast<char*>(field.c_str()), const_cast<char*>("YDim,XDim"), i < 20 ? DFNT_INT16 : DFNT_UINT8,
                   HDFE_NOMERGE);
        // Each fill value sits at the top of its type's range, and the non-land slabs below write
        // exactly that value.
        if (i < 20) {
            int16 fill = 32767;
            GDsetfillvalue(gd, const_cast<char*>(field.c_str()), &fill);
        } else {
            uint8 fill = 255;
            GDsetfillvalue(gd, const_cast<char*>(field.c_str()), &fill);
        }
    }
    GDdetach(gd);
    const int32 again = GDattach(fid, const_cast<char*>("MOD_Grid_BRDF"));
    for (int i = 0; i < 30; ++i) {
        const std::string field = (i < 20 ? "Albedo_" : "Quality_") + std::to_string(i);
        // Slabs of 240 / scale rows match the tiles, so each tile is written once; the min only
        // trims a last slab if the division leaves one.
        for (int32 row = 0; row < size; row += 240 / scale) {
            const int32 rows = std::min(240 / scale, size - row);
            const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(size);
            // Land is chosen per slab by its first row. At size 2400 the slabs starting at 1200
            // and 1440 pass, so rows 1200 to 1679 get patterned values and every other row is
            // fill.
            const bool land = row >= size / 2 && row < size / 2 + size / 6;
            int32 start[2] = {row, 0}, edge[2] = {rows, size};
            if (i < 20) {
                // pattern is seeded by the slab's first row, so the slabs' values differ from one
                // another.
                std::vector<int16> values = land ? pattern<int16>(n, row) : std::vector<int16>(n, 32767);
                check(GDwritefield(again, const_cast<char*>(field.c_str()), start, nullptr, edge, values.data()) != FAIL,
                      "write " + field);
            } else {
                std::vector<uint8> values = land ? pattern<uint8>(n, row) : std::vector<uint8>(n, 255);
                check(GDwritefield(again, const_cast<char*>(field.c_str()), start, nullptr, edge, values.data()) != FAIL,
                      "write " + field);
            }
        }
    }
    GDdetach(again);
    GDclose(fid);
}

