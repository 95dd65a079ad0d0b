#include "convert/convert_worker.h"

#include "core/wire.h"

int convert_worker(const ConvertSettings& settings, int in, int out)
{
    FieldSource source;
    source.input = settings.input;
    BlockBuffer buffer;
    RecordStream stream;
    const auto alive = [out] { send_record(out, RecordType::alive); };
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
        const PlannedFile file = reader.file();
        const Outcome outcome = convert_file(source, file, index, settings, buffer, alive);
        RecordWriter answer;
        answer.i32(static_cast<std::int32_t>(index));
        answer.u8(static_cast<std::uint8_t>(outcome));
        if (!send_record(out, RecordType::result, answer.bytes))
            return 1;
    }
}
