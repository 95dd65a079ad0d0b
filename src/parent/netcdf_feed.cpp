/*
 * Runs the netCDF writer while files are still being converted. start_early_netcdf forks it once,
 * with the dataset text built as if every pending selected file succeeds. feed_early_netcdf then
 * sends each completed entry's index as a line over a nonblocking pipe, keeping in unsent whatever
 * the pipe refuses. finish_netcdf_output commits only when the final text and variable map match
 * the planned ones; otherwise it discards the writer and writes the file afresh.
 */
#include "parent/netcdf_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "documents/references.h"
#include "parent/netcdf_output.h"

namespace {

// Only these outcomes are ever told to the writer; a failed entry changes the dataset instead.
bool complete(const Entry& e) { return e.outcome == Outcome::written || e.outcome == Outcome::referenced; }

// Writes what the pipe takes now, or all of it with `wait`; false when the writer is gone.
bool send_lines(EarlyNetcdf& early, bool wait)
{
    while (!early.unsent.empty()) {
        const ssize_t n = ::write(early.process.to, early.unsent.data(), early.unsent.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && wait) {
            ::fcntl(early.process.to, F_SETFL, 0);
            continue;
        }
        // EAGAIN without wait leaves the rest in unsent for a later call and still counts as
        // success.
        if (n <= 0)
            return errno == EAGAIN;
        early.unsent.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

// What the writer wrote on its two pipes, as far as they hold it now.
void take_said(EarlyNetcdf& early)
{
    const auto take = [](int& fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            if (n == 0) {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                return;
            }
            // Past 64 KiB, reads continue but are dropped, so the writer's pipes keep draining.
            if (into.size() < 65536)
                into.append(buffer, static_cast<std::size_t>(n));
        }
    };
    take(early.process.from, early.reason);
    take(early.process.err, early.diagnostics);
}

} // namespace

void start_early_netcdf(Run& run)
{
    EarlyNetcdf& early = run.netcdf;
    const RunRecord& record = run.record;
    if (early.tried || run.limits.netcdf_after_run || record.options.netcdf.empty() || !record.plan_complete || record.fatal || !record.stopped.empty())
        return;
    early.tried = true;
    // The dataset as it will be when every selected file is written: a file that failed already changes it.
    RunRecord planned = record;
    for (Entry& e : planned.entries) {
        if (!e.is_file || !e.selected || complete(e))
            continue;
        // A selected file that already failed would change the planned dataset, so the writer is
        // left to run after the conversion; tried stays set.
        if (e.outcome != Outcome::pending)
            return;
        e.outcome = e.file.in_place.referenced ? Outcome::referenced : Outcome::written;
    }
    early.text = netcdf_dataset_text(planned, early.variables);
    const NetcdfSettings settings = netcdf_settings(record);
    early.process = start_worker(
        [&early, &settings](int in, int out) {
            NetcdfFeed feed{in, &early.variables};
            return netcdf_writer(early.text, settings, &feed, out);
        },
        true);
    if (early.process.pid <= 0) {
        close_pipes(early.process);
        return;   // written after the run, which says so if no process can be started then either
    }
    ::fcntl(early.process.to, F_SETFL, O_NONBLOCK);
    ::fcntl(early.process.from, F_SETFL, O_NONBLOCK);
    early.told.assign(record.entries.size(), false);
    feed_early_netcdf(run);
}

void feed_early_netcdf(Run& run)
{
    EarlyNetcdf& early = run.netcdf;
    if (early.process.pid <= 0)
        return;
    const std::vector<Entry>& entries = run.record.entries;
    // told_from advances only across a leading run of entries that can no longer complete. With
    // entries 0 and 1 done and 2 pending, it stops at 2, and later calls start there.
    for (std::size_t i = early.told_from; i < entries.size() && i < early.told.size(); ++i) {
        const Entry& e = entries[i];
        if (!early.told[i] && complete(e) && early.variables.count(i)) {
            early.unsent += std::to_string(i) + "\n";
            early.told[i] = true;
        }
        if (i == early.told_from && (!e.is_file || !e.selected || e.outcome != Outcome::pending))
            ++early.told_from;
    }
    send_lines(early, false);
    take_said(early);
}

void discard_early_netcdf(Run& run)
{
    EarlyNetcdf& early = run.netcdf;
    if (early.process.pid <= 0)
        return;
    kill_worker(early.process);
    close_pipes(early.process);
    ::unlink(netcdf_temporary(run.record.options.netcdf).c_str());
}

int finish_netcdf_output(Run& run, int signal_fd)
{
    EarlyNetcdf& early = run.netcdf;
    RunRecord& record = run.record;
    if (early.process.pid > 0 && !record.fatal && record.stopped.empty()) {
        // The writer defined the dataset as planned: it stands only when the run made exactly that.
        std::map<std::size_t, std::string> variables;
        // Recomputed from the actual outcomes: any difference from the plan, such as a file that
        // failed, discards the early writer.
        if (netcdf_dataset_text(record, variables) == early.text && variables == early.variables) {
            feed_early_netcdf(run);
            // commit tells the writer that every variable has been sent; the send below blocks
            // until the whole line is out.
            early.unsent += "commit\n";
            send_lines(early, true);
            take_said(early);
            record.netcdf_variables = variables;
            return settle_netcdf_writer(run, early.process, early.reason, early.diagnostics, signal_fd);
        }
    }
    discard_early_netcdf(run);
    return write_netcdf_output(run, signal_fd);
}
