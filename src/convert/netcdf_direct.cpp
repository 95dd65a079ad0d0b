#include "convert/netcdf_direct.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "convert/chunk_codec.h"
#include "convert/chunk_compressors.h"
#include "core/hdf5_library.h"

namespace {

// One chunk to store: where it goes and the pieces it is compressed in.
struct Chunk {
    std::size_t variable = 0;
    const std::string* key = nullptr;
    const std::string* reference = nullptr;
    std::vector<hsize_t> offset;
    std::size_t bytes = 0;   // of the whole chunk, uncompressed
    std::size_t pieces = 1, received = 0;
    std::vector<std::string> parts;
    std::vector<std::uint32_t> adlers;
    std::vector<std::size_t> lengths;
};

// One compressor's task: bytes [begin, end) of a chunk's shuffled values, or all of them.
struct Task {
    std::size_t chunk = 0, piece = 0, begin = 0, end = 0;
};

// HDF5 handles, closed on every path, the datasets before the file.
struct Hdf5File {
    const Hdf5Library& h5;
    hid_t file = -1;
    std::vector<hid_t> datasets;
    ~Hdf5File()
    {
        for (const hid_t d : datasets)
            if (d >= 0)
                h5.dclose(d);
        if (file >= 0)
            h5.fclose(file);
    }
};

std::vector<std::size_t> stored_chunk(const ChunkLayout& layout)
{
    std::vector<std::size_t> out;
    for (std::size_t d = 0; d < layout.shape.size(); ++d)
        out.push_back(std::max<std::size_t>(1, std::min(layout.chunks[d], layout.shape[d])));
    return out;
}

std::size_t element_size(const ChunkLayout& layout) { return static_cast<std::size_t>(std::atoi(layout.dtype.c_str() + 2)); }

// The dataset libnetcdf made for `name`: under another name when a dimension of another shape has it.
std::string open_dataset(const Hdf5Library& h5, Hdf5File& out, const DirectVariable& v)
{
    const std::string hidden = "_nc4_non_coord_" + v.name;
    const std::string name = h5.lexists(out.file, hidden.c_str(), H5P_DEFAULT) > 0 ? hidden : v.name;
    const hid_t dataset = h5.dopen(out.file, name.c_str(), H5P_DEFAULT);
    out.datasets.push_back(dataset);
    if (dataset < 0)
        return v.name + ": its dataset cannot be opened";
    const hid_t plist = h5.dget_create_plist(dataset);
    if (plist < 0)
        return v.name + ": its dataset's layout cannot be read";
    const std::vector<std::size_t> chunk = stored_chunk(*v.layout);
    std::vector<hsize_t> dims(chunk.size() + 1, 0);
    bool same = h5.pget_chunk(plist, static_cast<int>(chunk.size()), dims.data()) == static_cast<int>(chunk.size()) &&
                std::equal(chunk.begin(), chunk.end(), dims.begin()) && h5.pget_nfilters(plist) == 2;
    // Filter mask 0 tells HDF5 that every filter of the pipeline was applied: it must be these two.
    for (unsigned i = 0; same && i < 2; ++i) {
        unsigned flags = 0, config = 0;
        std::size_t values = 8;
        unsigned cd[8] = {};
        char filter_name[64] = "";
        const H5Z_filter_t id = h5.pget_filter(plist, i, &flags, &values, cd, sizeof filter_name, filter_name, &config);
        same = id == (i == 0 ? H5Z_FILTER_SHUFFLE : H5Z_FILTER_DEFLATE);
    }
    h5.pclose(plist);
    return same ? std::string{} : v.name + ": its dataset is not chunked and filtered as defined";
}

// The chunks of every variable, each cut in pieces when it alone would keep one compressor busy long
// after the others are done.
std::string plan_chunks(const std::vector<DirectVariable>& variables, int processes, std::vector<Chunk>& chunks, std::vector<Task>& tasks)
{
    std::size_t total = 0;
    for (std::size_t v = 0; v < variables.size(); ++v) {
        const ChunkLayout& layout = *variables[v].layout;
        const std::vector<std::size_t> stored = stored_chunk(layout);
        std::size_t bytes = element_size(layout);
        for (const std::size_t n : stored)
            bytes *= n;
        for (const auto& [key, reference] : *variables[v].chunks) {
            Chunk c;
            c.variable = v;
            c.key = &key;
            c.reference = &reference;
            c.bytes = bytes;
            const char* p = key.c_str();
            for (std::size_t d = 0; d < layout.shape.size(); ++d) {
                char* end = nullptr;
                const std::size_t start = static_cast<std::size_t>(std::strtoull(p, &end, 10)) * layout.chunks[d];
                p = *end == '.' ? end + 1 : end;
                if (start >= layout.shape[d])
                    return variables[v].name + ": chunk " + key + " lies outside the array";
                c.offset.push_back(start);
            }
            total += bytes;
            chunks.push_back(std::move(c));
        }
    }
    const std::size_t mib = std::size_t{1} << 20;
    const std::size_t piece = processes > 1 ? std::min(64 * mib, std::max(mib, total / (2 * static_cast<std::size_t>(processes)))) : 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Chunk& c = chunks[i];
        c.pieces = piece > 0 && c.bytes > piece ? (c.bytes + piece - 1) / piece : 1;
        for (std::size_t k = 0; k < c.pieces; ++k)
            tasks.push_back(Task{i, k, c.bytes * k / c.pieces, c.bytes * (k + 1) / c.pieces});
        c.parts.resize(c.pieces);
        c.adlers.resize(c.pieces);
        c.lengths.resize(c.pieces);
    }
    // The largest first: the last to finish is then a small one.
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.end - a.begin > b.end - b.begin; });
    return {};
}

// Which tasks may go out: those of the variables whose values are complete, the largest first.
struct Readiness {
    std::set<std::size_t> ready;                        // positions in the tasks, which are sorted largest first
    std::vector<std::vector<std::size_t>> of_variable;  // each variable's tasks
    std::vector<bool> complete;
    std::size_t incomplete = 0;
    bool committed = false;
    std::string line;                                   // the feed's line read so far
    void make_ready(std::size_t v)
    {
        if (v >= complete.size() || complete[v])
            return;
        complete[v] = true;
        --incomplete;
        ready.insert(of_variable[v].begin(), of_variable[v].end());
    }
};

// Reads what the feed has said; false at its end. Why the writing cannot go on goes to `why`.
bool read_feed(DirectFeed& feed, Readiness& r, const std::vector<DirectVariable>& variables, std::string& why)
{
    char bytes[4096];
    const ssize_t n = ::read(feed.fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        if (!r.committed)
            why = n < 0 ? std::string("reading what is complete: ") + std::strerror(errno)
                        : "the run ended before the netCDF file's values were complete";
        return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n') {
            r.line += bytes[i];
            continue;
        }
        if (r.line == "commit")
            r.committed = true;
        else
            for (const std::size_t v : feed.complete(r.line))
                r.make_ready(v);
        r.line.clear();
    }
    // Told to finish with values missing: they would never come.
    if (r.committed && r.incomplete > 0)
        for (std::size_t v = 0; v < r.complete.size(); ++v)
            if (!r.complete[v]) {
                why = variables[v].name + ": its values never came";
                return false;
            }
    return true;
}

} // namespace

std::string write_direct_chunks(const std::string& path, const std::vector<DirectVariable>& variables, int level, int processes,
                                const std::map<std::string, std::string>& templates, DirectFeed* feed)
{
    std::vector<Chunk> chunks;
    std::vector<Task> tasks;
    if (std::string why = plan_chunks(variables, processes, chunks, tasks); !why.empty())
        return why;
    Readiness readiness;
    readiness.of_variable.resize(variables.size());
    readiness.complete.assign(variables.size(), false);
    readiness.incomplete = variables.size();
    for (std::size_t t = 0; t < tasks.size(); ++t)
        readiness.of_variable[chunks[tasks[t].chunk].variable].push_back(t);
    if (!feed)
        for (std::size_t v = 0; v < variables.size(); ++v)
            readiness.make_ready(v);
    else
        for (const std::size_t v : feed->complete_at_start)
            readiness.make_ready(v);
    const Hdf5Library h5;
    if (!h5.loaded())
        return "the HDF5 library's direct chunk write cannot be found";
    h5.eset_auto(H5E_DEFAULT, nullptr, nullptr);
    Hdf5File out{h5, h5.fopen(path.c_str(), hdf5_read_write, H5P_DEFAULT), {}};
    if (out.file < 0)
        return "reopen " + path + " failed";
    for (const DirectVariable& v : variables)
        if (std::string why = open_dataset(h5, out, v); !why.empty())
            return why;
    // Each compressor's own, kept from task to task (fresh memory costs a page fault a page): the sources
    // it opens, the last chunk it read (its next piece is likely of the same one), its buffers.
    ChunkSources sources(templates);
    StreamCompressor compressor(level);
    std::size_t cached = static_cast<std::size_t>(-1);
    std::string plain, shuffled, packed;
    std::vector<std::size_t> start, count;
    const auto work = [&](std::size_t t) {
        const Task& task = tasks[t];
        const Chunk& c = chunks[task.chunk];
        const DirectVariable& v = variables[c.variable];
        CompressedPart part;
        if (cached != task.chunk) {
            cached = static_cast<std::size_t>(-1);
            if (std::string why = read_chunk(*v.layout, *c.key, *c.reference, sources, start, count, plain); !why.empty()) {
                part.bytes = v.name + ": " + why;
                return part;
            }
            const std::vector<std::size_t> stored = stored_chunk(*v.layout);
            if (count != stored)
                plain = padded_chunk(plain, count, stored, element_size(*v.layout));
            cached = task.chunk;
        }
        // One-byte values are not shuffled: compressed where they were read.
        const bool as_read = element_size(*v.layout) <= 1;
        if (!as_read)
            shuffle_range(plain, element_size(*v.layout), task.begin, task.end, shuffled);
        const char* bytes = as_read ? plain.data() + task.begin : shuffled.data();
        const std::size_t size = task.end - task.begin;
        part.ok = c.pieces == 1 ? compressor.compress(bytes, size, packed)
                                : compressor.piece(bytes, size, task.piece + 1 == c.pieces, part.adler, packed);
        part.bytes.assign(packed);
        if (!part.ok)
            part.bytes = v.name + ": chunk " + *c.key + " cannot be compressed";
        return part;
    };
    const auto take = [&](std::size_t t, CompressedPart& part) {
        const Task& task = tasks[t];
        Chunk& c = chunks[task.chunk];
        std::string stream;
        if (c.pieces == 1) {
            stream.swap(part.bytes);
        } else {
            c.parts[task.piece].swap(part.bytes);
            c.adlers[task.piece] = part.adler;
            c.lengths[task.piece] = task.end - task.begin;
            if (++c.received < c.pieces)
                return std::string{};
            stream = joined_stream(c.parts, c.adlers, c.lengths);
            c.parts = {};
        }
        if (h5.dwrite_chunk(out.datasets[c.variable], H5P_DEFAULT, 0, c.offset.data(), stream.size(), stream.data()) < 0)
            return variables[c.variable].name + ": chunk " + *c.key + " cannot be stored";
        return std::string{};
    };
    std::string fed_why;
    TaskSupply supply;
    supply.next = [&readiness]() -> long {
        if (readiness.ready.empty())
            return -1;
        const std::size_t t = *readiness.ready.begin();
        readiness.ready.erase(readiness.ready.begin());
        return static_cast<long>(t);
    };
    supply.fd = feed ? feed->fd : -1;
    supply.arrived = [&] {
        if (!read_feed(*feed, readiness, variables, fed_why))
            supply.fd = -1;
        return fed_why;
    };
    if (std::string why = run_compressors(processes, tasks.size(), supply, work, take); !why.empty())
        return why;
    // Every value is stored: the file is finished once the run says that it stands as planned.
    while (feed && supply.fd >= 0 && !readiness.committed)
        if (!read_feed(*feed, readiness, variables, fed_why))
            break;
    if (feed && !readiness.committed)
        return fed_why.empty() ? "the run ended before the netCDF file's values were complete" : fed_why;
    for (hid_t& d : out.datasets) {
        const herr_t status = h5.dclose(d);
        d = -1;
        if (status < 0)
            return "close " + path + " failed";
    }
    const herr_t status = h5.fclose(out.file);
    out.file = -1;
    return status < 0 ? "close " + path + " failed" : std::string{};
}
