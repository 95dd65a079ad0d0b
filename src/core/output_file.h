// An output file written under a temporary name and renamed over its final name once complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// A file being written; its bytes are buffered so that consecutive runs reach the disk in large writes.
struct OutputFile {
    int fd = -1;
    std::string temporary;    // path it is written under
    std::string final_name;   // path it gets when complete
    std::vector<char> pending;
    std::uint64_t pending_at = 0;   // file offset of pending[0]
    bool failed = false;
    int error = 0;            // why it could not be created or renamed (errno), 0 otherwise
    /// Sees every run of values written, at its offset (a quick-look gathers them); may be empty.
    std::function<void(std::uint64_t offset, const void* data, std::size_t bytes)> observe;
    bool discard = false;     // the values are only observed, never written (a file referenced in place)
    ~OutputFile();
};

/// Creates the temporary file for `final_name`, after removing whatever stands under the temporary
/// name (a file of a killed run, a planted link): never through a link, never over an existing file.
/// False when it cannot be created. A `final_name` that could never be taken shows when the file is
/// finished (name_refused), or through name_refused after another failure.
bool create_output_file(OutputFile& file, const std::string& temporary, const std::string& final_name);

/// Whether `final_name` could never be taken: a directory stands there, or the name is longer than
/// its directory allows. A failure of a file whose name is refused is told as the name's.
bool name_refused(const std::string& final_name);

/// Why `final_name` could never be taken, as an errno value (EISDIR, ENAMETOOLONG); 0 when it could.
int refusal_error(const std::string& final_name);

/// Writes `bytes` at `offset`; false when the write failed (a full disk, a file-size limit).
bool write_output(OutputFile& file, std::uint64_t offset, const void* data, std::size_t bytes);

/// Creates the temporary file for `final_name` as create_output_file does, and closes it: the parts
/// of the file are written into it by several workers. False (errno telling why) when it cannot be
/// created or when `final_name` could never be taken.
bool create_shared_output(const std::string& temporary, const std::string& final_name);

/// Opens a temporary file made by create_shared_output to write a part of it (never through a link).
bool open_output_part(OutputFile& file, const std::string& temporary);

/// Flushes and closes a part's file; false when a write, the flush or the close failed.
bool close_output_part(OutputFile& file);

/// Renames a file whose parts are all written over its final name; false when that fails.
bool rename_shared_output(const std::string& temporary, const std::string& final_name);

enum class Finished { done, write_failed, name_refused };

/// Flushes, closes and renames the file over its final name. When a write, the flush or the close
/// fails (write_failed) or the rename does (name_refused), nothing is left.
Finished finish_output_file(OutputFile& file);

/// Writes `text` as the whole file `final_name` through `temporary`, as every output file is written;
/// false (and nothing left, errno telling why) when that fails.
bool write_whole_file(const std::string& temporary, const std::string& final_name, const std::string& text);

/// Closes and removes the temporary file, and a file of an earlier run under the final name: after a
/// failure no file of that name may pass for this run's values.
void discard_output_file(OutputFile& file);
