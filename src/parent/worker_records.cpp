#include "parent/worker_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "core/huge_pages.h"
#include "core/json.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "documents/report.h"
#include "parent/entry_files.h"
#include "parent/worker_errors.h"

namespace {

constexpr std::size_t shown_error_bytes = 200;

// The first line of what the worker wrote, short and printable.
std::string first_error_line(const std::string& err)
{
    std::string line = err.substr(0, err.find('\n'));
    if (line.size() > shown_error_bytes)
        line.resize(shown_error_bytes);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// The file fails: neither its partial bytes nor an earlier run's file may pass for its values.
void fail_file(Run& run, std::size_t index, Outcome outcome, const std::string& how = {})
{
    Entry& e = run.record.entries[index];
    remove_outputs(run, index, true);
    e.outcome = outcome;
    e.failure = how;
}

// One part of a file that several workers convert is done; the first part that fails fails the
// file, and the file is renamed once every part is in.
void part_done(Run& run, std::size_t index, int part, Outcome outcome, const std::string& how = {})
{
    Entry& e = run.record.entries[index];
    ++e.parts_done;
    if (part >= 0 && static_cast<std::size_t>(part) < e.parts.size())
        e.part_bytes_done += part_bytes(e.file, e.parts[static_cast<std::size_t>(part)]);
    if (e.outcome != Outcome::pending)
        return;
    if (outcome != Outcome::written) {
        fail_file(run, index, outcome, how);
    } else if (e.parts_done == e.parts.size()) {
        const std::string temporary = temporary_path(run, index);
        e.outcome = rename_shared_output(temporary, path_in(run.record.options.output_dir, e.file.output))
                        ? Outcome::written
                        : Outcome::open_failed;
        if (e.outcome != Outcome::written) {
            e.error = errno;
            ::unlink(temporary.c_str());
        }
    }
}

// The files a worker had been sent after the one it was on go out again, to another.
void requeue_waiting(Run& run, Watched& w)
{
    const bool pair = !w.queue.empty() && w.pairs.count(w.queue.front());
    const std::size_t on = pair ? 2 : 1;
    for (std::size_t i = on; i < w.queue.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>(w.queue[i]);
        run.record.entries[index].dispatched = false;
        run.redispatch_from = std::min(run.redispatch_from, index);
    }
    if (w.queue.size() > on)
        w.queue.resize(on);
}

void mark_crashed(Run& run, Watched& w, const std::string& how)
{
    if (w.queue.empty())
        return;
    // The files sent after the one (or the pair) it was on were never started: another worker takes them.
    const bool pair = w.pairs.count(w.queue.front()) > 0;
    requeue_waiting(run, w);
    const std::size_t index = static_cast<std::size_t>(w.queue.front());
    if (w.part >= 0)
        part_done(run, index, w.part, Outcome::crashed, how);
    else
        fail_file(run, index, Outcome::crashed, how);
    // A pair's two files were computed together: the crash is both files'.
    if (pair && w.queue.size() > 1) {
        const std::size_t partner = static_cast<std::size_t>(w.queue[1]);
        if (w.part >= 0)
            part_done(run, partner, w.part, Outcome::crashed, how);
        else
            fail_file(run, partner, Outcome::crashed, how);
    }
    w.queue.clear();
    w.pairs.clear();
    w.part = -1;
}

void add_entry(Run& run, Entry entry)
{
    if (entry.is_file)
        entry.selected = selected(run.record, entry.file);
    std::vector<Entry>& entries = run.record.entries;
    if (entries.size() == entries.capacity()) {
        // A plan of thousands of files grows the list by megabytes: its new room is touched in one
        // call, not in a fault per page as the entries are moved into it.
        std::vector<Entry> room;
        room.reserve(std::max<std::size_t>(64, 2 * entries.size()));
        populate_pages(room.data(), room.capacity() * sizeof(Entry));
        std::move(entries.begin(), entries.end(), std::back_inserter(room));
        entries.swap(room);
    }
    entries.push_back(std::move(entry));
}

} // namespace

void end_converter(Run& run, Watched& w, int wait_status, const std::string& how)
{
    drain_errors(w);
    const std::string said = first_error_line(w.err);
    std::string description = how.empty() ? death_description(wait_status) : how;
    if (how.empty() && !said.empty())
        description += ": " + said;
    mark_crashed(run, w, description);
    close_pipes(w.process);
    clear_watched(w);
}

void handle_converter_records(Run& run, Watched& w)
{
    RecordType type;
    std::string payload;
    while (w.stream.next(type, payload)) {
        w.last = Clock::now();
        w.progressed = true;
        if (type != RecordType::result)
            continue;
        RecordReader reader{payload};
        const std::size_t index = static_cast<std::size_t>(reader.i32());
        const Outcome outcome = static_cast<Outcome>(reader.u8());
        const std::string nan_values = reader.text();
        const std::string quicklook = reader.text();
        const int error = reader.i32();
        switch (outcome) {
        case Outcome::written: case Outcome::open_failed: case Outcome::no_memory:
        case Outcome::read_failed: case Outcome::write_failed: case Outcome::referenced: break;
        default: throw MalformedRecord("unknown outcome");
        }
        if (!w.queue.empty() && static_cast<long>(index) == w.queue.front()) {
            if (w.part >= 0)
                part_done(run, index, w.part, outcome);
            else
                run.record.entries[index].outcome = outcome;
            // The rows of a cut geolocation pair count their values apart.
            const std::uint64_t nans = std::strtoull(nan_values.c_str(), nullptr, 10);
            run.record.entries[index].nan_values = w.part >= 0 ? run.record.entries[index].nan_values + nans : nans;
            run.record.entries[index].quicklook = quicklook;
            if (outcome == Outcome::open_failed)
                run.record.entries[index].error = error;
            // The second file of a pair is now the one it is on, the same rows of it.
            if (w.pairs.erase(w.queue.front()) == 0)
                w.part = -1;
            w.queue.pop_front();
        }
    }
}

void handle_planner_records(Run& run)
{
    Watched& w = run.planner;
    RecordType type;
    std::string payload;
    while (w.stream.next(type, payload)) {
        w.last = Clock::now();
        w.progressed = true;
        RecordReader reader{payload};
        Entry entry;
        switch (type) {
        case RecordType::text:
            entry.container = reader.i32();
            entry.heading = reader.u8() != 0;
            entry.text = reader.text();
            add_entry(run, std::move(entry));
            break;
        case RecordType::file:
            entry.is_file = true;
            entry.file = reader.file();
            entry.container = entry.file.container_index;
            w.field.clear();
            add_entry(run, std::move(entry));
            break;
        case RecordType::inquiring: w.field = reader.text(); break;
        case RecordType::container:
            run.record.containers_json += (run.record.containers_json.empty() ? "" : ",") + reader.text();
            break;
        case RecordType::globals:
            run.record.globals_json = reader.text();
            break;
        case RecordType::member: {
            const std::string name = reader.text();
            run.record.manifest_members.push_back(json_member(name, reader.text()));
            break;
        }
        case RecordType::end:
            run.record.opened = reader.i32() != 0;
            run.record.closing = reader.text();
            run.record.nothing_found = reader.u8() != 0;
            run.record.plan_complete = true;
            break;
        case RecordType::fatal:
            run.record.stopped = reader.text();
            run.record.plan_complete = true;
            break;
        default: break;
        }
    }
}

void planner_ended(Run& run, int wait_status, const std::string& how)
{
    if (!run.record.plan_complete) {
        drain_errors(run.planner);
        const std::string said = first_error_line(run.planner.err);
        std::string why = how.empty() ? death_description(wait_status) : how;
        if (how.empty() && !said.empty())
            why += ": " + said;
        if (!run.planner.field.empty())
            why += " while reading field " + run.planner.field;
        run.record.stopped = "Conversion of " + run.record.options.input + " stopped: " + why + ".\n";
        run.record.plan_complete = true;
    }
    close_pipes(run.planner.process);
    run.planner.process = WorkerProcess{};
}
