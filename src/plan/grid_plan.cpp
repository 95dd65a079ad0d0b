/*
 * Plans the output of every grid of an HDF-EOS file. For each grid it reads the projection and
 * corners once, then emits a text report, the grid's JSON description, one planned file per field
 * and, when geolocation is on, a latitude file and a longitude file. export_grids picks the names,
 * and plan_grid keeps each grid attached until all of its output is planned.
 */
#include <algorithm>

#include "core/field_report.h"
#include "core/format.h"
#include "core/grid_geolocation.h"
#include "core/grid_reference.h"
#include "core/json.h"
#include "core/scope_exit.h"
#include "core/split_list.h"
#include "plan/attributes.h"
#include "plan/eos_fields.h"
#include "plan/grid_names.h"
#include "plan/metadata_members.h"
#include "plan/passes.h"

// The grid interface's default corners of a projection; the library exports it without a declaration.
extern "C" intn GDgetdefaults(int32 projcode, int32 zonecode, float64 projparm[], int32 spherecode,
                              float64 upleftpt[], float64 lowrightpt[]);

namespace {

// These two codes are tested directly. 0 (Geographic) gets its corners in degrees and no spheroid
// or parameter lines; 1 gets its zone shown.
constexpr int32 geographic = 0;
constexpr int32 utm = 1;

// Every value starts set, so a failed inquiry never prints an uninitialised one.
struct Projection {
    double upper_left[2] = {0, 0};
    double lower_right[2] = {0, 0};
    // -1, the same default as spheroid's, matches no table entry, so a failed inquiry reads as an
    // unknown projection and prints no spheroid line.
    int32 code = -1;
    int32 zone = -1;
    int32 spheroid = -1;
    double parameters[13] = {};
    int32 origin = 0;
    int32 columns = 0, rows = 0;
    int32 registration = HDFE_CENTER;
};

// The return values of the three inquiries are ignored, so whatever a failed call leaves unset
// keeps the defaults above.
Projection inquire_projection(int32 grid_id)
{
    Projection p;
    GDgridinfo(grid_id, &p.columns, &p.rows, p.upper_left, p.lower_right);
    GDprojinfo(grid_id, &p.code, &p.zone, &p.spheroid, p.parameters);
    GDorigininfo(grid_id, &p.origin);
    return p;
}

// Takes the Projection by value, so converting Geographic corners to degrees here leaves the
// caller's copy as stored.
std::string projection_report(const std::string& grid, Projection p)
{
    std::string text = format("\nGrid \"%s\" contains the following projection information:\n", grid.c_str());
    text += format("  Projecttion type: %s\n", projection_name(p.code));
    // Geographic grids, and spheroid codes outside 0..19, get no spheroid line.
    if (p.code != geographic && p.spheroid >= 0 && p.spheroid <= 19)
        text += format("  Spheroid: %s\n", spheroid_name(p.spheroid));
    if (p.code == utm)
        text += format("  Projection zone:         %d\n", static_cast<int>(p.zone));
    if (p.code != geographic) {
        text += "  Projection parameters:\n";
        // All 13 parameters are listed, numbered from 1, whatever the projection uses.
        for (int i = 0; i < 13; ++i)
            text += format("                    %d  %f\n", i + 1, p.parameters[i]);
    }
    // Only Geographic corners go through packed_dms_to_degrees; other projections print their
    // corners unchanged.
    if (p.code == geographic)
        for (double* v : {&p.upper_left[0], &p.upper_left[1], &p.lower_right[0], &p.lower_right[1]})
            *v = packed_dms_to_degrees(*v);
    text += format("  Upper left coordinates:   %f,%f\n", p.upper_left[0], p.upper_left[1]);
    text += format("  Lower right coordinates:  %f,%f\n", p.lower_right[0], p.lower_right[1]);
    text += format("  Coordinate origin: %s\n", origin_name(p.origin));
    return text;
}

std::string pair_json(double x, double y) { return "[" + json_float(x, 17) + "," + json_float(y, 17) + "]"; }

// The projection as the report shows it: Geographic corners in decimal degrees.
std::string grid_json(int32 grid_id, const std::string& grid, Projection p, bool gctp_name,
                      const std::vector<std::string>& more)
{
    // Uses the same by-value conversion as the report, so the JSON corners match the printed ones
    // and units says degrees only for Geographic.
    const bool degrees = p.code == geographic;
    if (degrees)
        for (double* v : {&p.upper_left[0], &p.upper_left[1], &p.lower_right[0], &p.lower_right[1]})
            *v = packed_dms_to_degrees(*v);
    std::string parameters;
    for (int i = 0; i < 13; ++i)
        parameters += (i ? "," : "") + json_float(p.parameters[i], 17);
    // spheroid is null outside 0..19, while spheroid_code always carries the raw number, -1
    // included.
    const bool named_spheroid = p.spheroid >= 0 && p.spheroid <= 19;
    std::vector<std::string> members = {
        json_member("code", std::to_string(p.code)),
        json_member("name", json_string(projection_name(p.code))),
        json_member("zone", p.code == utm ? std::to_string(p.zone) : "null"),
        json_member("spheroid", named_spheroid ? json_string(spheroid_name(p.spheroid)) : "null"),
        json_member("spheroid_code", std::to_string(p.spheroid)),
        json_member("parameters", "[" + parameters + "]"),
        json_member("upper_left", pair_json(p.upper_left[0], p.upper_left[1])),
        json_member("lower_right", pair_json(p.lower_right[0], p.lower_right[1])),
        json_member("units", degrees ? "\"degrees\"" : "\"projection units\""),
        json_member("origin", json_string(origin_name(p.origin))),
        json_member("origin_code", std::to_string(p.origin)),
    };
    // With geolocation, the name GCTP, which computes it, gives the projection (the report's name
    // "Unknown projection type" covers Sinusoidal, for one).
    if (gctp_name)
        members.push_back(json_member("gctp_name", json_string(gctp_projection_name(p.code))));
    // Extra members, such as the vrt layout and reference, come after the projection's own members
    // and after gctp_name.
    members.insert(members.end(), more.begin(), more.end());
    const std::string projection = json_object(members);
    std::string types;
    // eos_attributes_json fills types alongside the attributes object, and types is stored as
    // attribute_types.
    const std::string attributes = eos_attributes_json(grid_id, false, &types);
    std::vector<std::string> container = {json_member("kind", "\"grid\""), json_member("name", json_string(grid)),
                                          json_member("attributes", attributes), json_member("attribute_types", types),
                                          json_member("projection", projection)};
    for (std::string& member : eos_metadata_members(grid_id, false))
        container.push_back(std::move(member));
    return json_object(container);
}

// With --vrt: the corners the pixels lie between (the grid interface's defaults for DEFAULT corners),
// the pixel registration, the grid's size and its spatial reference.
std::vector<std::string> vrt_projection_members(const GridGeolocation& g, const GridReference& r)
{
    // grid_size lists rows before columns. An empty proj, wkt or note becomes null rather than an
    // empty string.
    return {json_member("effective_upper_left", pair_json(g.upper_left[0], g.upper_left[1])),
            json_member("effective_lower_right", pair_json(g.lower_right[0], g.lower_right[1])),
            json_member("pixel_registration", g.registration == corner_registration ? "\"corner\"" : "\"center\""),
            json_member("grid_size", "[" + std::to_string(g.rows) + "," + std::to_string(g.columns) + "]"),
            json_member("proj", r.proj.empty() ? "null" : json_string(r.proj)),
            json_member("wkt", r.wkt.empty() ? "null" : json_string(r.wkt)),
            json_member("srs_note", r.note.empty() ? "null" : json_string(r.note))};
}

// Tiled fields are read like chunked data sets: blocks that respect the tiles, a cache sized to match.
std::vector<int32> tile_lengths(int32 grid_id, const std::string& field, const std::vector<int32>& dims)
{
    int32 tile_code = HDFE_NOTILE, tile_rank = 0;
    // Holds at least H4_MAX_VAR_DIMS entries, so GDtileinfo has room whatever rank it reports;
    // only the first tile_rank are kept.
    std::vector<int32> tiles(std::max<std::size_t>(dims.size(), H4_MAX_VAR_DIMS), 0);
    char* name = const_cast<char*>(field.c_str());
    // A scalar field, a failed inquiry, an untiled field or a tile rank that differs from the
    // field's rank all give the empty result, which means no tiles.
    if (dims.empty() || GDtileinfo(grid_id, name, &tile_code, &tile_rank, tiles.data()) == FAIL ||
        tile_code != HDFE_TILE || tile_rank != static_cast<int32>(dims.size()))
        return {};
    return std::vector<int32>(tiles.begin(), tiles.begin() + tile_rank);
}

// Where the grid's pixels lie, as its geolocation files and VRTs need it.
GridGeolocation grid_layout(int32 grid_id, const Projection& p)
{
    GridGeolocation g;
    g.projection = p.code;
    g.zone = p.zone;
    g.spheroid = p.spheroid;
    g.parameters.assign(p.parameters, p.parameters + 13);
    const bool degrees = p.code == geographic;
    // Corners go into degrees for Geographic only, as in the report, so the layout and the report
    // agree.
    g.upper_left[0] = degrees ? packed_dms_to_degrees(p.upper_left[0]) : p.upper_left[0];
    g.upper_left[1] = degrees ? packed_dms_to_degrees(p.upper_left[1]) : p.upper_left[1];
    g.lower_right[0] = degrees ? packed_dms_to_degrees(p.lower_right[0]) : p.lower_right[0];
    g.lower_right[1] = degrees ? packed_dms_to_degrees(p.lower_right[1]) : p.lower_right[1];
    // A grid defined with DEFAULT corners reports them as zeros; the grid interface's own defaults
    // for the projection are where its pixels lie.
    const bool default_corners =
        p.upper_left[0] == 0 && p.upper_left[1] == 0 && p.lower_right[0] == 0 && p.lower_right[1] == 0;
    // Geographic grids keep their zero corners. For any other projection, GDgetdefaults overwrites
    // g's corners using the grid's projection, zone, parameters and spheroid.
    if (default_corners && !degrees)
        GDgetdefaults(p.code, p.zone, g.parameters.data(), p.spheroid, g.upper_left, g.lower_right);
    g.origin = p.origin;
    // Set before the inquiry, so the registration holds center if GDpixreginfo does not set it.
    g.registration = HDFE_CENTER;
    GDpixreginfo(grid_id, &g.registration);
    g.rows = p.rows;
    g.columns = p.columns;
    return g;
}

// The grid's latitude or longitude file: every pixel, in the shape of its fields.
void plan_geolocation(Plan& plan, int32 index, const std::string& grid, const Projection& p, GridGeolocation g,
                      bool latitude)
{
    // g is a copy, so setting latitude here gives each of the two files its own flag.
    g.latitude = latitude;
    PlannedFile file;
    file.kind = FileKind::geolocation;
    file.container_index = index;
    file.container = grid;
    file.name = latitude ? "Latitude" : "Longitude";
    // For grid "G" the latitude file is based on GEO_GRID_G_Latitude, passed through
    // output_file_name and made unique against the names already used.
    file.output = unique_output_name(plan.used, output_file_name("GEO_GRID_" + grid + "_" + file.name));
    file.number_type = DFNT_FLOAT64;
    file.dims = {p.rows, p.columns};
    file.dim_names = {"YDim", "XDim"};
    file.report_sizes = file.dims;
    file.report = format_field_report(file.number_type, file.output, file.dim_names, file.dims);
    // A projection that missing_inverse_note flags gets its note as one more report line.
    if (const std::string note = missing_inverse_note(p.code); !note.empty())
        file.report += "  " + note + "\n";
    file.geolocation = pack_grid_geolocation(g);
    plan.sink.file(file);
}

int32 entry_buffer_size(int32 grid_id, int32 entry)
{
    int32 strbufsize = 0;
    if (GDnentries(grid_id, entry, &strbufsize) == FAIL)
        return 0;
    return strbufsize;
}

void plan_grid(Plan& plan, int32 file_id, const std::string& grid)
{
    const int32 grid_id = GDattach(file_id, const_cast<char*>(grid.c_str()));
    if (grid_id == FAIL)
        return;
    ScopeExit detach{[grid_id] { GDdetach(grid_id); }};
    // The container number is taken only after the grid attaches, so a grid that fails to attach
    // leaves no gap in the numbering.
    const int32 index = plan.containers++;

    const Projection projection = inquire_projection(grid_id);
    // The pixel layout only where it is used: the grid interface is asked nothing more without -g or --vrt.
    const GridGeolocation layout =
        plan.geolocation || plan.vrt || plan.grid_layouts ? grid_layout(grid_id, projection) : GridGeolocation{};
    // With --vrt the manifest's description carries the spatial reference, built through PROJ once the
    // grid's fields are planned, so that loading PROJ overlaps their conversion.
    const auto describe = [&] {
        // Nothing is emitted unless attributes are asked for. The vrt members go in only when both
        // vrt and manifest are set.
        if (plan.attributes)
            plan.sink.container(grid_json(grid_id, grid, projection, plan.geolocation,
                                          plan.vrt && plan.manifest ? vrt_projection_members(layout, grid_reference(layout))
                                                                    : std::vector<std::string>{}));
    };
    // Without vrt the description goes out before the fields; with vrt it goes out after them, on
    // both paths that return.
    if (!plan.vrt)
        describe();
    // Stored data sets are indexed before any field is planned.
    index_stored_fields(plan, grid);
    std::string list = inquiry_buffer(entry_buffer_size(grid_id, HDFE_NENTDFLD));
    const int32 fields = GDinqfields(grid_id, list.data(), nullptr, nullptr);
    // A grid without fields gets no report text and no geolocation files, only its description.
    if (fields <= 0) {
        if (plan.vrt)
            describe();
        return;
    }

    const std::string note = plan.vrt ? grid_reference_note(layout) : std::string{};
    plan.sink.text(index, true,
                   projection_report(grid, projection) + (note.empty() ? "" : "  " + note + "\n") +
                       format("\nGrid \"%s\" contains the following data fields:\n", grid.c_str()));
    const std::vector<std::string> names = split_list(list.c_str());
    // Plans no more names than the inquiry's count and no more than the list splits into: a list
    // of 3 names with a count of 2 plans 2.
    const std::size_t planned = std::min(names.size(), static_cast<std::size_t>(fields));
    const EosContainer container{FileKind::grid, index, grid_id, grid, GDfieldinfo, tile_lengths,
                                 dimension_list_capacity(entry_buffer_size(grid_id, HDFE_NENTDIM)),
                                 library_can_read(names),
                                 plan.vrt || plan.grid_layouts ? pack_grid_geolocation(layout) : std::vector<double>{}};
    for (std::size_t i = 0; i < planned; ++i)
        plan_eos_field(plan, container, names[i]);
    // Latitude is planned before longitude, both after the fields, and only when at least one
    // field was planned.
    if (plan.geolocation && planned > 0)
        for (bool latitude : {true, false})
            plan_geolocation(plan, index, grid, projection, layout, latitude);
    if (plan.vrt)
        describe();
}

} // namespace

int32 export_grids(Plan& plan, int32 file_id, const std::string& input)
{
    int32 count = 0;
    use_eos_sd_interface(plan, file_id);
    // With listed_by_storage set, the names come from the Vgroup walk instead of GDinqgrid.
    const std::function<int32(char*, int32*)> inquire =
        plan.listed_by_storage ? known_names_inquiry(plan.storage.grids) : [&input](char* list, int32* length) {
            return GDinqgrid(const_cast<char*>(input.c_str()), list, length);
        };
    // count is what the inquiry returned, so it can be -1 or 0 when there are no grids. It is
    // returned even when some grids fail to attach.
    for (const std::string& grid : container_names(inquire, count))
        plan_grid(plan, file_id, grid);
    return count;
}
