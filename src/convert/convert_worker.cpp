#include "convert/convert_worker.h"

#include <unistd.h>

#include <array>
#include <chrono>

#include "convert/geolocation_pair.h"
#include "core/huge_pages.h"
#include "core/output_names.h"
#include "core/own_errors.h"
#include "core/wire.h"

namespace {

bool send_result(int out, std::size_t index, Outcome outcome, const ConvertExtras& extras)
{
    RecordWriter answer;
    answer.i32(static_cast<std::int32_t>(index));
    answer.u8(static_cast<std::uint8_t>(outcome));
    answer.text(std::to_string(extras.nan_values));
    answer.text(extras.quicklook);
    answer.i32(extras.error);
    return send_record(out, RecordType::result, answer.bytes);
}

// Both files of a geolocation pair (or the same rows of both), and a result for each, in the order
// they were sent.
bool convert_pair(FieldSource& source, const std::string& payload, ConvertSettings& settings,
                  BlockBuffer& buffer, const std::function<void()>& alive, std::array<Quicklook, 2>& quicklooks, int out)
{
    RecordReader reader{payload};
    FilePart rows;
    rows.dim = reader.i32();
    rows.first = reader.i32();
    rows.count = reader.i32();
    std::array<std::size_t, 2> indexes;
    std::array<PlannedFile, 2> files;
    for (std::size_t i = 0; i < 2; ++i) {
        indexes[i] = static_cast<std::size_t>(reader.i32());
        files[i] = reader.file();
    }
    std::array<ConvertExtras, 2> extras;
    extras[0].gather = &quicklooks[0];
    extras[1].gather = &quicklooks[1];
    const std::array<Outcome, 2> outcomes = convert_geolocation_pair(source, files, indexes, settings, buffer, alive, extras, rows);
    return send_result(out, indexes[0], outcomes[0], extras[0]) && send_result(out, indexes[1], outcomes[1], extras[1]);
}

} // namespace

int convert_worker(ConvertSettings settings, int in, int out)
{
    FieldSource source;
    source.input = settings.input;
    // Opening parses the whole file; it overlaps the planner's own open. Its many small blocks land on
    // pages touched in one call, not faulted in one by one.
    populate_heap_for(settings.input);
    open_file(source);
    BlockBuffer buffer;
    std::array<Quicklook, 2> quicklooks;   // their buffers serve every file's quick-look (two: a pair's)
    RecordStream stream;
    // Signs of progress often enough for limits counted in seconds, not one record per read.
    auto last_alive = std::chrono::steady_clock::now();
    const auto alive = [out, &last_alive] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_alive >= std::chrono::milliseconds(50)) {
            last_alive = now;
            send_record(out, RecordType::alive);
        }
    };
    for (;;) {
        RecordType type;
        std::string payload;
        while (!stream.next(type, payload))
            if (!read_into(in, stream))
                return 0;   // the parent has nothing more
        // A file starts: should the worker die on it, the parent reads only what it wrote since.
        if (type == RecordType::convert || type == RecordType::convert_pair)
            discard_own_errors();
        if (type == RecordType::convert_pair) {
            if (!convert_pair(source, payload, settings, buffer, alive, quicklooks, out))
                return 1;
            continue;
        }
        if (type != RecordType::convert)
            continue;
        RecordReader reader{payload};
        const std::size_t index = static_cast<std::size_t>(reader.i32());
        FilePart part;
        part.dim = reader.i32();
        part.first = reader.i32();
        part.count = reader.i32();
        const PlannedFile file = reader.file();
        ConvertExtras extras;
        extras.gather = &quicklooks[0];
        // A file referenced where the input stores it has nothing to be written; an earlier run's
        // file of its name goes, as a written file would replace it, so that what is there is what
        // the report lists.
        if (file.in_place.referenced)
            ::unlink(path_in(settings.directory, file.output).c_str());
        if (file.in_place.referenced && settings.quicklooks)
            gather_referenced(source, file, index, settings, buffer, alive, extras);
        const Outcome outcome = file.in_place.referenced
                                    ? Outcome::referenced
                                    : convert_file(source, file, index, settings, buffer, alive, part, &extras);
        if (!send_result(out, index, outcome, extras))
            return 1;
    }
}
