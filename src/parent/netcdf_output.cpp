/*
 * Writes the run's netCDF file in a forked worker and waits for it. netcdf_writer is the child's
 * body, sending write_netcdf's failure reason back on its output pipe. settle_netcdf_writer drains
 * both pipes while redrawing progress, then reaps the worker. On failure or a signal it deletes
 * the file and its temporary and empties run.netcdf_variables. write_netcdf_output is the path
 * used after conversion.
 */
#include "parent/netcdf_output.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "convert/netcdf_file.h"
#include "core/write_all.h"
#include "documents/references.h"
#include "parent/dispatch.h"
#include "parent/processes.h"
#include "parent/progress.h"
#include "parent/signals.h"

namespace {

// "2026-12-17T17:40:00Z hdfraw 1.0: converted INPUT", CF's history line.
std::string history_line(const std::string& input)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // Stays empty when gmtime_r fails, so the line then starts with the program name.
    char when[32] = "";
    if (gmtime_r(&now, &utc))
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    return std::string(when) + "hdfraw " + HDFRAW_VERSION + ": converted " + input;
}

// Everything the worker says on either pipe, until it closes both; a signal to the run on
// `signal_fd` ends the wait and is returned (0 when none came).
int drain(Run& run, WorkerProcess& worker, int signal_fd, std::string& reason, std::string& diagnostics)
{
    pollfd fds[3] = {{worker.from, POLLIN, 0}, {worker.err, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    std::string* into[2] = {&reason, &diagnostics};
    // The wait ends once both pipes have reached end of file or failed.
    int open = (worker.from >= 0) + (worker.err >= 0);
    while (open > 0) {
        show_progress(run);
        // The 250 ms timeout keeps the progress line moving while the worker is silent.
        const int ready = ::poll(fds, 3, 250);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            // Any other poll failure ends the wait as if no signal came; the caller then reaps the
            // worker.
            return 0;
        }
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN))
            if (const int signal = caught_signal(signal_fd))
                return signal;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                // poll skips a negative descriptor, so this slot is not watched again.
                fds[i].fd = -1;
                --open;
                continue;
            }
            // Past 64 KiB, output is still read but dropped, so the worker does not block on a
            // full pipe.
            if (into[i]->size() < 65536)
                into[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
    return 0;
}

} // namespace

int netcdf_writer(const std::string& text, const NetcdfSettings& settings, NetcdfFeed* feed, int out)
{
    const std::string why = write_netcdf(text, settings, feed);
    if (why.empty())
        return 0;
    write_all(out, why.data(), why.size());   // a parent that no longer listens needs no reason
    return 1;
}

NetcdfSettings netcdf_settings(const RunRecord& run)
{
    NetcdfSettings settings;
    settings.path = run.options.netcdf;
    settings.level = run.options.netcdf_level;
    settings.history = history_line(run.options.input);
    settings.jobs = worker_count(run.options);
    return settings;
}

int settle_netcdf_writer(Run& run, WorkerProcess& worker, std::string reason, std::string diagnostics, int signal_fd)
{
    RunRecord& record = run.record;
    const std::string path = record.options.netcdf;
    // A pid of zero or less means start_worker could not make the pipes or fork.
    if (worker.pid <= 0) {
        reason = "no process could be started";
    } else {
        run.progress.finishing = "writing " + path;
        const int signal = drain(run, worker, signal_fd, reason, diagnostics);
        run.progress.finishing.clear();
        erase_progress(run);
        if (signal) {
            // Interrupted: the writer (and with it its compressors) goes, and so does its file.
            kill_worker(worker);
            close_pipes(worker);
            record.netcdf_variables.clear();
            ::unlink(netcdf_temporary(path).c_str());
            ::unlink(path.c_str());
            return signal;
        }
        const int status = reap_worker(worker);
        close_pipes(worker);
        // Death by a signal overrides what the writer said. A nonzero exit counts only when the
        // writer gave no reason, since that reason is the more specific one.
        if (WIFSIGNALED(status) || (reason.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)))
            reason = "the netCDF writer ended: " + death_description(status);
    }
    if (reason.empty())
        return 0;
    record.netcdf_variables.clear();
    // A writer that died leaves its temporary behind; a file of an earlier run must not stand for this one.
    ::unlink(netcdf_temporary(path).c_str());
    ::unlink(path.c_str());
    std::fflush(record.out);
    std::fprintf(record.err, "hdfraw: %s: %s: no netCDF file written\n", path.c_str(), reason.c_str());
    std::fflush(record.err);
    // A nonzero status set earlier in the run is kept.
    if (record.status == 0)
        record.status = 1;
    // A failed write returns 0, so the run goes on to its other outputs; only a signal is
    // returned.
    return 0;
}

int write_netcdf_output(Run& run, int signal_fd)
{
    RunRecord& record = run.record;
    // Cleared first, so any early return leaves remove_netcdf_dats nothing to remove.
    record.netcdf_variables.clear();
    if (record.options.netcdf.empty() || record.fatal || !record.stopped.empty())
        return 0;
    const NetcdfSettings settings = netcdf_settings(record);
    // Fills netcdf_variables with each entry's variable as the text is built.
    const std::string text = netcdf_dataset_text(record, record.netcdf_variables);
    WorkerProcess worker =
        start_worker([&text, &settings](int, int out) { return netcdf_writer(text, settings, nullptr, out); }, false);
    return settle_netcdf_writer(run, worker, {}, {}, signal_fd);
}
