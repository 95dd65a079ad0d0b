#include "convert/convert_file.h"

#include <new>

#include "convert/output_file.h"
#include "core/hdf_libraries.h"
#include "core/output_names.h"
#include "core/scope_exit.h"

namespace {

SliceResult convert_values(FieldSource& source, const PlannedFile& file, const ConvertSettings& settings,
                           BlockBuffer& buffer, OutputFile& output, const std::function<void()>& alive)
{
    ReadCall library_read;
    BlockLayout layout;
    int32 sds_id = -1;
    const bool opened = open_field(source, file, library_read, layout, sds_id);
    ScopeExit release{[sds_id] {
        if (sds_id != -1)
            SDendaccess(sds_id);
    }};
    if (!opened)
        return SliceResult::read_failed;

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
    try {
        return write_field_slices(file.number_type, file.dims, read, write, layout, buffer);
    } catch (const std::bad_alloc&) {
        return SliceResult::no_memory;
    }
}

} // namespace

Outcome convert_file(FieldSource& source, const PlannedFile& file, std::size_t index,
                     const ConvertSettings& settings, BlockBuffer& buffer, const std::function<void()>& alive)
{
    const bool swath = file.kind == FileKind::swath;
    // A swath field's file is created before its inquiry, so an unusable directory shows there first.
    if (file.inquiry_failed && !swath)
        return Outcome::read_failed;
    OutputFile output;
    if (!create_output_file(output, path_in(settings.directory, temporary_name(file.output, index)),
                            path_in(settings.directory, file.output)))
        return Outcome::open_failed;
    if (file.inquiry_failed) {
        discard_output_file(output);
        return Outcome::read_failed;
    }

    switch (convert_values(source, file, settings, buffer, output, alive)) {
    case SliceResult::written:
        switch (finish_output_file(output)) {
        case Finished::done: return Outcome::written;
        case Finished::name_refused: return Outcome::open_failed;
        case Finished::write_failed: break;
        }
        return Outcome::write_failed;
    case SliceResult::no_memory:
        discard_output_file(output);
        return Outcome::no_memory;
    case SliceResult::read_failed:
        discard_output_file(output);
        return Outcome::read_failed;
    case SliceResult::write_failed:
        break;
    }
    discard_output_file(output);
    return Outcome::write_failed;
}
