/*
 * Looks up a grid or swath field's latitude and longitude output files by matching selected files
 * of the same container whose dimension names equal the field's last two; the return value tells
 * whether both were found.
 */
#include "documents/geolocation_links.h"

#include <cctype>

bool geolocation_files(const RunRecord& run, const Entry& e, std::string& latitude, std::string& longitude)
{
    // Cleared first, so an early false return leaves both empty.
    latitude.clear();
    longitude.clear();
    const PlannedFile& f = e.file;
    const std::size_t n = f.dim_names.size();
    if (!run.options.geolocation || (f.kind != FileKind::grid && f.kind != FileKind::swath) || n < 2)
        return false;
    const std::vector<std::string> last = {f.dim_names[n - 2], f.dim_names[n - 1]};
    for (const Entry& g : run.entries) {
        if (!g.is_file || !g.selected || g.container != e.container || &g == &e)
            continue;
        const bool computed = g.file.kind == FileKind::geolocation;
        std::string name = g.file.name;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Computed geolocation files override; swath fields fill in only while the pair is
        // incomplete. Names compare case-insensitively.
        if ((computed || g.file.kind == FileKind::swath) && g.file.dim_names == last &&
            (name == "latitude" || name == "longitude") && (computed || latitude.empty() || longitude.empty()))
            (name == "latitude" ? latitude : longitude) = g.file.output;
    }
    // Also false when the field is itself the latitude or longitude file.
    return !latitude.empty() && !longitude.empty() && latitude != f.output && longitude != f.output;
}
