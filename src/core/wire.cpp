/*
 * Serialises the records that the parent and its workers exchange. RecordWriter appends fields to
 * a payload, and RecordReader reads them back in the same order, throwing MalformedRecord on
 * anything short or inconsistent. append_record and send_record frame a payload as a four-byte
 * length (payload plus type byte), the type byte, then the payload. RecordStream rebuilds such
 * frames from the chunks that read_into pulls off a pipe. Integers are copied in the machine's own
 * byte order, which both ends of a pipe share.
 */
#include "core/wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/write_all.h"

// Copies the integer's bytes as they lie in memory; RecordReader::i32 copies them back the same
// way.
void RecordWriter::i32(std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Length-prefixed (four bytes of size, then the raw bytes), so a text may hold any byte, NUL
// included.
void RecordWriter::text(const std::string& s)
{
    i32(static_cast<std::int32_t>(s.size()));
    bytes += s;
}

void RecordWriter::ints(const std::vector<int32>& v)
{
    i32(static_cast<std::int32_t>(v.size()));
    for (int32 x : v)
        i32(x);
}

// A count, then each text with its own length; RecordReader::texts relies on each taking at least
// four bytes.
void RecordWriter::texts(const std::vector<std::string>& v)
{
    i32(static_cast<std::int32_t>(v.size()));
    for (const std::string& s : v)
        text(s);
}

void RecordWriter::doubles(const std::vector<double>& v)
{
    // The doubles travel as one text of their raw bytes: three values make a 24-byte text, and an
    // empty vector an empty text.
    text(v.empty() ? std::string() : std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double)));
}

std::vector<double> RecordReader::doubles()
{
    const std::string raw = text();
    // A length that is not a whole number of doubles cannot come from RecordWriter::doubles.
    if (raw.size() % sizeof(double) != 0)
        throw MalformedRecord("bad numbers");
    std::vector<double> v(raw.size() / sizeof(double));
    if (!v.empty())
        std::memcpy(v.data(), raw.data(), raw.size());
    return v;
}

void RecordWriter::file(const PlannedFile& f)
{
    // The order here must match RecordReader::file field for field; changing one side alone
    // misreads every later field.
    u8(static_cast<std::uint8_t>(f.kind));
    i32(f.container_index);
    text(f.container);
    text(f.name);
    i32(f.sds_index);
    text(f.output);
    i32(f.number_type);
    ints(f.dims);
    texts(f.dim_names);
    ints(f.report_sizes);
    ints(f.chunks);
    u8(f.inquiry_failed ? 1 : 0);
    u8(f.through_sds ? 1 : 0);
    text(f.report);
    text(f.attributes);
    text(f.attribute_types);
    texts(f.groups);
    doubles(f.geolocation);
    texts(f.sources);
    i32(f.interlace);
    text(f.level);
    u8(static_cast<std::uint8_t>(f.scale_rule));
    text(f.scale_source);
    // The in-place fields follow only when the flag is set, so the record of a file not referenced
    // in place is shorter.
    u8(f.in_place.referenced ? 1 : 0);
    if (f.in_place.referenced) {
        u8(f.in_place.zlib ? 1 : 0);
        text(f.in_place.dtype);
        ints(f.in_place.chunks);
        ints(f.in_place.blocks);
        text(f.in_place.fill_chunk);
    }
}

std::uint8_t RecordReader::u8()
{
    // Each read checks the remaining bytes first and throws rather than reading past the payload.
    if (at + 1 > bytes.size())
        throw MalformedRecord("short record");
    return static_cast<std::uint8_t>(bytes[at++]);
}

std::int32_t RecordReader::i32()
{
    std::int32_t v = 0;
    if (at + sizeof v > bytes.size())
        throw MalformedRecord("short record");
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

std::string RecordReader::text()
{
    const std::int32_t size = i32();
    // A negative size, or one running past the payload's end, cannot have been written by
    // RecordWriter::text.
    if (size < 0 || at + static_cast<std::size_t>(size) > bytes.size())
        throw MalformedRecord("bad text length");
    std::string s = bytes.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    return s;
}

std::vector<int32> RecordReader::ints()
{
    const std::int32_t count = i32();
    // Each int takes four bytes, so a count above the remaining bytes divided by four is refused
    // before the vector is allocated; a corrupt count cannot ask for a huge allocation.
    if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - at) / 4)
        throw MalformedRecord("bad count");
    std::vector<int32> v(static_cast<std::size_t>(count));
    for (int32& x : v)
        x = i32();
    return v;
}

std::vector<std::string> RecordReader::texts()
{
    const std::int32_t count = i32();
    // Each text takes at least its four-byte length, so the same bound holds here.
    if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - at) / 4)
        throw MalformedRecord("bad count");
    std::vector<std::string> v(static_cast<std::size_t>(count));
    for (std::string& s : v)
        s = text();
    return v;
}

PlannedFile RecordReader::file()
{
    PlannedFile f;
    f.kind = static_cast<FileKind>(u8());
    f.container_index = i32();
    f.container = text();
    f.name = text();
    f.sds_index = i32();
    f.output = text();
    f.number_type = i32();
    f.dims = ints();
    f.dim_names = texts();
    f.report_sizes = ints();
    f.chunks = ints();
    f.inquiry_failed = u8() != 0;
    f.through_sds = u8() != 0;
    f.report = text();
    f.attributes = text();
    f.attribute_types = text();
    f.groups = texts();
    f.geolocation = doubles();
    f.sources = texts();
    f.interlace = i32();
    f.level = text();
    f.scale_rule = static_cast<ScaleConvention>(u8());
    f.scale_source = text();
    f.in_place.referenced = u8() != 0;
    if (f.in_place.referenced) {
        f.in_place.zlib = u8() != 0;
        f.in_place.dtype = text();
        f.in_place.chunks = ints();
        f.in_place.blocks = ints();
        f.in_place.fill_chunk = text();
    }
    return f;
}

void append_record(std::string& out, RecordType type, const std::string& payload)
{
    // The length counts the type byte as well: a two-byte payload gives length 3 and a seven-byte
    // record. It is never 0, which RecordStream::next rejects.
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
    char head[sizeof length + 1];
    std::memcpy(head, &length, sizeof length);
    head[sizeof length] = static_cast<char>(type);
    out.append(head, sizeof head);
    out += payload;
}

bool send_record(int fd, RecordType type, const std::string& payload)
{
    std::string record;
    // Header and payload go out as one buffer through write_all, which retries short and
    // interrupted writes.
    record.reserve(sizeof(std::uint32_t) + 1 + payload.size());
    append_record(record, type, payload);
    return write_all(fd, record.data(), record.size());
}

void RecordStream::feed(const char* data, std::size_t size)
{
    // Bytes already handed out are dropped only here, once per read, rather than after every
    // record.
    pending.erase(0, taken);
    taken = 0;
    pending.append(data, size);
}

bool RecordStream::next(RecordType& type, std::string& payload)
{
    std::uint32_t length = 0;
    const std::size_t left = pending.size() - taken;
    // Fewer than four bytes: even the length is incomplete, so the caller must wait for more.
    if (left < sizeof length)
        return false;
    std::memcpy(&length, pending.data() + taken, sizeof length);
    // A zero length (not even a type byte) or one above max_record_bytes cannot come from
    // append_record; throwing keeps the stream from waiting forever on a bogus length.
    if (length == 0 || length > max_record_bytes)
        throw MalformedRecord("bad record length");
    // Only a complete record is taken; a partial one stays in pending until the next feed
    // completes it.
    if (left < sizeof length + length)
        return false;
    type = static_cast<RecordType>(pending[taken + sizeof length]);
    payload.assign(pending, taken + sizeof length + 1, length - 1);
    // Advancing taken instead of erasing keeps each call cheap; feed compacts the buffer later.
    taken += sizeof length + length;
    return true;
}

bool read_into(int fd, RecordStream& stream)
{
    char data[65536];
    // One successful read feeds the stream and returns, and the caller then drains it with next().
    for (;;) {
        const ssize_t n = ::read(fd, data, sizeof data);
        if (n > 0) {
            stream.feed(data, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 is the end of the pipe and gives false; EAGAIN on a non-blocking descriptor means
        // nothing to read yet and gives true.
        return n < 0 && errno == EAGAIN;
    }
}
