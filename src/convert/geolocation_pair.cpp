/*
 * Writes a swath's latitude and longitude files from one call to write_swath_geolocation, with an
 * outcome for each file. Each side first gets an output: either a part file the parent made
 * (rows.dim >= 0) or a new temporary file, with a quick-look fed from every write when quick-looks
 * are on. Outcomes start as read_failed and are replaced only for a side that reaches a later
 * step. Afterwards each side is settled and, when written, has its quick-look PNG and JSON stored.
 */
#include "convert/geolocation_pair.h"

#include <new>

#include "convert/swath_interpolation.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "quicklook/quicklook.h"
#include "quicklook/quicklook_image.h"

std::array<Outcome, 2> convert_geolocation_pair(FieldSource& source, const std::array<PlannedFile, 2>& files,
                                                const std::array<std::size_t, 2>& indexes,
                                                const ConvertSettings& settings, BlockBuffer& buffer,
                                                const std::function<void()>& alive,
                                                std::array<ConvertExtras, 2>& extras, const FilePart& rows)
{
    std::array<Outcome, 2> outcomes{Outcome::read_failed, Outcome::read_failed};
    std::array<SwathGeolocation, 2> g;
    // Both must unpack and carry different latitude flags, so that one is the latitude and the
    // other the longitude file; otherwise both stay read_failed.
    if (!unpack_swath_geolocation(files[0].geolocation, g[0]) || !unpack_swath_geolocation(files[1].geolocation, g[1]) ||
        g[0].latitude == g[1].latitude)
        return outcomes;
    std::array<OutputFile, 2> outputs;
    std::array<GeolocationTarget, 2> targets;
    std::array<Quicklook, 2> own;
    std::array<Quicklook*, 2> quicklooks{};
    for (std::size_t i = 0; i < 2; ++i) {
        const PlannedFile& file = files[i];
        // A caller's gather is used in place, so its quick-look comes back through extras;
        // otherwise a local one is used and then dropped.
        quicklooks[i] = extras[i].gather ? extras[i].gather : &own[i];
        Quicklook& quicklook = *quicklooks[i];
        quicklook.active = false;
        const std::string temporary = path_in(settings.directory, temporary_name(file.output, indexes[i]));
        if (rows.dim >= 0) {
            // A part: the parent created both files and renames them once every part is in.
            if (open_output_part(outputs[i], temporary))
                targets[i].output = &outputs[i];
            else
                outcomes[i] = Outcome::write_failed;
            continue;
        }
        if (settings.quicklooks) {
            try {
                // Running out of memory for the quick-look leaves it inactive, so no observer is
                // attached and no PNG is written.
                start_quicklook(quicklook, file, {});
            } catch (const std::bad_alloc&) {
                quicklook.active = false;   // the file is converted without its quick-look
            }
            if (quicklook.active)
                outputs[i].observe = [&quicklook](std::uint64_t offset, const void* data, std::size_t bytes) {
                    observe_values(quicklook, offset, data, bytes);
                };
        }
        if (create_output_file(outputs[i], temporary, path_in(settings.directory, file.output)))
            targets[i].output = &outputs[i];
        else
            outcomes[i] = Outcome::open_failed, extras[i].error = outputs[i].error;
    }
    // One side may still go ahead while the other failed to open; nothing is read only when
    // neither opened.
    if (!targets[0].output && !targets[1].output)
        return outcomes;
    for (std::size_t i = 0; i < 2; ++i)
        if (settings.before_read && targets[i].output)
            settings.before_read(files[i].output);
    // Targets are passed latitude first, whatever order the plan gave; files[0] supplies the field
    // information for both.
    const std::size_t lat = g[0].latitude ? 0 : 1;
    const Outcome computed = write_swath_geolocation(source, files[0], buffer, targets[lat], targets[1 - lat], alive, rows);
    for (std::size_t i = 0; i < 2; ++i) {
        if (!targets[i].output)
            continue;
        extras[i].nan_values = targets[i].fill_values;
        if (rows.dim >= 0) {
            const bool closed = close_output_part(outputs[i]);
            // A failure in the computation comes first; otherwise a side's own write failure or a
            // failed close makes it write_failed.
            outcomes[i] = computed != Outcome::written ? computed
                          : targets[i].write_failed || !closed ? Outcome::write_failed : Outcome::written;
            continue;
        }
        outcomes[i] = settle_output(outputs[i], computed == Outcome::written && targets[i].write_failed
                                                    ? Outcome::write_failed : computed);
        if (outcomes[i] == Outcome::open_failed)
            extras[i].error = outputs[i].error;
        Quicklook& quicklook = *quicklooks[i];
        // Only a written file with an active quick-look gets one; if the PNG is empty or its write
        // fails, the JSON is still recorded, with an empty name.
        if (outcomes[i] == Outcome::written && quicklook.active) {
            const std::string name = quicklook_name(files[i].output);
            settle_quicklook(quicklook);
            const std::string png = quicklook_png(quicklook);
            const bool written =
                !png.empty() && write_whole_file(path_in(settings.directory, temporary_name(name, indexes[i])),
                                                 path_in(settings.directory, name), png);
            extras[i].quicklook = quicklook_json(quicklook, written ? name : "");
        }
    }
    return outcomes;
}
