/*
 * Reports and exports the grids of an HDF-EOS file. export_grids lists the grids through
 * container_names. export_grid attaches each grid and inquires its projection, then prints the
 * projection report only when the grid has fields. It then hands each listed field to
 * export_eos_field with the grid calls and tile_layout. Projection, spheroid and origin codes
 * become names through fixed tables, and geographic corner coordinates are unpacked from
 * degrees-minutes-seconds before printing.
 */
#include <algorithm>
#include <cmath>

#include "passes/eos_field.h"
#include "passes/passes.h"

const char* projection_name(int32 code)
{
    switch (code) {
    case 0: return "Geographic";
    case 1: return "Universal Transversal Mercator";
    case 4: return "Lambert Conformal Conic";
    case 6: return "Polar Stereographic";
    case 7: return "Polyconic";
    case 9: return "Transverse Mercator";
    case 11: return "Lambert Azimuthal Equal Area";
    case 20: return "Hotine Oblique Mercator";
    case 22: return "Space Oblique Mercator";
    case 24: return "Interrupted Goode's Homolosine";
    case 99: return "Integerized Sinusoidal Projection";
    default: return "Unknown projection type";
    }
}

const char* spheroid_name(int32 code)
{
    // Indexed by spheroid code 0 to 19; the range check below keeps any other code out of the
    // array.
    static constexpr const char* names[] = {
        "Clarke 1866",         "Clarke 1880",      "Bessel",         "International 1967",
        "International 1909",  "WGS 72",           "Everest",        "WGS 66",
        "GRS 1980",            "Airy",             "Modified Airy",  "Modified Everest",
        "WGS 84",              "Southeast Asia",   "Austrailian National", "Krassovsky",
        "Hough",               "Mercury 1960",     "Modified Mercury 1968", "Sphere of Radius 6370997m",
    };
    if (code < 0 || code > 19)
        return "Unknown Spheroid Code";
    return names[code];
}

const char* origin_name(int32 code)
{
    switch (code) {
    case 0: return "Upper Left";
    case 1: return "Upper Right";
    case 2: return "Lower Left";
    case 3: return "Lower Right";
    default: return "Unknown origin code";
    }
}

// Example: 45030015.0 gives degrees 45, minutes trunc(45030.015 - 45000) = 30, seconds 15, so the
// result is 45 + 15/3600 + 30/60 = 45.50417. For -45030015.0 every part is negative, giving
// -45.50417.
double packed_dms_to_degrees(double packed)
{
    // Truncation in floating point carries the sign into every part and cannot overflow.
    const double degrees = std::trunc(packed / 1000000.0);
    const double minutes = std::trunc(packed / 1000.0 - degrees * 1000.0);
    const double seconds = packed - degrees * 1000000.0 - minutes * 1000.0;
    return degrees + (seconds / 3600.0 + minutes / 60.0);
}

namespace {

constexpr int32 geographic = 0;
constexpr int32 utm = 1;

// Every value starts set, so a failed inquiry never prints an uninitialised one.
struct Projection {
    double upper_left[2] = {0, 0};
    double lower_right[2] = {0, 0};
    int32 code = -1;
    int32 zone = -1;
    int32 spheroid = -1;
    double parameters[13] = {};
    int32 origin = 0;
};

Projection inquire_projection(int32 grid_id)
{
    Projection p;
    int32 x_size = 0, y_size = 0;
    // Return values are not checked: a failed call leaves Projection's defaults, such as code -1,
    // which prints as the unknown projection.
    GDgridinfo(grid_id, &x_size, &y_size, p.upper_left, p.lower_right);
    GDprojinfo(grid_id, &p.code, &p.zone, &p.spheroid, p.parameters);
    GDorigininfo(grid_id, &p.origin);
    return p;
}

// Takes the projection by value because geographic corners are converted in place before printing.
void print_projection_report(std::FILE* out, const std::string& grid, Projection p)
{
    std::fprintf(out, "\nGrid \"%s\" contains the following projection information:\n", grid.c_str());
    std::fprintf(out, "  Projecttion type: %s\n", projection_name(p.code));
    if (p.code != geographic && p.spheroid >= 0 && p.spheroid <= 19)
        std::fprintf(out, "  Spheroid: %s\n", spheroid_name(p.spheroid));
    if (p.code == utm)
        std::fprintf(out, "  Projection zone:         %d\n", static_cast<int>(p.zone));
    if (p.code != geographic) {
        std::fputs("  Projection parameters:\n", out);
        for (int i = 0; i < 13; ++i)
            std::fprintf(out, "                    %d  %f\n", i + 1, p.parameters[i]);
    }
    // Only geographic corners go through packed_dms_to_degrees; other projections print the
    // corners as GDgridinfo returned them.
    if (p.code == geographic)
        for (double* v : {&p.upper_left[0], &p.upper_left[1], &p.lower_right[0], &p.lower_right[1]})
            *v = packed_dms_to_degrees(*v);
    std::fprintf(out, "  Upper left coordinates:   %f,%f\n", p.upper_left[0], p.upper_left[1]);
    std::fprintf(out, "  Lower right coordinates:  %f,%f\n", p.lower_right[0], p.lower_right[1]);
    std::fprintf(out, "  Coordinate origin: %s\n", origin_name(p.origin));
}

// Tiled fields are read like chunked data sets: blocks that respect the tiles, a cache sized to match.
BlockLayout tile_layout(int32 grid_id, const std::string& field, const std::vector<int32>& dims)
{
    BlockLayout layout;
    int32 tile_code = HDFE_NOTILE, tile_rank = 0;
    // Sized to at least H4_MAX_VAR_DIMS entries, the most dimensions a field names, whatever rank
    // GDtileinfo reports.
    std::vector<int32> tiles(std::max<std::size_t>(dims.size(), H4_MAX_VAR_DIMS), 0);
    char* name = const_cast<char*>(field.c_str());
    // An empty field, a failed inquiry, an untiled field, or a tile rank that differs from the
    // field's rank returns a layout with no chunks and no cache setter.
    if (dims.empty() || GDtileinfo(grid_id, name, &tile_code, &tile_rank, tiles.data()) == FAIL ||
        tile_code != HDFE_TILE || tile_rank != static_cast<int32>(dims.size()))
        return layout;
    layout.chunks.assign(tiles.begin(), tiles.begin() + tile_rank);
    // The lambda captures the grid id and a copy of the field name, so it stays usable after this
    // call returns.
    layout.size_cache = [grid_id, field](int32 chunks) {
        GDsettilecache(grid_id, const_cast<char*>(field.c_str()), chunks, 0);
    };
    return layout;
}

// Returns 0 when GDnentries fails, which inquiry_buffer turns into a one-byte empty string.
int32 entry_buffer_size(int32 grid_id, int32 entry)
{
    int32 strbufsize = 0;
    if (GDnentries(grid_id, entry, &strbufsize) == FAIL)
        return 0;
    return strbufsize;
}

void export_grid(RunState& run, int32 file_id, const std::string& grid)
{
    const int32 grid_id = GDattach(file_id, const_cast<char*>(grid.c_str()));
    if (grid_id == FAIL)
        return;
    // Detaches on every return below, including the early ones when the grid has no fields.
    ScopeExit detach{[grid_id] { GDdetach(grid_id); }};

    const Projection projection = inquire_projection(grid_id);
    std::string list = inquiry_buffer(entry_buffer_size(grid_id, HDFE_NENTDFLD));
    const int32 fields = GDinqfields(grid_id, list.data(), nullptr, nullptr);
    // A grid with no fields, or whose inquiry fails, prints nothing, not even its projection.
    if (fields <= 0)
        return;

    print_projection_report(run.out, grid, projection);
    std::fprintf(run.out, "\nGrid \"%s\" contains the following data fields:\n", grid.c_str());
    const std::vector<std::string> names = split_list(list.c_str());
    // Exports no more names than GDinqfields counted, even if the list splits into more.
    const std::size_t exported = std::min(names.size(), static_cast<std::size_t>(fields));
    // library_can_read is judged once over all names. When it is false, each field prints its read
    // failure instead of being inquired.
    const EosContainer container{"GRID_",     FileCreation::after_report,
                                 grid_id,     grid,
                                 GDfieldinfo, GDreadfield,
                                 tile_layout,
                                 dimension_list_capacity(entry_buffer_size(grid_id, HDFE_NENTDIM)),
                                 library_can_read(names)};
    for (std::size_t i = 0; i < exported; ++i)
        export_eos_field(run, container, names[i]);
}

} // namespace

int32 export_grids(RunState& run, int32 file_id, const std::string& input)
{
    int32 count = 0;
    // GDinqgrid takes the input file's path, not file_id.
    const auto inquire = [&input](char* list, int32* length) {
        return GDinqgrid(const_cast<char*>(input.c_str()), list, length);
    };
    for (const std::string& grid : container_names(inquire, count))
        export_grid(run, file_id, grid);
    // Returns what GDinqgrid returned: -1 on failure, 0 when there are no grids, otherwise the
    // grid count.
    return count;
}
