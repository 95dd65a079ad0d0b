#include "parent/parent.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/output_names.h"
#include "documents/html_page.h"
#include "documents/manifest.h"
#include "documents/references.h"
#include "documents/vrt.h"
#include "parent/netcdf_dats.h"
#include "parent/netcdf_feed.h"
#include "documents/report.h"
#include "parent/dispatch.h"
#include "parent/entry_files.h"
#include "parent/held_report.h"
#include "parent/input_problem.h"
#include "parent/output_directory.h"
#include "parent/progress.h"
#include "parent/signals.h"
#include "parent/worker_errors.h"
#include "parent/worker_records.h"
#include "plan/run_plan.h"

namespace {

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
    if (now - run.checked < std::chrono::milliseconds(200))
        return;
    run.checked = now;
    if (run.planner.process.pid > 0 && !run.record.plan_complete) {
        const std::string why = stalled(run, run.planner, now);
        if (!why.empty())
            planner_ended(run, kill_worker(run.planner.process), why);
    }
    for (Watched& w : run.converters)
        if (w.process.pid > 0 && !w.queue.empty()) {
            const std::string why = stalled(run, w, now);
            if (!why.empty())
                end_converter(run, w, kill_worker(w.process), "the process made " + why);
        }
}

void stop_workers(Run& run)
{
    // All are told first, then waited for: each one's exit (its memory handed back) runs beside the others'.
    send_kill(run.planner.process);
    for (Watched& w : run.converters)
        send_kill(w.process);
    if (run.planner.process.pid > 0)
        kill_worker(run.planner.process);
    close_pipes(run.planner.process);
    for (Watched& w : run.converters) {
        if (w.process.pid > 0)
            kill_worker(w.process);
        for (long entry : w.queue)
            remove_outputs(run, static_cast<std::size_t>(entry), false);
        close_pipes(w.process);
        clear_watched(w);
    }
    // A file cut into parts has its temporary file from its first part until its last is in.
    for (std::size_t i = 0; i < run.record.entries.size(); ++i)
        if (run.record.entries[i].outcome == Outcome::pending && run.record.entries[i].parts_sent > 0)
            ::unlink(temporary_path(run, i).c_str());
}

// Files written ahead of a point where the run ended are removed, so the report lists exactly the
// files that are there. A file whose worker was stopped before its answer came may have been renamed
// already, so it goes too.
void remove_unreported(Run& run)
{
    for (std::size_t i = run.record.printed; i < run.record.entries.size(); ++i) {
        Entry& e = run.record.entries[i];
        if (e.is_file && (e.outcome == Outcome::written || e.outcome == Outcome::referenced ||
                          (e.dispatched && e.outcome == Outcome::pending))) {
            remove_outputs(run, i, true);
            e.outcome = Outcome::not_converted;
        }
    }
}

bool output_closed(const Run& run) { return std::fflush(run.record.out) != 0 || std::ferror(run.record.out); }

[[noreturn]] void end_by_signal(Run& run, int signal, bool say)
{
    long earliest = -1;
    for (const Watched& w : run.converters)
        if (!w.queue.empty() && (earliest < 0 || w.queue.front() < earliest))
            earliest = w.queue.front();
    const std::string field = earliest >= 0 ? run.record.entries[static_cast<std::size_t>(earliest)].file.name : "";
    stop_workers(run);
    remove_unreported(run);
    run.record.status = 128 + signal;
    if (say) {
        run.record.stopped = "Conversion of " + run.record.options.input + " stopped: interrupted by " +
                      signal_abbreviation(signal) + " (signal " + std::to_string(signal) + ")" +
                      (field.empty() ? "" : " while reading field " + field) + ".\n";
        std::fputs(run.record.stopped.c_str(), run.record.out);
        std::fflush(run.record.out);
    }
    discard_early_netcdf(run);
    if (run.held)
        run.held->release();   // no netCDF file: the report as without --no-dat
    erase_progress(run);
    write_manifest(run.record);
    write_references(run.record);
    die_by(signal);
}

void wait_for_work(Run& run, int signal_fd)
{
    std::vector<pollfd> fds;
    std::vector<Watched*> owners;
    const auto watch = [&](Watched& w) {
        if (w.process.from >= 0) {
            fds.push_back({w.process.from, POLLIN, 0});
            owners.push_back(&w);
        }
        // A converter's standard error is read once it has ended (end_converter): what it holds then is
        // what it wrote while on its last file.
        if (w.process.err >= 0 && &w == &run.planner) {
            fds.push_back({w.process.err, POLLIN, 0});
            owners.push_back(&w);
        }
    };
    watch(run.planner);
    for (Watched& w : run.converters) {
        watch(w);
        // Requests its pipe could not take yet go out once it has room.
        if (!w.requests.empty() && w.process.to >= 0) {
            fds.push_back({w.process.to, POLLOUT, 0});
            owners.push_back(&w);
        }
    }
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
            if (fds[i].revents & POLLHUP && !(fds[i].revents & POLLIN))
                ::close(w->process.err), w->process.err = -1;
            continue;
        }
        if (fds[i].fd != w->process.from)
            continue;   // room for requests (dispatch sends them), or a worker ended while handling an earlier descriptor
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
    HeldReport held(run.record);
    run.held = &held;
    // A directory that cannot be made shows when the first file cannot be created in it.
    run.record.directory_problem = create_output_directory(run.record.options.output_dir);
    run.converters.resize(static_cast<std::size_t>(worker_count(run.record.options)));
    const std::string input = run.record.options.input;
    PlanChoices choices;
    // The quick-looks, the page, the references and the VRTs need the attributes too (fill, valid range, scale, units).
    choices.attributes = !run.record.options.manifest.empty() || run.record.options.html ||
                         !run.record.options.references.empty() || run.record.options.vrt ||
                         !run.record.options.netcdf.empty();
    choices.in_place = run.record.options.virtual_refs;
    choices.geolocation = run.record.options.geolocation;
    choices.all = run.record.options.all;
    choices.vrt = run.record.options.vrt;
    choices.grid_layouts = !run.record.options.references.empty() || !run.record.options.netcdf.empty();
    choices.manifest = !run.record.options.manifest.empty();
    choices.scan_rows = run.record.options.scan_rows;
    choices.scale_convention = run.record.options.scale_convention;
    choices.eos_calls_only = run.limits.eos_calls_only;
    run.planner.process =
        start_worker([input, choices](int, int out) { return plan_worker(input, choices, out); }, false);
    run.planner.last = Clock::now();
    if (run.planner.process.pid <= 0) {
        run.record.stopped = "Conversion of " + input + " stopped: no process could be started.\n";
        run.record.plan_complete = true;
    } else {
        // Converters open the file while the planner does; opening can cost as much as converting, and
        // one started when the first files are planned is ready only when most of a granule is written.
        const int early = converters_at_start(static_cast<int>(run.converters.size()));
        for (int i = 0; i < early; ++i)
            if (!start_converter(run, run.converters[static_cast<std::size_t>(i)]))
                break;
    }
    start_progress(run);

    for (;;) {
        if (run.progress.shown && ::isatty(1))
            erase_progress(run);   // the report and the line share the terminal
        print_ready(run.record);
        write_printed_vrts(run.record);
        if (output_closed(run))
            end_by_signal(run, SIGPIPE, false);
        if (run.record.fatal)
            break;
        dispatch(run);
        start_early_netcdf(run);
        feed_early_netcdf(run);
        if (run.record.plan_complete && run.record.printed == run.record.entries.size())
            break;
        wait_for_work(run, signal_fd);
        check_progress(run);
        show_progress(run);
    }

    if (const int signal = caught_signal(signal_fd))
        end_by_signal(run, signal, true);   // it came while the last entries were printed
    stop_workers(run);
    erase_progress(run);
    if (run.record.fatal) {
        remove_unreported(run);
    } else if (!run.record.stopped.empty()) {
        std::fputs(run.record.stopped.c_str(), run.record.out);
        run.record.status = 1;
    } else {
        run.record.closing = closing_message(run.record);   // the page and the manifest say the same
        if (!run.record.closing.empty())
            std::fputs(run.record.closing.c_str(), run.record.out);
        if (!run.record.options.quiet)
            std::fputs("\n", run.record.out);
        if (!run.record.opened) {
            run.record.status = 1;
            // The report says what failed; the reason goes to standard error, after it.
            std::fflush(run.record.out);
            std::fprintf(run.record.err, "hdfraw: %s: %s\n", input.c_str(), input_problem(input).c_str());
            std::fflush(run.record.err);
        }
    }
    if (output_closed(run))
        end_by_signal(run, SIGPIPE, false);
    if (const int signal = finish_netcdf_output(run, signal_fd))
        end_by_signal(run, signal, true);
    remove_netcdf_dats(run.record);
    held.release();
    if (run.record.options.no_dat && output_closed(run))
        end_by_signal(run, SIGPIPE, false);
    write_html_page(run.record);
    write_vrts(run.record);
    write_manifest(run.record);
    write_references(run.record);
    run.held = nullptr;
    return run.record.status;
}
