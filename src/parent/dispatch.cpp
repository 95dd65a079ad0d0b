#include "parent/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "convert/convert_worker.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/pair_parts.h"
#include "core/swath_dimension_maps.h"
#include "parent/entry_files.h"
#include "parent/worker_records.h"

namespace {

// Files up to this size are queued behind other such files; a larger one waits for an idle worker.
constexpr std::uint64_t small_file = 256 << 10;
constexpr std::size_t queue_depth = 128;
constexpr std::uint64_t worth_a_worker = 1 << 20;

bool small(const Run& run, long index) { return planned_bytes(run.record.entries[static_cast<std::size_t>(index)].file) <= small_file; }

// What a converter needs of a planned file: not its report or its names, and its attributes only
// for a quick-look (its fill, valid range and scale).
PlannedFile conversion_only(PlannedFile file, bool quicklook)
{
    file.report.clear();
    file.attribute_types.clear();
    file.groups.clear();
    if (!quicklook)
        file.attributes.clear();
    file.dim_names.clear();
    file.report_sizes.clear();
    file.in_place.blocks.clear();
    file.in_place.fill_chunk.clear();
    return file;
}

std::uint64_t queued_bytes(const Run& run, const Watched& w)
{
    std::uint64_t bytes = 0;
    for (long i : w.queue)
        bytes += planned_bytes(run.record.entries[static_cast<std::size_t>(i)].file);
    return bytes;
}

Watched* converter_for(Run& run, const Entry& e)
{
    for (Watched& w : run.converters)
        if (w.process.pid > 0 && w.queue.empty())
            return &w;
    // A part waits for an idle worker, and nothing waits behind one: a worker holds one part at a time.
    const bool small_one = e.parts.empty() && planned_bytes(e.file) <= small_file;
    Watched* shortest = nullptr;
    for (Watched& w : run.converters) {
        const bool takes = small_one && w.process.pid > 0 && w.part < 0 && w.queue.size() < queue_depth &&
                           std::all_of(w.queue.begin(), w.queue.end(), [&run](long i) { return small(run, i); });
        if (takes && (!shortest || w.queue.size() < shortest->queue.size()))
            shortest = &w;
    }
    // Another worker opens the file again, which costs as much as converting many small files: it is
    // started only when the work waiting is worth it.
    std::uint64_t waiting = 0;
    bool live = false;
    for (const Watched& w : run.converters) {
        waiting += queued_bytes(run, w);
        live = live || w.process.pid > 0;
    }
    if (small_one && live && waiting < worth_a_worker)
        return shortest;   // none: the file waits for a worker's queue to shorten
    for (Watched& w : run.converters)
        if (w.process.pid <= 0)
            return start_converter(run, w) ? &w : nullptr;
    return shortest;
}

// Queues `request` for entries `indexes` (one, or a pair converted together) to `w`: the requests of
// one round go out in one write (see send_requests).
void send_work(Run& run, Watched& w, std::initializer_list<std::size_t> indexes, RecordType type,
               const RecordWriter& request)
{
    if (w.queue.empty()) {
        w.last = Clock::now();
        w.progressed = true;
    }
    for (std::size_t index : indexes) {
        w.queue.push_back(static_cast<long>(index));
        run.record.entries[index].dispatched = true;
    }
    if (indexes.size() == 2)
        w.pairs.insert(static_cast<long>(*indexes.begin()));
    append_record(w.requests, type, request.bytes);
}

// Writes what each worker's request pipe takes of its queued requests, the rest when it has read
// (the parent never waits on a worker that may hang); a worker that cannot take them is stopped.
void send_requests(Run& run)
{
    for (Watched& w : run.converters) {
        if (w.requests.empty() || w.process.pid <= 0)
            continue;
        std::size_t sent = 0;
        ssize_t n = 0;
        while (sent < w.requests.size() &&
               ((n = ::write(w.process.to, w.requests.data() + sent, w.requests.size() - sent)) > 0 || errno == EINTR))
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        w.requests.erase(0, sent);
        if (w.requests.empty() || errno == EAGAIN)
            continue;
        w.requests.clear();
        // It died while files were queued: the results it sent before still count, and only the file it
        // was on is its crash.
        const int status = kill_worker(w.process);
        while (w.process.from >= 0 && read_into(w.process.from, w.stream)) {
        }
        try {
            handle_converter_records(run, w);
        } catch (const MalformedRecord&) {
        }
        end_converter(run, w, status);
    }
}

RecordWriter request_for(const Run& run, std::size_t index, const PlannedFile& file, const FilePart& part)
{
    RecordWriter request;
    request.i32(static_cast<std::int32_t>(index));
    request.i32(part.dim);
    request.i32(part.first);
    request.i32(part.count);
    request.file(conversion_only(file, run.record.options.html));
    return request;
}

// A large file is cut into parts when several workers convert; the parent creates its temporary file.
void decide_parts(Run& run, std::size_t index)
{
    Entry& e = run.record.entries[index];
    e.split_decided = true;
    // A quick-look sees the whole file's values in one worker: files are not cut into parts for it.
    e.parts = run.record.options.html || e.file.in_place.referenced ? std::vector<FilePart>{}
                               : split_file(e.file, static_cast<int>(run.converters.size()), run.limits.split_bytes);
    if (!e.parts.empty() &&
        !create_shared_output(temporary_path(run, index), path_in(run.record.options.output_dir, e.file.output))) {
        e.error = errno;
        e.parts.clear();
        e.outcome = Outcome::open_failed;
    }
}

bool none_alive(const Run& run)
{
    return std::none_of(run.converters.begin(), run.converters.end(), [](const Watched& c) { return c.process.pid > 0; });
}

constexpr long partner_not_planned = -2;

// A pair large enough is cut into ranges of whole scans, each computed by one worker into both files,
// which the parent creates; a pair whose files cannot be created so goes to one worker as it is, to
// fail there as it would. Not with quick-looks: a quick-look sees the whole file in one worker.
void cut_pair(Run& run, std::size_t index, std::size_t partner)
{
    Entry& lat = run.record.entries[index];
    Entry& lon = run.record.entries[partner];
    if (run.record.options.html || !lat.parts.empty())
        return;
    std::vector<FilePart> rows =
        split_geolocation_pair(lat.file, static_cast<int>(run.converters.size()), run.limits.pair_split_pixels);
    if (rows.empty())
        return;
    const auto create = [&run](std::size_t i) {
        return create_shared_output(temporary_path(run, i),
                                    path_in(run.record.options.output_dir, run.record.entries[i].file.output));
    };
    if (!create(index))
        return;
    if (!create(partner)) {
        ::unlink(temporary_path(run, index).c_str());
        return;
    }
    lat.parts = rows;
    lon.parts = std::move(rows);
}

// The longitude file planned right after a swath's latitude file, computed with it by one worker (or
// its rows by several); -1 when there is none to send with it (not selected, or already dealt with).
long geolocation_partner(Run& run, std::size_t index)
{
    const std::vector<Entry>& entries = run.record.entries;
    const Entry& e = entries[index];
    const PlannedFile& lat = e.file;
    SwathGeolocation g;
    if (lat.kind != FileKind::geolocation || !unpack_swath_geolocation(lat.geolocation, g) || !g.latitude)
        return -1;
    if (!e.parts.empty()) {
        // Cut into rows: the rows left go on while either file may still be written.
        const bool wanted = e.outcome == Outcome::pending || entries[index + 1].outcome == Outcome::pending;
        return wanted && e.parts_sent < e.parts.size() ? static_cast<long>(index + 1) : -1;
    }
    if (index + 1 >= entries.size())
        return run.record.plan_complete ? -1 : partner_not_planned;
    const Entry& next = entries[index + 1];
    const PlannedFile& lon = next.file;
    SwathGeolocation h;
    if (!next.is_file || lon.kind != FileKind::geolocation || !unpack_swath_geolocation(lon.geolocation, h) ||
        h.latitude || lon.container_index != lat.container_index || lon.sources != lat.sources ||
        lon.dims != lat.dims || lon.number_type != lat.number_type)
        return -1;
    if (!next.split_decided)
        decide_parts(run, index + 1);
    if (!next.selected || next.outcome != Outcome::pending || next.dispatched || !next.parts.empty())
        return -1;
    if (!e.dispatched)
        cut_pair(run, index, index + 1);
    return static_cast<long>(index + 1);
}

// Sends the latitude file `index` and its longitude file `partner` to one worker, or each range of
// rows of a cut pair to a worker of its own; false when a worker could not take them now (what is
// left goes out on a later call).
bool send_pair(Run& run, std::size_t index, std::size_t partner)
{
    Entry& e = run.record.entries[index];
    Entry& p = run.record.entries[partner];
    const bool cut = !e.parts.empty();
    do {
        Watched* w = converter_for(run, e);
        if (!w) {
            if (none_alive(run))
                for (std::size_t i : {index, partner}) {
                    Entry& f = run.record.entries[i];
                    if (f.outcome != Outcome::pending)
                        continue;
                    if (cut)
                        remove_outputs(run, i, true);
                    f.outcome = Outcome::crashed;
                    f.failure = "no process could be started";
                }
            return none_alive(run);
        }
        const int part = cut ? static_cast<int>(e.parts_sent++) : -1;
        if (cut)
            ++p.parts_sent;
        const FilePart rows = cut ? e.parts[static_cast<std::size_t>(part)] : FilePart{};
        w->part = part;
        RecordWriter request;
        request.i32(rows.dim);
        request.i32(rows.first);
        request.i32(rows.count);
        for (std::size_t i : {index, partner}) {
            request.i32(static_cast<std::int32_t>(i));
            request.file(conversion_only(run.record.entries[i].file, run.record.options.html));
        }
        send_work(run, *w, {index, partner}, RecordType::convert_pair, request);
    } while (cut && e.parts_sent < e.parts.size());
    return true;
}

// A geolocation pair is the longest work of a granule: it goes out as soon as it is planned, ahead
// of the files planned before it, so that it runs while they are converted.
void send_pairs_first(Run& run)
{
    if (!run.record.options.geolocation)
        return;
    // A pair sent again after a worker stopped goes out in order, with the rest.
    for (run.pairs_from = std::max(run.pairs_from, run.next_dispatch); run.pairs_from < run.record.entries.size();
         ++run.pairs_from) {
        const std::size_t index = run.pairs_from;
        Entry& e = run.record.entries[index];
        if (!e.is_file || !e.selected || e.file.kind != FileKind::geolocation ||
            (e.parts.empty() && (e.outcome != Outcome::pending || e.dispatched)))
            continue;
        if (!e.split_decided)
            decide_parts(run, index);
        const long partner = geolocation_partner(run, index);
        if (partner == partner_not_planned)
            return;
        if (partner < 0 || (e.parts.empty() && e.outcome != Outcome::pending))
            continue;
        const bool idle = std::any_of(run.converters.begin(), run.converters.end(),
                                      [](const Watched& w) { return w.process.pid <= 0 || w.queue.empty(); });
        if (!idle || !send_pair(run, index, static_cast<std::size_t>(partner)))
            return;
    }
}

} // namespace

bool start_converter(Run& run, Watched& w)
{
    ConvertSettings settings{run.record.options.input, run.record.options.output_dir, run.limits.before_read};
    settings.quicklooks = run.record.options.html;
    settings.library_inflate = run.limits.library_inflate;
    clear_watched(w);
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

int converters_at_start(int workers)
{
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long half = processors > 1 ? processors / 2 : 1;
    return static_cast<int>(std::max(1L, std::min<long>(workers, half)));
}

namespace {

void dispatch_planned(Run& run)
{
    // Files a stopped worker had waiting go out again, first.
    run.next_dispatch = std::min(run.next_dispatch, run.redispatch_from);
    run.redispatch_from = static_cast<std::size_t>(-1);
    send_pairs_first(run);
    for (; run.next_dispatch < run.record.entries.size(); ++run.next_dispatch) {
        const std::size_t index = run.next_dispatch;
        Entry& e = run.record.entries[index];
        // A pair cut into rows goes on while either of its files may still be written.
        const bool cut_pair = e.file.kind == FileKind::geolocation && !e.parts.empty();
        if (!e.is_file || !e.selected || (!cut_pair && e.outcome != Outcome::pending))
            continue;
        if (!e.split_decided)
            decide_parts(run, index);
        if (!cut_pair && (e.outcome != Outcome::pending || (e.parts.empty() && e.dispatched)))
            continue;
        const long partner = geolocation_partner(run, index);
        if (partner == partner_not_planned)
            return;   // it comes next: the pair goes out together
        if (partner >= 0) {
            if (!send_pair(run, index, static_cast<std::size_t>(partner)))
                return;
            continue;
        }
        if (cut_pair)
            continue;   // the longitude file of a cut pair, or a cut pair with nothing left to send
        while (e.outcome == Outcome::pending && (e.parts.empty() ? !e.dispatched : e.parts_sent < e.parts.size())) {
            Watched* w = converter_for(run, e);
            if (!w) {
                if (none_alive(run)) {
                    e.outcome = Outcome::crashed;
                    e.failure = "no process could be started";
                    break;
                }
                return;
            }
            const int part = e.parts.empty() ? -1 : static_cast<int>(e.parts_sent++);
            w->part = part;
            const FilePart range = part < 0 ? FilePart{} : e.parts[static_cast<std::size_t>(part)];
            send_work(run, *w, {index}, RecordType::convert, request_for(run, index, e.file, range));
        }
    }
}

} // namespace

void dispatch(Run& run)
{
    dispatch_planned(run);
    send_requests(run);
}
