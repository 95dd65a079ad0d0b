// make_corpus DIR [--quick] [CASE...]: writes the benchmark inputs, slab by slab so that memory stays small.
//   modis_l1b.hdf     a MODIS-L1B-like swath: 2 x (15 x 2030 x 1354 uint16), 2030 x 1354 int16 data fields,
//                     406 x 271 float32 geolocation with dimension maps
//   grid_tiles.hdf    4800 x 4800 int16 deflate grid fields, tiled in rows and in squares
//   grid_tile.hdf     2 grids of 3 int16 and 2 uint8 fields of 4800 x 4800 in deflate tiles (369 MB out)
//   mcd43a3_like.hdf  an MCD43A3-like 2400 x 2400 tile: 20 int16 and 10 uint8 deflate fields, mostly fill (288 MB out)
//   small_fields.hdf  a swath of 2000 small fields
//   wide_500.hdf, wide_2000.hdf  a swath of 500 and of 2,000 fields of 20 x 10 int16 (the cost per field
//                     must not grow with their number)
//   mixed_2088.hdf    4 swaths and 4 grids of 60 fields, and 1,600 plain data sets
//   sinusoidal_2400.hdf  a 2400 x 2400 sinusoidal tile of one uint8 field (the cost of -g on a grid)
//   tall_thin.hdf     swath fields of 2,000,000 x 2 int16
//   chunked_3d.hdf    10 x 4000 x 4000 float32 deflate SDS, chunks 10 x 200 x 200
//   plain_sds.hdf     uncompressed SDS with dimension scales
//   big_zeros.hdf     a deflate SDS of 700 million int32 zeros (2.6 GiB of output)
//   table_1m.hdf      a Vdata table of 1,000,000 records: float64 time, int32 id, float32 value, int16 x 3 counts
//                     (the cost of -a on a table)
// --quick divides the large sizes so that the whole benchmark takes a minute. CASE... (after DIR and --quick):
// only those files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <mfhdf.h>

#include <HdfEosDef.h>

#include "corpus_grids.h"
#include "corpus_values.h"

namespace {

// The divisor for the large sizes: 1, or 10 under --quick. Each case divides its sizes by it when
// it runs.
int scale = 1;

// Before scaling, geolocation is 406 x 271 and the data fields 2030 x 1354.
void modis_l1b(const std::string& path)
{
    const int32 fid = SWopen(path.c_str(), DFACC_CREATE);
    const int32 sw = SWcreate(fid, "MODIS_SWATH_Type_L1B");
    const int32 track = 2030 / scale, frames = 1354, geo_track = 406 / scale, geo_frames = 271;
    SWdefdim(sw, "Band_1KM_Emissive", 15);
    SWdefdim(sw, "10*nscans", track);
    SWdefdim(sw, "Max_EV_frames", frames);
    SWdefdim(sw, "2*nscans", geo_track);
    SWdefdim(sw, "1KM_geo_dim", geo_frames);
    // Each map ties a geolocation dimension to a data dimension with offset 2 and increment 5.
    SWdefdimmap(sw, "2*nscans", "10*nscans", 2, 5);
    SWdefdimmap(sw, "1KM_geo_dim", "Max_EV_frames", 2, 5);
    SWdefgeofield(sw, "Latitude", "2*nscans,1KM_geo_dim", DFNT_FLOAT32, HDFE_NOMERGE);
    SWdefgeofield(sw, "Longitude", "2*nscans,1KM_geo_dim", DFNT_FLOAT32, HDFE_NOMERGE);
    SWdefdatafield(sw, "EV_1KM_Emissive", "Band_1KM_Emissive,10*nscans,Max_EV_frames", DFNT_UINT16, HDFE_NOMERGE);
    SWdefdatafield(sw, "EV_1KM_Emissive_Uncert_Indexes", "Band_1KM_Emissive,10*nscans,Max_EV_frames", DFNT_UINT16,
                   HDFE_NOMERGE);
    SWdefdatafield(sw, "Height", "10*nscans,Max_EV_frames", DFNT_INT16, HDFE_NOMERGE);
    // Detaching ends the definitions, and writing goes through a new SWattach handle, as in every
    // case here.
    SWdetach(sw);
    const int32 again = SWattach(fid, "MODIS_SWATH_Type_L1B");
    // The geolocation fields and Height go in one slab each, since rows_per_slab equals their
    // first dimension.
    write_slabs<float32>(again, "Latitude", SWwritefield, {geo_track, geo_frames}, geo_track);
    write_slabs<float32>(again, "Longitude", SWwritefield, {geo_track, geo_frames}, geo_track);
    // The 15-band fields are written one band at a time: a first dimension of 15 with one row per
    // slab gives 15 slabs of track x frames values.
    write_slabs<uint16>(again, "EV_1KM_Emissive", SWwritefield, {15, track, frames}, 1);
    write_slabs<uint16>(again, "EV_1KM_Emissive_Uncert_Indexes", SWwritefield, {15, track, frames}, 1);
    write_slabs<int16>(again, "Height", SWwritefield, {track, frames}, track);
    SWdetach(again);
    SWclose(fid);
}

// GDdeftile and GDdefcomp apply to the fields defined after them. They are set again between Rows
// and Squares, so Rows gets full-width tiles of 100 / scale rows and Squares gets squares of 480 /
// scale.
void grid_tiles(const std::string& path)
{
    const int32 size = 4800 / scale;
    const int32 fid = GDopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
    double ul[2] = {-20015109.354, 1111950.519667}, lr[2] = {-18903158.834333, -0.000000};
    const int32 gd = GDcreate(fid, const_cast<char*>("MOD_Grid"), size, size, ul, lr);
    double parameters[13] = {6371007.181};
    GDdefproj(gd, GCTP_SNSOID, -1, -1, parameters);
    intn level[5] = {4};
    int32 rows[2] = {100 / scale, size};
    GDdeftile(gd, HDFE_TILE, 2, rows);
    GDdefcomp(gd, HDFE_COMP_DEFLATE, level);
    GDdeffield(gd, "Rows", "YDim,XDim", DFNT_INT16, HDFE_NOMERGE);
    int32 squares[2] = {480 / scale, 480 / scale};
    GDdeftile(gd, HDFE_TILE, 2, squares);
    GDdefcomp(gd, HDFE_COMP_DEFLATE, level);
    GDdeffield(gd, "Squares", "YDim,XDim", DFNT_INT16, HDFE_NOMERGE);
    GDdetach(gd);
    const int32 again = GDattach(fid, const_cast<char*>("MOD_Grid"));
    // Both fields are written in slabs of 480 / scale rows.
    write_slabs<int16>(again, "Rows", GDwritefield, {size, size}, 480 / scale);
    write_slabs<int16>(again, "Squares", GDwritefield, {size, size}, 480 / scale);
    GDdetach(again);
    GDclose(fid);
}

// Defines 2000 / scale float32 fields of 10 x 10 in one swath and writes each in a single slab.
void small_fields(const std::string& path)
{
    const int32 fid = SWopen(path.c_str(), DFACC_CREATE);
    const int32 sw = SWcreate(fid, "Many");
    SWdefdim(sw, "Track", 10);
    SWdefdim(sw, "Xtrack", 10);
    const int fields = 2000 / scale;
    for (int i = 0; i < fields; ++i)
        SWdefdatafield(sw, ("field_" + std::to_string(i)).c_str(), "Track,Xtrack", DFNT_FLOAT32, HDFE_NOMERGE);
    SWdetach(sw);
    const int32 again = SWattach(fid, "Many");
    for (int i = 0; i < fields; ++i)
        write_slabs<float32>(again, ("field_" + std::to_string(i)).c_str(), SWwritefield, {10, 10}, 10);
    SWdetach(again);
    SWclose(fid);
}

// A swath of `fields` fields of 20 x 10 int16.
void wide_swath(int32 fid, const std::string& swath, int fields)
{
    // Creates the swath in a file that is already open, so mixed can put several swaths in one
    // file; the caller closes the file.
    const int32 sw = SWcreate(fid, swath.c_str());
    SWdefdim(sw, "Track", 20);
    SWdefdim(sw, "Xtrack", 10);
    for (int i = 0; i < fields; ++i)
        SWdefdatafield(sw, ("field_" + std::to_string(i)).c_str(), "Track,Xtrack", DFNT_INT16, HDFE_NOMERGE);
    SWdetach(sw);
    const int32 again = SWattach(fid, swath.c_str());
    for (int i = 0; i < fields; ++i)
        write_slabs<int16>(again, ("field_" + std::to_string(i)).c_str(), SWwritefield, {20, 10}, 20);
    SWdetach(again);
}

// Takes 500 / scale or 2000 / scale fields, all of the same 20 x 10 shape.
void wide(const std::string& path, int fields)
{
    const int32 fid = SWopen(path.c_str(), DFACC_CREATE);
    wide_swath(fid, "Wide", fields);
    SWclose(fid);
}

// Adds to one file through three interfaces in turn, each opened and closed before the next.
// Swaths go through SW, grids through GD in read-write mode, and plain data sets through SD. That
// makes 240 swath fields, 240 grid fields and 1,600 data sets, none of them divided by scale.
void mixed(const std::string& path)
{
    const int per_container = 60;
    int32 fid = SWopen(path.c_str(), DFACC_CREATE);
    for (int s = 0; s < 4; ++s)
        wide_swath(fid, "Swath_" + std::to_string(s), per_container);
    SWclose(fid);
    fid = GDopen(const_cast<char*>(path.c_str()), DFACC_RDWR);
    for (int g = 0; g < 4; ++g) {
        const std::string name = "Grid_" + std::to_string(g);
        double ul[2] = {-180000000.0, 90000000.0}, lr[2] = {180000000.0, -90000000.0};
        // GDcreate takes XDim 20 and then YDim 10, so the values below are written as 10 rows of
        // 20.
        const int32 gd = GDcreate(fid, const_cast<char*>(name.c_str()), 20, 10, ul, lr);
        GDdefproj(gd, GCTP_GEO, 0, 0, nullptr);
        for (int i = 0; i < per_container; ++i)
            GDdeffield(gd, const_cast<char*>(("field_" + std::to_string(i)).c_str()), const_cast<char*>("YDim,XDim"),
                       DFNT_INT16, HDFE_NOMERGE);
        GDdetach(gd);
        const int32 again = GDattach(fid, const_cast<char*>(name.c_str()));
        for (int i = 0; i < per_container; ++i)
            write_slabs<int16>(again, ("field_" + std::to_string(i)).c_str(), GDwritefield, {10, 20}, 10);
        GDdetach(again);
    }
    GDclose(fid);
    const int32 sd = SDstart(path.c_str(), DFACC_RDWR);
    for (int i = 0; i < 1600; ++i) {
        int32 dims[2] = {20, 10};
        const int32 id = SDcreate(sd, ("sds_" + std::to_string(i)).c_str(), DFNT_INT16, 2, dims);
        // 200 values fill the 20 x 10 set, seeded by the set's index.
        std::vector<int16> values = pattern<int16>(200, i);
        int32 start[2] = {0, 0};
        check(SDwritedata(id, start, nullptr, dims, values.data()) != FAIL, "SDwritedata");
        SDendaccess(id);
    }
    SDend(sd);
}

// Defines one uint8 field of 2400 / scale square without tiling or compression and writes it in
// one slab.
void sinusoidal_tile(const std::string& path)
{
    const int32 size = 2400 / scale;
    const int32 fid = GDopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
    double ul[2] = {-1111950.519667, 5559752.598333}, lr[2] = {0.0, 4447802.078667};
    const int32 gd = GDcreate(fid, const_cast<char*>("MODIS_Grid_500m"), size, size, ul, lr);
    double parameters[13] = {6371007.181};
    GDdefproj(gd, GCTP_SNSOID, -1, -1, parameters);
    GDdeffield(gd, "Snow_Cover", "YDim,XDim", DFNT_UINT8, HDFE_NOMERGE);
    GDdetach(gd);
    const int32 again = GDattach(fid, const_cast<char*>("MODIS_Grid_500m"));
    write_slabs<uint8>(again, "Snow_Cover", GDwritefield, {size, size}, size);
    GDdetach(again);
    GDclose(fid);
}

void tall_thin(const std::string& path)
{
    // At scale 1 each field is 2,000,000 records of 2 int16, written in one slab of 4,000,000
    // values.
    const int32 rows = 2000000 / scale;
    const int32 fid = SWopen(path.c_str(), DFACC_CREATE);
    const int32 sw = SWcreate(fid, "Tall");
    SWdefdim(sw, "Record", rows);
    SWdefdim(sw, "Pair", 2);
    SWdefgeofield(sw, "Position", "Record,Pair", DFNT_INT16, HDFE_NOMERGE);
    SWdefdatafield(sw, "Value", "Record,Pair", DFNT_INT16, HDFE_NOMERGE);
    SWdetach(sw);
    const int32 again = SWattach(fid, "Tall");
    write_slabs<int16>(again, "Position", SWwritefield, {rows, 2}, rows);
    write_slabs<int16>(again, "Value", SWwritefield, {rows, 2}, rows);
    SWdetach(again);
    SWclose(fid);
}

// Writes one SDS. It is chunked when chunks is non-empty, compressed only with deflate set, and
// gets dimension scales with scales set. With zeros set it writes all-zero values chunk by chunk,
// which needs a chunk length for every dimension.
void sds_file(const std::string& path, const char* name, int32 type, std::vector<int32> dims,
              std::vector<int32> chunks, bool deflate, bool zeros, bool scales)
{
    const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
    const int32 id = SDcreate(sd, name, type, static_cast<int32>(dims.size()), dims.data());
    if (!chunks.empty()) {
        // The definition starts zeroed, and only the first chunks.size() lengths are set. The
        // deflate settings are always filled in, but they apply only with the HDF_COMP flag.
        HDF_CHUNK_DEF definition{};
        for (std::size_t i = 0; i < chunks.size(); ++i)
            definition.comp.chunk_lengths[i] = chunks[i];
        definition.comp.comp_type = COMP_CODE_DEFLATE;
        definition.comp.cinfo.deflate.level = 4;
        check(SDsetchunk(id, definition, deflate ? HDF_CHUNK | HDF_COMP : HDF_CHUNK) != FAIL, "SDsetchunk");
        // One slab's chunks at once; the library's default cache fails on large chunks.
        int32 per_slab = 1;
        // per_slab counts the chunks in one layer of chunk rows. For chunked_3d at scale 1 that is
        // 4000 / 200 = 20 chunks in each of the last two dimensions, so 400 chunks are cached;
        // big_zeros has 2 x 2 = 4.
        for (std::size_t i = 1; i < chunks.size(); ++i)
            per_slab *= (dims[i] + chunks[i] - 1) / chunks[i];
        SDsetchunkcache(id, per_slab, 0);
    }
    if (scales)
        for (std::size_t j = 0; j < dims.size(); ++j) {
            // The scale values are a float32 pattern as long as the dimension, seeded with 0.
            std::vector<float32> scale_values = pattern<float32>(static_cast<std::size_t>(dims[j]), 0);
            const int32 dim = SDgetdimid(id, static_cast<int32>(j));
            SDsetdimname(dim, ("dim_" + std::to_string(j)).c_str());
            SDsetdimscale(dim, dims[j], DFNT_FLOAT32, scale_values.data());
        }
    if (zeros) {
        // Chunk by chunk: the generic write path fails once the data set passes 2 GiB.
        std::size_t chunk_bytes = static_cast<std::size_t>(DFKNTsize(type));
        for (int32 c : chunks)
            chunk_bytes *= static_cast<std::size_t>(c);
        std::vector<unsigned char> chunk(chunk_bytes, 0);
        std::vector<int32> origin(dims.size(), 0);
        for (;;) {
            check(SDwritechunk(id, origin.data(), chunk.data()) != FAIL, "SDwritechunk");
            // origin holds chunk indices, advanced like an odometer with the last dimension
            // fastest. An index wraps to 0 once its chunk would start past the dimension. When
            // every index has wrapped, i passes 0 and wraps to the largest size_t, which ends the
            // loop. big_zeros at scale 1 has 70 x 2 x 2 = 280 chunks.
            std::size_t i = dims.size();
            while (i-- > 0 && ++origin[i] * chunks[i] >= dims[i])
                origin[i] = 0;
            if (i == static_cast<std::size_t>(-1))
                break;
        }
        SDendaccess(id);
        SDend(sd);
        return;
    }
    // Slabs of whole chunks along the first dimension, so that every chunk is written once.
    const int32 rows = chunks.empty() ? 1 : chunks[0];
    std::size_t slice = 1;
    for (std::size_t i = 1; i < dims.size(); ++i)
        slice *= static_cast<std::size_t>(dims[i]);
    const std::size_t element = static_cast<std::size_t>(DFKNTsize(type));
    for (int32 row = 0; row < dims[0]; row += rows) {
        std::vector<int32> start(dims.size(), 0), edge = dims;
        start[0] = row;
        edge[0] = std::min(rows, dims[0] - row);
        std::vector<unsigned char> values(slice * static_cast<std::size_t>(edge[0]) * element, 0);
        if (!zeros) {
            // Only float32 sets reach this path, so size / 4 floats fill the buffer exactly.
            std::vector<float32> f = pattern<float32>(values.size() / 4, row);
            std::memcpy(values.data(), f.data(), values.size());
        }
        check(SDwritedata(id, start.data(), nullptr, edge.data(), values.data()) != FAIL, "SDwritedata");
    }
    SDendaccess(id);
    SDend(sd);
}

// A scan-time table as instrument files hold them, written in slabs of records.
void table(const std::string& path, int32 records)
{
    // VSattach with reference -1 and mode w, below, makes a new Vdata in the file opened here.
    const int32 file = Hopen(path.c_str(), DFACC_CREATE, 0);
    check(file != FAIL && Vstart(file) != FAIL, "Hopen");
    const int32 vd = VSattach(file, -1, "w");
    VSsetname(vd, "scan_table");
    check(VSfdefine(vd, "time", DFNT_FLOAT64, 1) != FAIL && VSfdefine(vd, "id", DFNT_INT32, 1) != FAIL &&
              VSfdefine(vd, "value", DFNT_FLOAT32, 1) != FAIL && VSfdefine(vd, "counts", DFNT_INT16, 3) != FAIL,
          "VSfdefine");
    check(VSsetfields(vd, "time,id,value,counts") != FAIL, "VSsetfields");
    // record is the packed size of one record in field order: an 8-byte time, a 4-byte id, a
    // 4-byte value and three 2-byte counts, 22 bytes in all. A million records go in 16 slabs, the
    // last holding 16,960.
    constexpr int32 slab = 65536, record = 8 + 4 + 4 + 6;
    std::vector<unsigned char> data;
    for (int32 first = 0; first < records; first += slab) {
        const int32 n = std::min(slab, records - first);
        data.assign(static_cast<std::size_t>(n) * record, 0);
        for (int32 r = 0; r < n; ++r) {
            // Each field is copied to its packed offset, in the order given to VSsetfields, as
            // FULL_INTERLACE lays records out.
            unsigned char* at = data.data() + static_cast<std::size_t>(r) * record;
            const double time = 1.0e9 + 1.4771 * (first + r);
            const int32 id = first + r;
            const float value = static_cast<float>(std::sin(0.001 * (first + r)) * 300.0);
            // The counts depend on r, the index within the slab, so they repeat in every slab;
            // time and id follow the record's overall index.
            const int16 counts[3] = {static_cast<int16>(r % 977), static_cast<int16>(-(r % 31)), static_cast<int16>(r & 0xff)};
            std::memcpy(at, &time, 8);
            std::memcpy(at + 8, &id, 4);
            std::memcpy(at + 12, &value, 4);
            std::memcpy(at + 16, counts, 6);
        }
        // VSwrite must report all n records as written.
        check(VSwrite(vd, data.data(), n, FULL_INTERLACE) == n, "VSwrite");
    }
    // Closes in the reverse order of opening: the Vdata, then the V interface, then the file.
    VSdetach(vd);
    Vend(file);
    Hclose(file);
}

} // namespace

// Takes DIR, an optional --quick that counts only as the second argument, and case names without
// the .hdf suffix. Names that match no case are ignored, and giving no names runs every case.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [--quick] [CASE...]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int first_case = 2;
    if (argc > 2 && std::string(argv[2]) == "--quick")
        scale = 10, first_case = 3;
    const std::vector<std::string> only(argv + first_case, argv + argc);
    const auto wanted = [&only](const char* name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    // A check that fails throws, and the handler prints its message and returns status 1.
    try {
        // First: after the other files, the library's tables refuse this file's writes.
        if (wanted("mixed_2088"))
            mixed(dir + "/mixed_2088.hdf");
        if (wanted("modis_l1b"))
            modis_l1b(dir + "/modis_l1b.hdf");
        if (wanted("grid_tiles"))
            grid_tiles(dir + "/grid_tiles.hdf");
        if (wanted("grid_tile"))
            grid_tile(dir + "/grid_tile.hdf", scale);
        if (wanted("mcd43a3_like"))
            mcd43a3_like(dir + "/mcd43a3_like.hdf", scale);
        if (wanted("small_fields"))
            small_fields(dir + "/small_fields.hdf");
        if (wanted("wide_500"))
            wide(dir + "/wide_500.hdf", 500 / scale);
        if (wanted("wide_2000"))
            wide(dir + "/wide_2000.hdf", 2000 / scale);
        if (wanted("sinusoidal_2400"))
            sinusoidal_tile(dir + "/sinusoidal_2400.hdf");
        if (wanted("tall_thin"))
            tall_thin(dir + "/tall_thin.hdf");
        if (wanted("chunked_3d"))
            sds_file(dir + "/chunked_3d.hdf", "cube", DFNT_FLOAT32, {10, 4000 / scale, 4000 / scale},
                     {10, 200 / scale, 200 / scale}, true, false, false);
        if (wanted("plain_sds"))
            sds_file(dir + "/plain_sds.hdf", "plain", DFNT_FLOAT32, {4000 / scale, 4000 / scale}, {}, false, false, true);
        if (wanted("table_1m"))
            table(dir + "/table_1m.hdf", 1000000 / scale);
        // At scale 1 big_zeros is 700 x 1000 x 1000 int32 zeros in deflate chunks of 10 x 500 x
        // 500. At scale 10 its first dimension is 70, or 7 layers of chunks.
        if (wanted("big_zeros"))
            sds_file(dir + "/big_zeros.hdf", "zeros", DFNT_INT32, {700 / scale, 1000, 1000}, {10, 500, 500}, true, true,
                     false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
