// The helpers that every export pass shares: list splitting, number-type names, output file names,
// the field report and the slice-by-slice writer, plus the run state the passes report into.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <hdf.h>

#include "driver/watch.h"

/// A condition that ends the whole run at once with status 1 after printing `message`.
struct FatalError {
    std::string message;
};

/// The names of the swath and grid fields written so far, as a ","-terminated list of entries.
struct WrittenFields {
    std::string text;                          // "name,name,..." in export order, duplicates kept
    std::unordered_set<std::string> entries;   // the same names, for look-ups that do not grow with the list
};

/// Appends `name` and "," to the list.
void append_written_field(WrittenFields& list, const std::string& name);

/// True when `name` equals a whole entry of the list. Once the list holds anything, its last entry is
/// the empty text after the final ",", so an empty name is then listed too; an empty list has no entry.
bool is_written_field(const WrittenFields& list, const std::string& name);

/// Runs `close` when the scope ends, on every path (library handles: detach, close, end).
template <typename Close>
struct ScopeExit {
    Close close;
    ~ScopeExit() { close(); }
};
template <typename Close>
ScopeExit(Close) -> ScopeExit<Close>;


/// Splits `text` at every character of `separators`; empty tokens vanish.
std::vector<std::string> split_list(std::string_view text, std::string_view separators = ",");

/// Short name of an HDF number type ("int16"), "" for unnamed codes, "unknown" outside 1..43.
const char* number_type_name(int32 number_type);
/// Long description of an HDF number type ("signed 16-bit integer"), same rules as the short name.
const char* number_type_description(int32 number_type);

/// Turns every blank, slash and backslash of `name` into "_", in place.
void blanks_to_underscores(std::string& name);
/// `stem` + ".dat", passed through blanks_to_underscores.
std::string output_file_name(std::string stem);

/// Prints the field report: one entry per name; `sizes` holds at least as many entries as `names`.
void print_field_report(std::FILE* out, int32 number_type, const std::string& file_name,
                        const std::vector<std::string>& names, const std::vector<int32>& sizes);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

/// Creates (or truncates) the output file in the current directory; throws FatalError
/// ("open output file %s failed.\n") when it cannot be created.
OutputFile create_output_file(const std::string& file_name);

/// Reads the hyperslab (start, edge; stride 1) into `buffer`; false when the read failed.
using ReadCall = std::function<bool(int32* start, int32* edge, void* buffer)>;
/// Writes `bytes` bytes at byte `offset` of the output file; false when fewer were written.
using WriteCall = std::function<bool(std::uint64_t offset, const void* data, std::size_t bytes)>;

enum class SliceResult { written, no_memory, read_failed, write_failed };

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

/// The read buffer, reused for every block of every field of a run; it only grows.
struct BlockBuffer {
    std::unique_ptr<unsigned char, FreeDeleter> data;
    std::size_t size = 0;
};

/// About this many bytes are read per call: small enough to stay in cache, large enough that
/// the libraries' per-call cost vanishes.
constexpr std::uint64_t default_block_budget = 1 << 20;

/// The decompressed chunks the library may keep for one field: enough to hold a band of chunks
/// along the first dimension of typical products, well under the process's memory aim of 64 MiB.
constexpr std::uint64_t default_cache_budget = 48 << 20;

/// How a field is cut into reads.
struct BlockLayout {
    std::uint64_t budget = default_block_budget;        // bytes per read, unless one chunk is larger
    std::vector<int32> chunks;                           // chunk or tile lengths per dimension; empty if none
    std::uint64_t cache_budget = default_cache_budget;  // bytes of chunks the library may cache
    std::function<void(int32 chunks)> size_cache = {};  // sets the library's chunk cache; chunked data only
};

struct BlockPlan {
    std::vector<int32> block;   // the edge of every read (the last ones along a dimension may be shorter)
    int32 cache_chunks = 1;     // chunks the library's cache must hold so that each is decompressed once
};

/// How to read a field of `dims` (all > 0) and `element_size` bytes: whole consecutive slices of the
/// first dimension as far as the budget goes, a slice split along the following dimensions when it is
/// larger. For chunked data, when a band of chunks along the first dimension fits the cache budget,
/// the same blocks (never straddling a band) with a cache of one band; otherwise chunk-aligned blocks
/// of whole chunks with a cache of one block's chunks.
BlockPlan plan_blocks(const std::vector<int32>& dims, std::uint64_t element_size, const BlockLayout& layout);

/// Reads the field block by block (plan_blocks; for chunked data the plan's cache size goes to
/// layout.size_cache before the first read) and hands each contiguous run of the block to `write` at
/// its offset; the bytes written are the field's values with the last index varying fastest. Nothing
/// is read when the field is empty. `no_memory` when no buffer can be had, also for a number type
/// without size and a non-empty slice of the first dimension.
SliceResult write_field_slices(int32 number_type, const std::vector<int32>& dims, const ReadCall& read,
                               const WriteCall& write, const BlockLayout& layout, BlockBuffer& buffer);

/// What a pass hands over for the values of one field.
struct FieldValues {
    const std::string& file_name;
    int32 number_type;
    const std::vector<int32>& dims;      // rank = dims.size()
    ReadCall read;
    std::string read_failed_message;     // printed when a read fails
    const char* no_memory_message;       // the pass's allocation-failure message
    BlockLayout layout = {};
};

/// What a run carries from pass to pass.
struct RunState {
    std::FILE* out = stdout;       // every report line and message goes here
    WrittenFields written;         // filled by the swath and grid passes, read by the SDS pass
    bool field_failed = false;     // a field could not be read or written: the run ends with status 1
    BlockBuffer buffer;            // the read buffer of every field
    ProgressChannel progress;      // tells a watching parent which file is being written
    void (*before_read)(const std::string& file_name) = nullptr;   // a test seam; null in production
};

/// Flushes the report so far and tells the watching parent that `file_name` is about to be created
/// for `field`: should the libraries crash from here on, the parent removes that file.
void announce_field(RunState& run, const std::string& file_name, const std::string& field);

/// Tells the watching parent that the announced file is complete or gone.
void field_finished(RunState& run);

/// Writes the field's values into `file` and closes it. Throws FatalError when no slice buffer can be
/// had; a failed read or write prints its message, removes the file and marks the run failed.
void write_output_file(RunState& run, OutputFile file, const FieldValues& field);
