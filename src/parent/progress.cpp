/*
 * Draws a one-line status on standard error. start_progress decides once whether the line is shown
 * and stamps the start time. Each show_progress call recounts the selected files from the run's
 * entries and redraws over the old line with a carriage return. erase_progress blanks the line.
 * The width stored in run.progress lets a shorter line cover the tail of a longer one, and lets
 * erasure clear exactly what was drawn.
 */
#include "parent/progress.h"

#include <unistd.h>

#include "core/format.h"

namespace {

// Decimal megabytes with one place: 2,500,000 bytes gives "2.5".
std::string megabytes(std::uint64_t bytes) { return format("%.1f", static_cast<double>(bytes) / 1e6); }

void write_err(const std::string& text)
{
    [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

} // namespace

void start_progress(Run& run)
{
    const ProgressChoice choice = run.record.options.progress;
    // In the automatic case the line is shown only when -q is absent and standard error is a
    // terminal.
    run.progress.shown = choice == ProgressChoice::on ||
                         (choice == ProgressChoice::automatic && !run.record.options.quiet && ::isatty(2));
    run.progress.started = Clock::now();
}

void show_progress(Run& run)
{
    ProgressLine& p = run.progress;
    const Clock::time_point now = Clock::now();
    // Redraws at most every 200 ms. drawn starts at the clock's epoch, so the first shown call
    // always draws.
    if (!p.shown || now - p.drawn < std::chrono::milliseconds(200))
        return;
    p.drawn = now;
    std::size_t files = 0, done = 0;
    std::uint64_t bytes = 0, bytes_done = 0;
    std::string current;
    for (const Entry& e : run.record.entries) {
        if (!e.is_file || !e.selected)
            continue;
        ++files;
        bytes += planned_bytes(e.file);
        if (e.outcome != Outcome::pending) {
            ++done;
            bytes_done += planned_bytes(e.file);
        } else {
            bytes_done += e.part_bytes_done;   // the parts of a file that several workers convert
            // The first pending file that has been dispatched names the line; finishing is used
            // only when there is none.
            if (e.dispatched && current.empty())
                current = e.file.output;
        }
    }
    const double seconds = std::chrono::duration<double>(now - p.started).count();
    // The rate is bytes done over seconds since start: 50,000,000 bytes after 10 s shows "50.0
    // MB/s".
    std::string line = format("%zu/%zu files, %s/%s MB, %s MB/s", done, files, megabytes(bytes_done).c_str(),
                              megabytes(bytes).c_str(), seconds > 0 ? megabytes(static_cast<std::uint64_t>(
                                                                          static_cast<double>(bytes_done) / seconds)).c_str()
                                                                    : "0.0");
    if (current.empty())
        current = p.finishing;
    if (!current.empty())
        line += ", " + current;
    if (line.size() > 150)
        line.resize(150);
    // Pads to the previous width: a 40-character line drawn after a 60-character one adds 20
    // spaces to cover the old tail.
    const std::size_t width = std::max(line.size(), p.width);
    p.width = line.size();
    write_err("\r" + line + std::string(width - line.size(), ' '));
}

void erase_progress(Run& run)
{
    ProgressLine& p = run.progress;
    if (!p.shown || p.width == 0)
        return;
    write_err("\r" + std::string(p.width, ' ') + "\r");
    p.width = 0;
}
