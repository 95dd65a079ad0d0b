#include "convert/convert_file.h"

#include <algorithm>
#include <new>

#include "convert/grid_pixel_locations.h"
#include "convert/object_source.h"
#include "convert/swath_interpolation.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "quicklook/quicklook.h"
#include "quicklook/quicklook_image.h"

namespace {

// The file's values as the part sees them: its dimension cut to the part's range, reads shifted into
// it, and runs written where they lie in the whole file (a run never crosses an index of the
// dimensions before the cut one there, so it splits at most at those).
struct PartView {
    std::vector<int32> dims;
    ReadCall read;
    WriteCall write;
};

PartView part_view(const PlannedFile& file, const FilePart& part, const ReadCall& read, const WriteCall& write)
{
    if (part.dim < 0)
        return {file.dims, read, write};
    const std::size_t k = static_cast<std::size_t>(part.dim);
    std::vector<int32> dims = file.dims;
    dims[k] = part.count;
    std::uint64_t inner = number_type_size(file.number_type);
    for (std::size_t i = k + 1; i < dims.size(); ++i)
        inner *= static_cast<std::uint64_t>(dims[i]);
    const std::uint64_t view_block = inner * static_cast<std::uint64_t>(part.count);
    const std::uint64_t whole_block = inner * static_cast<std::uint64_t>(file.dims[k]);
    const std::uint64_t base = inner * static_cast<std::uint64_t>(part.first);
    const int32 first = part.first;
    return {dims,
            [read, k, first](int32* start, int32* edge, void* data) {
                start[k] += first;
                const bool ok = read(start, edge, data);
                start[k] -= first;
                return ok;
            },
            [write, view_block, whole_block, base](std::uint64_t offset, const void* data, std::size_t bytes) {
                const char* p = static_cast<const char*>(data);
                while (bytes > 0) {
                    const std::uint64_t within = offset % view_block;
                    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, view_block - within));
                    if (!write(offset / view_block * whole_block + base + within, p, piece))
                        return false;
                    offset += piece, p += piece, bytes -= piece;
                }
                return true;
            }};
}

SliceResult convert_values(FieldSource& source, const PlannedFile& file, const FilePart& part,
                           const ConvertSettings& settings, BlockBuffer& buffer, OutputFile& output,
                           const std::function<void()>& alive)
{
    OpenField field;
    if (!open_field(source, file, field, !settings.library_inflate))
        return SliceResult::read_failed;
    const ReadCall& library_read = field.read;
    const BlockLayout& layout = field.layout;

    const ReadCall read = [&](int32* start, int32* edge, void* data) {
        if (settings.before_read)
            settings.before_read(file.output);
        const bool ok = library_read(start, edge, data);
        alive();
        return ok;
    };
    const WriteCall write = [&output](std::uint64_t offset, const void* data, std::size_t bytes) {
        return write_output(output, offset, data, bytes);
    };
    const PartView view = part_view(file, part, read, write);
    try {
        return write_field_slices(file.number_type, view.dims, view.read, view.write, layout, buffer);
    } catch (const std::bad_alloc&) {
        return SliceResult::no_memory;
    }
}

} // namespace

Outcome settle_output(OutputFile& output, Outcome values)
{
    if (values == Outcome::written) {
        switch (finish_output_file(output)) {
        case Finished::done: return Outcome::written;
        case Finished::name_refused: return Outcome::open_failed;
        case Finished::write_failed: values = Outcome::write_failed; break;
        }
    } else {
        discard_output_file(output);
    }
    // A name that could never be taken is told as such, as if it had been found before any value was read.
    if (!name_refused(output.final_name))
        return values;
    if (output.error == 0)
        output.error = refusal_error(output.final_name);
    return Outcome::open_failed;
}

// The whole file into `output` (set up by the caller, which may watch its values), renamed when complete.
Outcome convert_whole(FieldSource& source, const PlannedFile& file, const std::string& temporary,
                      const ConvertSettings& settings, BlockBuffer& buffer, const std::function<void()>& alive,
                      OutputFile& output, std::uint64_t* nan_values)
{
    const FilePart part;
    if (file.kind == FileKind::geolocation) {
        if (!create_output_file(output, temporary, path_in(settings.directory, file.output)))
            return Outcome::open_failed;
        if (settings.before_read)
            settings.before_read(file.output);
        std::uint64_t unplaced = 0;
        Outcome computed;
        SwathGeolocation g;
        if (is_swath_geolocation(file.geolocation) && !unpack_swath_geolocation(file.geolocation, g)) {
            computed = Outcome::read_failed;
        } else if (is_swath_geolocation(file.geolocation)) {
            // One file of the pair alone: the other is not wanted.
            GeolocationTarget mine, none;
            mine.output = &output;
            computed = write_swath_geolocation(source, file, buffer, g.latitude ? mine : none, g.latitude ? none : mine, alive);
            unplaced = mine.fill_values;
            if (computed == Outcome::written && mine.write_failed)
                computed = Outcome::write_failed;
        } else {
            computed = write_grid_geolocation(file, output, unplaced, alive);
        }
        if (nan_values)
            *nan_values = unplaced;
        return settle_output(output, computed);
    }

    const bool swath = file.kind == FileKind::swath;
    // A swath field's file is created before its inquiry, so an unusable directory shows there first.
    if (file.inquiry_failed && !swath)
        return Outcome::read_failed;
    if (!create_output_file(output, temporary, path_in(settings.directory, file.output)))
        return Outcome::open_failed;
    if (file.inquiry_failed)
        return settle_output(output, Outcome::read_failed);

    switch (convert_values(source, file, part, settings, buffer, output, alive)) {
    case SliceResult::written: return settle_output(output, Outcome::written);
    case SliceResult::no_memory: return settle_output(output, Outcome::no_memory);
    case SliceResult::read_failed: return settle_output(output, Outcome::read_failed);
    case SliceResult::write_failed: break;
    }
    return settle_output(output, Outcome::write_failed);
}

namespace {

// The PNG beside the file, written like an output file; false when it cannot be.
bool write_png(const ConvertSettings& settings, const std::string& name, std::size_t index, const std::string& png)
{
    return write_whole_file(path_in(settings.directory, temporary_name(name, index)), path_in(settings.directory, name), png);
}

// With quick-looks, the quick-look of `file` watches every value written to `output`.
void watch_values(FieldSource& source, const PlannedFile& file, const ConvertSettings& settings, Quicklook& quicklook,
                  OutputFile& output)
{
    quicklook.active = false;
    if (!settings.quicklooks)
        return;
    try {
        start_quicklook(quicklook, file,
                        file.kind == FileKind::image ? image_palette(source, file) : std::vector<std::uint8_t>{});
    } catch (const std::bad_alloc&) {
        quicklook.active = false;   // the file is converted without its quick-look
    }
    if (quicklook.active)
        output.observe = [&quicklook](std::uint64_t offset, const void* data, std::size_t bytes) {
            observe_values(quicklook, offset, data, bytes);
        };
}

// The statistics and the PNG of a file whose values all passed.
void finish_quicklook(const PlannedFile& file, std::size_t index, const ConvertSettings& settings, Quicklook& quicklook,
                      ConvertExtras& told)
{
    if (!quicklook.active)
        return;
    const std::string name = quicklook_name(file.output);
    settle_quicklook(quicklook);
    const std::string png = quicklook_png(quicklook);
    const bool written = !png.empty() && write_png(settings, name, index, png);
    told.quicklook = quicklook_json(quicklook, written ? name : "");
}

} // namespace

Outcome convert_file(FieldSource& source, const PlannedFile& file, std::size_t index,
                     const ConvertSettings& settings, BlockBuffer& buffer, const std::function<void()>& alive,
                     const FilePart& part, ConvertExtras* extras)
{
    OutputFile output;
    const std::string temporary = path_in(settings.directory, temporary_name(file.output, index));
    if (part.dim >= 0) {
        // The parent created the file; it takes the parts' bytes, and renames it once all are in. A
        // part that fails leaves the file to the parent: removed here, it would fail the other parts
        // as unwritable, and the parent might hear of that first.
        if (!open_output_part(output, temporary))
            return Outcome::write_failed;
        const SliceResult values = convert_values(source, file, part, settings, buffer, output, alive);
        const bool closed = close_output_part(output);
        switch (values) {
        case SliceResult::written: return closed ? Outcome::written : Outcome::write_failed;
        case SliceResult::no_memory: return Outcome::no_memory;
        case SliceResult::read_failed: return Outcome::read_failed;
        case SliceResult::write_failed: break;
        }
        return Outcome::write_failed;
    }
    ConvertExtras ignored;
    ConvertExtras& told = extras ? *extras : ignored;
    Quicklook own;
    Quicklook& quicklook = told.gather ? *told.gather : own;
    watch_values(source, file, settings, quicklook, output);
    const Outcome outcome = convert_whole(source, file, temporary, settings, buffer, alive, output, &told.nan_values);
    if (outcome == Outcome::open_failed)
        told.error = output.error;
    if (outcome == Outcome::written)
        finish_quicklook(file, index, settings, quicklook, told);
    return outcome;
}

void gather_referenced(FieldSource& source, const PlannedFile& file, std::size_t index, const ConvertSettings& settings,
                       BlockBuffer& buffer, const std::function<void()>& alive, ConvertExtras& extras)
{
    Quicklook own;
    Quicklook& quicklook = extras.gather ? *extras.gather : own;
    OutputFile output;
    output.discard = true;
    watch_values(source, file, settings, quicklook, output);
    if (!quicklook.active || file.inquiry_failed)
        return;
    // The values are the data set's own whichever way they are stored: a failed read costs only the
    // quick-look, the reference stands.
    if (convert_values(source, file, FilePart{}, settings, buffer, output, alive) == SliceResult::written)
        finish_quicklook(file, index, settings, quicklook, extras);
}
