#include "convert/convert_worker.h"

#include <unistd.h>

#include <chrono>

#include "core/output_names.h"
#include "core/wire.h"

int convert_worker(ConvertSettings settings, int in, int out)
{
    FieldSource source;
    source.input = settings.input;
    // Opening parses the whole file; it overlaps the planner's own open.
    open_file(source);
    BlockBuffer buffer;
    Quicklook quicklook;   // its buffers serve every file's quick-look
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
        if (type != RecordType::convert)
            continue;
        RecordReader reader{payload};
        const std::size_t index = static_cast<std::size_t>(reader.i32());
        FilePart part;
        part.dim = reader.i32();
        part.first = reader.i32();
        part.count = reader.i32();
        // The rule the parent resolved for this input (the same for every file of a run).
        settings.convention = static_cast<ScaleConvention>(reader.u8());
        const PlannedFile file = reader.file();
        ConvertExtras extras;
        extras.gather = &quicklook;
        // A file referenced where the input stores it has nothing to be written; an earlier run's
        // file of its name goes, as a written file would replace it, so that what is there is what
        // the report lists.
        if (file.in_place.referenced)
            ::unlink(path_in(settings.directory, file.output).c_str());
        const Outcome outcome = file.in_place.referenced
                                    ? Outcome::referenced
                                    : convert_file(source, file, index, settings, buffer, alive, part, &extras);
        RecordWriter answer;
        answer.i32(static_cast<std::int32_t>(index));
        answer.u8(static_cast<std::uint8_t>(outcome));
        answer.text(std::to_string(extras.nan_values));
        answer.text(extras.quicklook);
        answer.i32(extras.error);
        if (!send_record(out, RecordType::result, answer.bytes))
            return 1;
    }
}
