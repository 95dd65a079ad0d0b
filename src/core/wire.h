// The records that the parent and its worker processes exchange through pipes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/planned_file.h"

/// Record types. Planner to parent: text, file, inquiring, container, globals, member, end, fatal, alive.
/// Parent to converter: convert, convert_pair. Converter to parent: alive, result.
enum class RecordType : std::uint8_t {
    text = 'T',       // container (i32), heading (u8), text: report lines between files
    file = 'F',       // a PlannedFile
    inquiring = 'I',  // the field the planner is inquiring now ("" between fields)
    container = 'C',  // JSON object describing the next swath or grid, in report order
    globals = 'G',    // JSON object of the file attributes
    member = 'M',     // name, JSON value: a member of the manifest's top level (annotations, objects not exported)
    end = 'E',        // status (i32), closing message: the plan is complete
    fatal = 'X',      // message: the planner gave up (out of memory)
    alive = 'A',      // a library call returned
    convert = 'V',    // index (u32), PlannedFile: convert this file
    convert_pair = 'W',   // convention (u8), rows (dim, first, count: i32; dim -1: all), then index (u32) and
                          // PlannedFile twice: a swath's latitude and longitude file, computed together
    result = 'R',     // index (u32), outcome (u8): what became of it
};

/// Builds one record's payload.
struct RecordWriter {
    std::string bytes;
    void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void i32(std::int32_t v);
    void text(const std::string& s);
    void ints(const std::vector<int32>& v);
    void texts(const std::vector<std::string>& v);
    void doubles(const std::vector<double>& v);
    void file(const PlannedFile& f);
};

/// Thrown by RecordReader on a payload that is shorter or other than its writer made.
struct MalformedRecord : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Reads one record's payload in the order it was written.
struct RecordReader {
    const std::string& bytes;
    std::size_t at = 0;
    std::uint8_t u8();
    std::int32_t i32();
    std::string text();
    std::vector<int32> ints();
    std::vector<std::string> texts();
    std::vector<double> doubles();
    PlannedFile file();
};

/// Appends one record (type and payload) to `out`, framed as send_record frames it.
void append_record(std::string& out, RecordType type, const std::string& payload = {});

/// Sends one record (type and payload) on `fd`; false when the other side is gone.
bool send_record(int fd, RecordType type, const std::string& payload = {});

/// No record is longer: a plan's file record holds a report of at most a few thousand dimensions.
constexpr std::uint32_t max_record_bytes = 64u << 20;

/// Collects records from the bytes a pipe delivers.
struct RecordStream {
    std::size_t taken = 0;   // bytes of `pending` already handed out: a read of many records is not moved up once per record
    std::string pending;
    /// Appends what was read.
    void feed(const char* data, std::size_t size);
    /// Takes the next complete record into `type` and `payload`; false when none is complete yet.
    /// Throws MalformedRecord on a length no writer makes.
    bool next(RecordType& type, std::string& payload);
};

/// Reads what `fd` has into `stream`; false at the end of the pipe (or an error other than EINTR/EAGAIN).
bool read_into(int fd, RecordStream& stream);
