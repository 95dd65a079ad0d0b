/*
 * Hands selected, pending, undispatched file entries to converter worker processes in entry order.
 * Each entry goes out as a convert record holding its index and the planned file stripped of
 * report data. A worker with an empty queue is preferred, then an unstarted slot is started.
 * Failing both, a file of up to 256 KiB may wait behind other small files on the least-loaded
 * worker. run.next_dispatch is the cursor shared with requeue_waiting, which gives back a worker's
 * waiting files so they are sent again.
 */
#include "cli/dispatch.h"

#include <unistd.h>

#include <algorithm>

#include "cli/worker_records.h"
#include "convert/convert_worker.h"

namespace {

// Files up to this size are queued behind other such files; a larger one waits for an idle worker.
constexpr std::uint64_t small_file = 256 << 10;
// The most entries one worker may hold, counting the one it is converting.
constexpr std::size_t queue_depth = 16;

bool small(const Run& run, long index) { return planned_bytes(run.entries[static_cast<std::size_t>(index)].file) <= small_file; }

// What a converter needs of a planned file: not its report, its names or its attributes.
PlannedFile conversion_only(PlannedFile file)
{
    file.report.clear();
    file.attributes.clear();
    file.dim_names.clear();
    file.report_sizes.clear();
    return file;
}

// Returns null, so dispatch waits, when a fresh start fails or when a large file finds no idle
// worker. A small file only joins a queue whose entries are all small, so nothing waits behind a
// large conversion.
Watched* converter_for(Run& run, const Entry& e)
{
    for (Watched& w : run.converters)
        if (w.process.pid > 0 && w.queue.empty())
            return &w;
    for (Watched& w : run.converters)
        if (w.process.pid <= 0)
            return start_converter(run, w) ? &w : nullptr;
    if (planned_bytes(e.file) > small_file)
        return nullptr;
    Watched* shortest = nullptr;
    for (Watched& w : run.converters) {
        const bool takes = w.process.pid > 0 && w.queue.size() < queue_depth &&
                           std::all_of(w.queue.begin(), w.queue.end(), [&run](long i) { return small(run, i); });
        if (takes && (!shortest || w.queue.size() < shortest->queue.size()))
            shortest = &w;
    }
    return shortest;
}

} // namespace

bool start_converter(Run& run, Watched& w)
{
    ConvertSettings settings{run.options.input, run.options.output_dir, run.limits.before_read};
    // The slot is reset first, so no queue or error text from an earlier process carries over.
    w = Watched{};
    w.process = start_worker([settings](int in, int out) { return convert_worker(settings, in, out); }, true);
    return w.process.pid > 0;
}

int worker_count(const Options& options)
{
    if (options.jobs > 0)
        return options.jobs;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<int>(processors) : 1;
}

void dispatch(Run& run)
{
    for (; run.next_dispatch < run.entries.size(); ++run.next_dispatch) {
        Entry& e = run.entries[run.next_dispatch];
        if (!e.is_file || !e.selected || e.dispatched || e.outcome != Outcome::pending)
            continue;
        Watched* w = converter_for(run, e);
        // If no worker is alive, none could be started: the entry is marked crashed and the loop
        // goes on, so every later entry gets the same outcome. Otherwise the cursor stays on this
        // entry for the next call.
        if (!w) {
            if (std::none_of(run.converters.begin(), run.converters.end(),
                             [](const Watched& c) { return c.process.pid > 0; })) {
                e.outcome = Outcome::crashed;
                e.failure = "no process could be started";
                continue;
            }
            return;
        }
        RecordWriter request;
        request.i32(static_cast<std::int32_t>(run.next_dispatch));
        request.file(conversion_only(e.file));
        // Only an idle worker has its clock and progress flag reset; a file queued behind another
        // must not restart the current file's stall timer.
        if (w->queue.empty()) {
            drain_errors(*w);
            w->err.clear();   // what it wrote without dying is dropped
            w->last = Clock::now();
            w->progressed = true;
        }
        w->queue.push_back(static_cast<long>(run.next_dispatch));
        e.dispatched = true;
        if (!send_record(w->process.to, RecordType::convert, request.bytes))
            end_converter(run, *w, kill_worker(w->process));
    }
}

// Index 0 is the file the worker is converting, which stays. For the others the dispatched flag is
// cleared and the cursor moves back to the lowest: queue {7,9,12} with next_dispatch 20 leaves
// queue {7} and next_dispatch 9.
void requeue_waiting(Run& run, Watched& w)
{
    for (std::size_t i = 1; i < w.queue.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>(w.queue[i]);
        run.entries[index].dispatched = false;
        run.next_dispatch = std::min(run.next_dispatch, index);
    }
    if (!w.queue.empty())
        w.queue.resize(1);
}
