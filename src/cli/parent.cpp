/*
 * Runs the parent's event loop. It starts a planner worker and a pool of converter workers, gives
 * each selected file to an idle converter, and prints report lines as results arrive. Each round
 * prints ready lines, dispatches, polls the workers' pipes and a signal descriptor, checks for
 * stalls and draws progress. The loop ends when the plan is complete and every entry is printed,
 * or on a fatal error. A signal or a closed standard output goes through end_by_signal, which
 * stops the workers, removes unreported files, still writes the manifest and ends the process.
 */
#include "cli/parent.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "cli/manifest.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "cli/worker_records.h"
#include "convert/convert_worker.h"
#include "core/output_names.h"
#include "plan/run_plan.h"

namespace {

int worker_count(const Options& options)
{
    if (options.jobs > 0)
        return options.jobs;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<int>(processors) : 1;
}

// Prefers a live converter with no entry, then starts the first empty slot. It returns null when
// that start fails or when every slot is busy.
Watched* idle_converter(Run& run)
{
    for (Watched& w : run.converters)
        if (w.process.pid > 0 && w.entry < 0)
            return &w;
    for (Watched& w : run.converters)
        if (w.process.pid <= 0) {
            ConvertSettings settings{run.options.input, run.options.output_dir, run.limits.before_read};
            w = Watched{};
            w.process = start_worker([settings](int in, int out) { return convert_worker(settings, in, out); }, true);
            return w.process.pid > 0 ? &w : nullptr;
        }
    return nullptr;
}

// Each converter here holds at most one entry, in w.entry. Returning while all are busy leaves the
// cursor on the waiting entry.
void dispatch(Run& run)
{
    for (; run.next_dispatch < run.entries.size(); ++run.next_dispatch) {
        Entry& e = run.entries[run.next_dispatch];
        if (!e.is_file || !e.selected)
            continue;
        Watched* w = idle_converter(run);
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
        request.file(e.file);
        drain_errors(*w);
        w->err.clear();   // what it wrote without dying is dropped
        w->entry = static_cast<long>(run.next_dispatch);
        w->last = Clock::now();
        w->progressed = true;
        e.dispatched = true;
        if (!send_record(w->process.to, RecordType::convert, request.bytes))
            end_converter(run, *w, kill_worker(w->process));
    }
}

// Stops a worker that has made no progress for too long, by the clock or by its processor time.
std::string stalled(const Run& run, Watched& w, Clock::time_point now)
{
    if (now - w.last >= std::chrono::seconds(run.limits.stall))
        return "no progress for " + std::to_string(run.limits.stall) + " seconds";
    const double cpu = processor_seconds(w.process.pid);
    if (w.progressed) {
        w.cpu_base = cpu;
        w.progressed = false;
    } else if (cpu >= 0 && cpu - w.cpu_base >= run.limits.spin) {
        return "no progress for " + std::to_string(run.limits.spin) + " seconds of processor time";
    }
    return {};
}

void check_progress(Run& run)
{
    // Often enough for limits counted in seconds; reading /proc on every record would cost more.
    const Clock::time_point now = Clock::now();
    // Checked at most every 200 ms.
    if (now - run.checked < std::chrono::milliseconds(200))
        return;
    run.checked = now;
    // The planner is watched only until the plan is complete.
    if (run.planner.process.pid > 0 && !run.plan_complete) {
        const std::string why = stalled(run, run.planner, now);
        if (!why.empty())
            planner_ended(run, kill_worker(run.planner.process), why);
    }
    for (Watched& w : run.converters)
        if (w.process.pid > 0 && w.entry >= 0) {
            const std::string why = stalled(run, w, now);
            if (!why.empty())
                end_converter(run, w, kill_worker(w.process), "the process made " + why);
        }
}

// The temporary output of each entry in progress is unlinked, and every slot is reset, so no pid
// or descriptor is left behind.
void stop_workers(Run& run)
{
    if (run.planner.process.pid > 0)
        kill_worker(run.planner.process);
    close_pipes(run.planner.process);
    for (Watched& w : run.converters) {
        if (w.process.pid > 0)
            kill_worker(w.process);
        if (w.entry >= 0)
            ::unlink(temporary_path(run, static_cast<std::size_t>(w.entry)).c_str());
        close_pipes(w.process);
        w = Watched{};
    }
}

// Files written ahead of a point where the run ended are removed, so the report lists exactly the
// files that are there. A file whose worker was stopped before its answer came may have been renamed
// already, so it goes too.
void remove_unreported(Run& run)
{
    // Starts at run.printed, so files already in the report stay.
    for (std::size_t i = run.printed; i < run.entries.size(); ++i) {
        Entry& e = run.entries[i];
        if (e.is_file && (e.outcome == Outcome::written || (e.dispatched && e.outcome == Outcome::pending))) {
            ::unlink(path_in(run.options.output_dir, e.file.output).c_str());
            e.outcome = Outcome::not_converted;
        }
    }
}

// True when the flush fails or the stream has an error, for example after the reader of a pipe has
// exited.
bool output_closed(const Run& run) { return std::fflush(run.out) != 0 || std::ferror(run.out); }

[[noreturn]] void end_by_signal(Run& run, int signal, bool say)
{
    // The earliest entry in progress is found before stop_workers resets the slots; in the other
    // order its name would be lost.
    long earliest = -1;
    for (const Watched& w : run.converters)
        if (w.entry >= 0 && (earliest < 0 || w.entry < earliest))
            earliest = w.entry;
    const std::string field = earliest >= 0 ? run.entries[static_cast<std::size_t>(earliest)].file.name : "";
    stop_workers(run);
    remove_unreported(run);
    // The usual shell status for death by a signal; die_by does not return.
    run.status = 128 + signal;
    if (say) {
        run.stopped = "Conversion of " + run.options.input + " stopped: interrupted by " +
                      signal_abbreviation(signal) + " (signal " + std::to_string(signal) + ")" +
                      (field.empty() ? "" : " while reading field " + field) + ".\n";
        std::fputs(run.stopped.c_str(), run.out);
        std::fflush(run.out);
    }
    erase_progress(run);
    write_manifest(run);
    die_by(signal);
}

// Builds one pollfd per open descriptor, with a parallel owners list whose null entry marks the
// signal descriptor. The 250 ms timeout lets stall checks and progress run while no worker writes;
// a timeout or a poll error simply returns.
void wait_for_work(Run& run, int signal_fd)
{
    std::vector<pollfd> fds;
    std::vector<Watched*> owners;
    const auto watch = [&](Watched& w) {
        if (w.process.from >= 0) {
            fds.push_back({w.process.from, POLLIN, 0});
            owners.push_back(&w);
        }
        if (w.process.err >= 0) {
            fds.push_back({w.process.err, POLLIN, 0});
            owners.push_back(&w);
        }
    };
    watch(run.planner);
    for (Watched& w : run.converters)
        watch(w);
    if (signal_fd >= 0) {
        fds.push_back({signal_fd, POLLIN, 0});
        owners.push_back(nullptr);
    }
    if (::poll(fds.data(), fds.size(), 250) <= 0)
        return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Watched* w = owners[i];
        if (!w) {
            if (const int signal = caught_signal(signal_fd))
                end_by_signal(run, signal, true);
            continue;
        }
        if (fds[i].fd == w->process.err) {
            drain_errors(*w);
            // The error pipe is closed only on a hangup with no data left, so the last error text
            // is read first.
            if (fds[i].revents & POLLHUP && !(fds[i].revents & POLLIN))
                ::close(w->process.err), w->process.err = -1;
            continue;
        }
        if (fds[i].fd != w->process.from)
            continue;   // the worker was ended while handling an earlier descriptor
        // Records already read are handled before a closed pipe leads to reaping, so a worker's
        // final answer is not lost.
        const bool open = read_into(w->process.from, w->stream);
        // A worker whose memory the libraries damaged may send anything: it is stopped, the parent goes on.
        const std::string garbled = "the process sent a record no worker sends";
        if (w == &run.planner) {
            try {
                handle_planner_records(run);
            } catch (const MalformedRecord&) {
                planner_ended(run, kill_worker(w->process), garbled);
                continue;
            }
            if (!open)
                planner_ended(run, reap_worker(w->process));
        } else {
            try {
                handle_converter_records(run, *w);
            } catch (const MalformedRecord&) {
                end_converter(run, *w, kill_worker(w->process), garbled);
                continue;
            }
            if (!open)
                end_converter(run, *w, reap_worker(w->process));
        }
    }
}

} // namespace

int run_parent(Run& run)
{
    const int signal_fd = catch_signals();
    std::error_code ignored;
    std::filesystem::create_directories(run.options.output_dir, ignored);
    // One slot per -j worker, or per online processor, at least 1.
    run.converters.resize(static_cast<std::size_t>(worker_count(run.options)));
    const std::string input = run.options.input;
    // The planner collects attributes only when a manifest will be written.
    const bool attributes = !run.options.manifest.empty();
    run.planner.process =
        start_worker([input, attributes](int, int out) { return plan_worker(input, attributes, out); }, false);
    run.planner.last = Clock::now();
    // Without a planner the plan counts as complete, so the loop ends once the existing entries
    // are printed and the stopped message is shown.
    if (run.planner.process.pid <= 0) {
        run.stopped = "Conversion of " + input + " stopped: no process could be started.\n";
        run.plan_complete = true;
    }
    start_progress(run);

    for (;;) {
        if (run.progress.shown && ::isatty(1))
            erase_progress(run);   // the report and the line share the terminal
        print_ready(run);
        if (output_closed(run))
            end_by_signal(run, SIGPIPE, false);
        if (run.fatal)
            break;
        dispatch(run);
        // The only normal exit: the plan is complete and every entry has been printed.
        if (run.plan_complete && run.printed == run.entries.size())
            break;
        wait_for_work(run, signal_fd);
        check_progress(run);
        show_progress(run);
    }

    if (const int signal = caught_signal(signal_fd))
        end_by_signal(run, signal, true);   // it came while the last entries were printed
    stop_workers(run);
    erase_progress(run);
    // A fatal end removes unprinted files. A stopped run prints its message and exits with 1. A
    // normal run exits with 1 only if the input was never opened.
    if (run.fatal) {
        remove_unreported(run);
    } else if (!run.stopped.empty()) {
        std::fputs(run.stopped.c_str(), run.out);
        run.status = 1;
    } else {
        if (!run.closing.empty())
            std::fputs(run.closing.c_str(), run.out);
        if (!run.options.quiet)
            std::fputs("\n", run.out);
        if (!run.opened)
            run.status = 1;
    }
    if (output_closed(run))
        end_by_signal(run, SIGPIPE, false);
    write_manifest(run);
    return run.status;
}
