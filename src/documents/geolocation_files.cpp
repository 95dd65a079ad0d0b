/*
 * Finds, among the run's selected files of the same container, the latitude and longitude files
 * whose dimension names equal two chosen dimensions of a grid or swath field. The two-argument
 * form chooses the field's last two.
 */
#include "documents/geolocation_files.h"

#include <cctype>

GeolocationFiles geolocation_files(const RunRecord& run, const Entry& e, std::size_t rows, std::size_t columns)
{
    const PlannedFile& f = e.file;
    const std::size_t n = f.dim_names.size();
    // Nothing is looked for without -g, for other kinds, or for out-of-range or equal dimension
    // indexes.
    if (!run.options.geolocation || (f.kind != FileKind::grid && f.kind != FileKind::swath) || rows >= n ||
        columns >= n || rows == columns)
        return {};
    const std::vector<std::string> image = {f.dim_names[rows], f.dim_names[columns]};
    std::string latitude, longitude;
    for (const Entry& g : run.entries) {
        if (!g.is_file || !g.selected || g.container != e.container || &g == &e)
            continue;
        const bool computed = g.file.kind == FileKind::geolocation;
        std::string name = g.file.name;
        // Lower-cased so that Latitude and LATITUDE match as well.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Computed geolocation files always replace what was found; a swath's own latitude or
        // longitude field is taken only while one of the pair is still empty.
        if ((computed || g.file.kind == FileKind::swath) && g.file.dim_names == image &&
            (name == "latitude" || name == "longitude") && (computed || latitude.empty() || longitude.empty()))
            (name == "latitude" ? latitude : longitude) = g.file.output;
    }
    // A field that is itself one of the pair gets none.
    if (latitude.empty() || longitude.empty() || latitude == f.output || longitude == f.output)
        return {};
    return {latitude, longitude};
}

GeolocationFiles geolocation_files(const RunRecord& run, const Entry& e)
{
    const std::size_t n = e.file.dim_names.size();
    // Example: dimensions Band, Along, Across give rows 1 and columns 2.
    return n < 2 ? GeolocationFiles{} : geolocation_files(run, e, n - 2, n - 1);
}
