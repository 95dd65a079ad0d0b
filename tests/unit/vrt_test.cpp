// The VRTs' parts that need no GDAL to check: the GCTP table behind the spatial references, the layout of
// bands, the escaping (GDAL itself reads them back in tests/python/vrt_test.py).
#include <gtest/gtest.h>

#include <proj.h>

#include "core/grid_reference.h"
#include "documents/swath_bounds.h"
#include "documents/vrt_text.h"

namespace {

GridGeolocation grid(int32 projection, int32 spheroid, std::vector<double> parameters)
{
    GridGeolocation g;
    g.projection = projection;
    g.spheroid = spheroid;
    g.zone = 33;
    parameters.resize(13, 0.0);
    g.parameters = parameters;
    g.upper_left[0] = -1000, g.upper_left[1] = 1000, g.lower_right[0] = 1000, g.lower_right[1] = -1000;
    g.rows = 10, g.columns = 20;
    return g;
}

// The PROJ definition's forward projection of a point, through PROJ itself.
bool projects(const std::string& definition)
{
    PJ_CONTEXT* context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE);
    PJ* crs = proj_create(context, definition.c_str());
    const bool ok = crs != nullptr && proj_get_type(crs) != PJ_TYPE_UNKNOWN;
    proj_destroy(crs);
    proj_context_destroy(context);
    return ok;
}

} // namespace

TEST(GridReference, EveryMappedProjectionGivesAWkt)
{
    // Parameters that every projection accepts: standard parallels 30 and 60, centre 10 E 40 N.
    const std::vector<double> p = {0, 0, 30000000.0, 60000000.0, 10000000.0, 40000000.0, 0, 0};
    for (int32 code : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 24, 25, 27, 28, 29, 97, 98}) {
        GridGeolocation g = grid(code, 12, p);
        if (code == 9)
            g.parameters[2] = 0.9996;   // the scale factor
        if (code == 15)
            g.parameters[2] = 35786000;   // the height of the perspective point
        const GridReference r = grid_reference(g);
        EXPECT_FALSE(r.proj.empty()) << code << ": " << r.note;
        EXPECT_TRUE(projects(r.proj)) << r.proj;
        EXPECT_FALSE(r.wkt.empty()) << r.proj;
        EXPECT_TRUE(r.has_transform) << code;
        EXPECT_TRUE(r.note.empty()) << r.note;
    }
}

TEST(GridReference, ProjectionsPROJLacksSaySo)
{
    // Hotine, Space Oblique Mercator, Alaska and oblated equal area: PROJ has them, not on these parameters.
    for (int32 code : {2, 20, 22, 23, 26, 30, 31, 99}) {
        const GridReference r = grid_reference(grid(code, 12, {}));
        EXPECT_TRUE(r.proj.empty() && r.wkt.empty() && !r.has_transform) << code;
        EXPECT_NE(r.note.find("has no PROJ definition"), std::string::npos) << r.note;
    }
}

TEST(GridReference, SpheresAsGctpUsesThem)
{
    struct Case {
        int32 projection, spheroid;
        std::vector<double> parameters;
        const char* shape;
    };
    const Case cases[] = {
        {16, -1, {6371007.181}, "+R=6371007.181 "},                   // the sphere of the parameters
        {16, 12, {6371007.181}, "+R=6370997 "},                       // a spheroid code: GCTP's sphere
        {16, -1, {}, "+R=6370997 "},                                  // nothing given: GCTP's default
        {6, -1, {6378273.0, -0.006694}, "+a=6378273 +b=6356889.07"},  // eccentricity squared, its sign dropped
        {6, -1, {6378137.0, 6356752.5}, "+a=6378137 +b=6356752.5 "},  // both axes
        {6, 0, {}, "+a=6378206.4 +b=6356583.8 "},   // Clarke 1866 by code
        {1, 12, {}, "+a=6378137 +b=6356752.314245 "},
    };
    for (const Case& c : cases) {
        std::string note;
        const std::string definition = gctp_proj_definition(grid(c.projection, c.spheroid, c.parameters), note);
        EXPECT_NE(definition.find(c.shape), std::string::npos) << definition;
    }
    std::string note;
    EXPECT_EQ(gctp_proj_definition(grid(1, 12, {}), note).rfind("+proj=utm +zone=33 ", 0), 0u);
    GridGeolocation south = grid(1, 12, {});
    south.zone = -33;
    EXPECT_NE(gctp_proj_definition(south, note).find("+zone=33 +south"), std::string::npos);
    // Packed degrees-minutes-seconds: -45 degrees 30 minutes.
    EXPECT_NE(gctp_proj_definition(grid(6, 12, {0, 0, 0, 0, -45030000.0, 70000000.0}), note).find("+lon_0=-45.5 "),
              std::string::npos);
}

TEST(GridReference, ObliqueProjectionsAsGctpDefinesThem)
{
    struct Case {
        int32 projection, spheroid;
        std::vector<double> parameters;
        const char* definition;   // its start; "" where PROJ has no such projection
    };
    const Case cases[] = {
        // Hotine form B (parameter 13 nonzero): azimuth and centre longitude; form A: two points.
        {20, 0, {0, 0, 0.9996, 30030000.0, -100000000.0, 40000000.0, 5, 6, 0, 0, 0, 0, 1},
         "+proj=omerc +lat_0=40 +alpha=30.5 +lonc=-100 +k_0=0.9996 +x_0=5 +y_0=6 +a=6378206.4 "},
        {20, 12, {0, 0, 1, 0, 0, 45000000.0, 0, 0, -120000000.0, 40000000.0, -100000000.0, 50000000.0},
         "+proj=omerc +lat_0=45 +lat_1=40 +lon_1=-120 +lat_2=50 +lon_2=-100 +k_0=1 "},
        {20, 12, {0, 0, 1, 120000000.0, 0, 45000000.0, 0, 0, 0, 0, 0, 0, 1}, ""},   // u measured otherwise
        {20, 12, {0, 0, 1, 0, 0, 45000000.0, 0, 0, -120000000.0, 40000000.0, -100000000.0, 40000000.0}, ""},
        // Landsat by satellite and path (a path beyond the orbit's count is the same path), then by orbit;
        // GCTP's false easting is across the track (PROJ's y).
        {22, 12, {0, 0, 2, 300, 0, 0, 7, 8, 0, 0, 0, 0, 1}, "+proj=lsat +lsat=1 +path=49 +x_0=8 +y_0=7 "},
        {22, 12, {0, 0, 5, 30, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "+proj=lsat +lsat=5 +path=30 "},
        {22, 12, {0, 0, 0, 98018013.752, 72008017.585, 0, 0, 0, 98.88}, "+proj=misrsom +path=37 "},
        {22, 12, {0, 0, 0, 98018013.752, 72010000.0, 0, 0, 0, 98.88}, ""},   // between two paths
        {22, 12, {0, 0, 0, 97000000.0, 10000000.0, 0, 0, 0, 100}, ""},
        {22, 12, {0, 0, 0, 98018013.752, 1e300, 0, 0, 0, 98.88}, ""},
        {22, 12, {0, 0, 5, 1e300, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ""},
        // Alaska: Clarke 1866 whatever its minor axis; another major axis is not PROJ's.
        {23, -1, {6378206.4, 6356000.0, 0, 0, 0, 0, 1, 2}, "+proj=alsk +x_0=1 +y_0=2 +a=6378206.4 +b=6356583.8 "},
        {23, 12, {}, ""},
        {30, -1, {6370997, 0, 1, 2, -100000000.0, 40000000.0, 0, 0, 30000000.0},
         "+proj=oea +m=1 +n=2 +theta=30 +lat_0=40 +lon_0=-100 +x_0=0 +y_0=0 +R=6370997 "},
        {30, -1, {6370997, 0, 1, 0}, ""},
    };
    for (const Case& c : cases) {
        std::string note;
        const std::string definition = gctp_proj_definition(grid(c.projection, c.spheroid, c.parameters), note);
        if (*c.definition == 0) {
            EXPECT_TRUE(definition.empty()) << definition;
            EXPECT_NE(note.find("has no PROJ definition"), std::string::npos) << note;
            continue;
        }
        EXPECT_EQ(definition.rfind(c.definition, 0), 0u) << definition;
        EXPECT_TRUE(projects(definition)) << definition;
        EXPECT_FALSE(proj_wkt(definition).empty()) << definition;
    }
}

TEST(GridReference, TransformFromTheUpperLeftWhateverTheOrigin)
{
    GridGeolocation g = grid(0, 0, {});
    g.origin = 3;   // lower right
    double t[6];
    ASSERT_TRUE(grid_transform(g, t));
    EXPECT_EQ(t[0], -1000);
    EXPECT_EQ(t[1], 100);
    EXPECT_EQ(t[3], 1000);
    EXPECT_EQ(t[5], -200);
    g.lower_right[0] = g.upper_left[0];
    EXPECT_FALSE(grid_transform(g, t));
}

TEST(VrtText, BandsAndEscaping)
{
    PlannedFile qa;
    qa.kind = FileKind::swath;
    qa.dims = {2030, 1354, 10};
    EXPECT_EQ(raster_layout(qa).rows, 0u);
    EXPECT_EQ(raster_layout(qa).columns, 1u);
    PlannedFile cube = qa;
    cube.dims = {6, 2030, 1354};
    EXPECT_EQ(raster_layout(cube).rows, 1u);
    PlannedFile transposed;
    transposed.kind = FileKind::grid;
    transposed.dims = {3, 5, 4};
    transposed.dim_names = {"XDim", "Band", "YDim"};
    EXPECT_EQ(raster_layout(transposed).rows, 2u);
    EXPECT_EQ(raster_layout(transposed).columns, 0u);
    EXPECT_EQ(xml_escape("<b>&\"x']]>\x01"), "&lt;b&gt;&amp;&quot;x&apos;]]&gt;&#x1;");
    EXPECT_EQ(gdal_type(DFNT_INT8), "Byte");
    EXPECT_EQ(gdal_type(DFNT_CHAR8), "");
}

TEST(VrtText, TheGeolocatedDimensionsMakeTheImageWhereverTheyLie)
{
    PlannedFile cube;   // Bands x GeoTrack x GeoXtrack: the small last dimension is an image axis here
    cube.kind = FileKind::swath;
    cube.dims = {15, 20, 10};
    cube.dim_names = {"Bands", "GeoTrack", "GeoXtrack"};
    const GeolocatedNames geo{{"GeoTrack"}, {"GeoXtrack"}};
    EXPECT_EQ(raster_layout(cube, geo).rows, 1u);
    EXPECT_EQ(raster_layout(cube, geo).columns, 2u);
    EXPECT_EQ(raster_layout(cube).rows, 0u) << "without geolocation, the small-last-dimension rule";
    PlannedFile mapped = cube;   // a dimension map ties the data dimensions to the geolocation's
    mapped.dims = {40, 15, 20};
    mapped.dim_names = {"Res2tr", "Bands", "Res2xtr"};
    const GeolocatedNames maps{{"GeoTrack", "Res2tr"}, {"GeoXtrack", "Res2xtr"}};
    EXPECT_EQ(raster_layout(mapped, maps).rows, 0u);
    EXPECT_EQ(raster_layout(mapped, maps).columns, 2u);
    PlannedFile qa = cube;
    qa.dims = {2030, 1354, 10};
    qa.dim_names = {"Cell_Along_Swath_1km", "Cell_Across_Swath_1km", "QA_Dimension"};
    const GeolocatedNames modis{{"Cell_Along_Swath_5km", "Cell_Along_Swath_1km"},
                                {"Cell_Across_Swath_5km", "Cell_Across_Swath_1km"}};
    EXPECT_EQ(raster_layout(qa, modis).rows, 0u);
    EXPECT_EQ(raster_layout(qa, modis).columns, 1u);
    PlannedFile one = cube;   // one geolocated dimension only: the rule without geolocation
    one.dim_names = {"Bands", "GeoTrack", "Other"};
    EXPECT_EQ(raster_layout(one, geo).rows, 0u);
}

TEST(VrtText, GdalsHdf4ReaderAgreesOnlyWhereItsImageIsOurs)
{
    struct Case {
        std::vector<int32> dims;
        RasterLayout layout;
        bool agrees;
    };
    const Case cases[] = {
        {{406, 270}, {0, 1}, true},
        {{6, 2030, 1354}, {1, 2}, true},        // a leading band dimension
        {{2030, 1354, 10}, {0, 1}, true},       // a trailing one
        {{15, 20, 10}, {1, 2}, false},          // the reader takes the last for bands
        {{20, 5, 10}, {0, 2}, true},            // the middle, smallest, for bands
        {{2, 3, 4, 5}, {2, 3}, false},          // four dimensions: not as the reader gives them
    };
    for (const Case& c : cases)
        EXPECT_EQ(sds_reader_agrees(c.dims, c.layout), c.agrees) << c.dims.size() << " " << c.dims[0];
}

TEST(SwathBounds, TheArcAndTheWarpThatKeepsItWhole)
{
    const auto bins = [](std::initializer_list<int> from_west) {
        std::uint64_t b = 0;
        for (int k : from_west)
            b |= std::uint64_t{1} << k;
        return b;
    };
    LongitudeSpread across{-178.9, 179.5, bins({0, 32, 33, 34, 35}), true, true, 144.66, -178.88};
    LongitudeArc arc = longitude_arc(across);
    EXPECT_TRUE(arc.crosses && !arc.approximate && !arc.every);
    EXPECT_EQ(arc.west, 144.66);
    EXPECT_EQ(arc.east, -178.88);
    EXPECT_EQ(warp_srs(arc), "+proj=longlat +datum=WGS84 +lon_wrap=180");
    const LongitudeSpread europe{-15.6, 26.1, bins({16, 17, 18, 19, 20}), true, true, 0.1, -0.1};
    arc = longitude_arc(europe);
    EXPECT_FALSE(arc.crosses);
    EXPECT_EQ(arc.west, -15.6);
    EXPECT_EQ(arc.east, 26.1);
    EXPECT_EQ(warp_srs(arc), "EPSG:4326");
    std::uint64_t all = 0;
    for (int k = 0; k < 36; ++k)
        all |= std::uint64_t{1} << k;
    EXPECT_TRUE(longitude_arc({-180, 180, all, true, true, 0, -1}).every);
    // Over a pole, across both meridians: the ends to within the bins.
    arc = longitude_arc({-179, 179, bins({16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 0, 1}),
                         true, true, 0.5, -0.5});
    EXPECT_TRUE(arc.crosses && arc.approximate);
    EXPECT_EQ(arc.west, -20);
    EXPECT_EQ(arc.east, -160);
}
