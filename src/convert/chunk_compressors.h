// Compressor processes: tasks numbered by the caller, done by forked processes, their results taken back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// What a compressor made of one task: its bytes and their checksum, or why it failed.
struct CompressedPart {
    bool ok = false;
    std::uint32_t adler = 0;
    std::string bytes;   // the compressed bytes; why it failed when not ok
};

/// Runs `work(task)` for the tasks 0 .. tasks-1 (in that order of start) in up to `processes` forked
/// processes, and `take(task, part)` in this process as each comes back, in the order they are done.
/// Stops at the first failed task, the first failed `take` (its text) or a compressor that dies, and
/// returns why; "" when all are done. The processes call no library that is not thread- and fork-safe
/// and end with this call, or with this process.
std::string run_compressors(int processes, std::size_t tasks, const std::function<CompressedPart(std::size_t)>& work,
                            const std::function<std::string(std::size_t, CompressedPart&)>& take);

/// Where the tasks come from when they are not all ready at the start.
struct TaskSupply {
    std::function<long()> next;           // the next ready task to start; -1 when none is ready now
    int fd = -1;                          // readable when more may have become ready; -1: none will
    std::function<std::string()> arrived; // called when `fd` is readable; why the tasks cannot go on, or ""
};

/// As above, the tasks started in the order `supply` makes them ready; waits on `supply.fd` while
/// none is. Returns when every task is back, or why not.
std::string run_compressors(int processes, std::size_t tasks, TaskSupply& supply,
                            const std::function<CompressedPart(std::size_t)>& work,
                            const std::function<std::string(std::size_t, CompressedPart&)>& take);
