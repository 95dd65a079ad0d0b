/*
 * Exports every SD data set of an open file that is not already in the run's written-field list,
 * writing one output file per data set. export_sds walks the data sets by index, selects each one
 * and releases it when its iteration ends, and reads its name, rank and sizes. It then hands the
 * data set to export_one_sds, which gathers the dimension names, prints the field report and
 * passes write_output_file a read callback over SDreaddata together with the chunk layout. Data
 * sets that cannot be selected or described are skipped and not counted.
 */
#include <algorithm>

#include "driver/hdf_libraries.h"

#include "passes/passes.h"

namespace {

// Room for the name of an SD object (data set or dimension), sized from the library's own length.
std::string name_buffer(int32 id)
{
    uint16 length = 0;
    if (SDgetnamelen(id, &length) == FAIL)
        length = 0;
    // The buffer is never shorter than H4_MAX_NC_NAME + 1 characters, even when the length query
    // fails and leaves 0. A longer reported length L gives L + 1, and the extra byte keeps room
    // for the terminator.
    return std::string(std::max<std::size_t>(length, H4_MAX_NC_NAME) + 1, '\0');
}

// Cuts the buffer at its first NUL, which drops the unwritten padding, so names compare by their
// text alone.
std::string c_text(const std::string& buffer) { return std::string(buffer.c_str()); }

// A failed SDgetdimid or SDdiminfo gives an empty name, never one left over from another data set.
std::string dimension_name(int32 sds_id, int32 index)
{
    const int32 dim_id = SDgetdimid(sds_id, index);
    if (dim_id == FAIL)
        return {};
    std::string name = name_buffer(dim_id);
    int32 size = 0, number_type = 0, attributes = 0;
    if (SDdiminfo(dim_id, name.data(), &size, &number_type, &attributes) == FAIL)
        return {};
    return c_text(name);
}

// Chunked data is read in blocks that respect its chunks, with a cache just large enough that each
// chunk is decompressed once.
BlockLayout chunk_layout(int32 sds_id, const std::vector<int32>& dims)
{
    BlockLayout layout;
    HDF_CHUNK_DEF definition{};
    int32 flags = 0;
    if (dims.empty() || SDgetchunkinfo(sds_id, &definition, &flags) == FAIL || !(flags & HDF_CHUNK))
        return layout;
    // Copies only as many chunk lengths as the data set has dimensions. dims is at most
    // H4_MAX_VAR_DIMS long because export_sds rejects larger ranks.
    layout.chunks.assign(definition.chunk_lengths, definition.chunk_lengths + dims.size());
    // The caller chooses how many chunks to cache. The flags argument is 0.
    layout.size_cache = [sds_id](int32 chunks) { SDsetchunkcache(sds_id, chunks, 0); };
    return layout;
}

void export_one_sds(RunState& run, int32 sds_id, const std::string& name, int32 number_type,
                    const std::vector<int32>& dims)
{
    std::vector<std::string> dim_names;
    dim_names.reserve(dims.size());
    for (std::size_t j = 0; j < dims.size(); ++j)
        dim_names.push_back(dimension_name(sds_id, static_cast<int32>(j)));

    const std::string file_name = output_file_name("SDS_" + name);
    print_field_report(run.out, number_type, file_name, dim_names, dims);
    announce_field(run, file_name, name);
    OutputFile file = create_output_file(file_name);
    write_output_file(run, std::move(file),
                      FieldValues{file_name, number_type, dims,
                                  [sds_id](int32* start, int32* edge, void* buffer) {
                                      // A null stride reads a contiguous block of edge elements
                                      // starting at start.
                                      return SDreaddata(sds_id, start, nullptr, edge, buffer) != FAIL;
                                  },
                                  "read SDS " + name + " failed.\n", "Allocate memory for SDS failed.\n",
                                  chunk_layout(sds_id, dims)});
}

} // namespace

int32 export_sds(RunState& run, int32 sd_id)
{
    int32 count = 0, global_attributes = 0;
    if (SDfileinfo(sd_id, &count, &global_attributes) == FAIL)
        return -1;
    if (count == 0)
        return 0;

    int32 exported = 0;
    for (int32 index = 0; index < count; ++index) {
        const int32 sds_id = SDselect(sd_id, index);
        if (sds_id == FAIL)
            continue;
        // Releases the data set on every path, including each continue below.
        ScopeExit release{[sds_id] { SDendaccess(sds_id); }};

        std::string name = name_buffer(sds_id);
        int32 rank = 0, number_type = 0, attributes = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
        // Ranks outside 0..H4_MAX_VAR_DIMS are skipped, so the resize below always shrinks the
        // vector and never grows it.
        if (SDgetinfo(sds_id, name.data(), &rank, dims.data(), &number_type, &attributes) != 0 || rank < 0 ||
            rank > H4_MAX_VAR_DIMS)
            continue;
        // Trims before the written-list check, so buffer padding cannot defeat the name
        // comparison.
        name = c_text(name);
        dims.resize(static_cast<std::size_t>(rank));
        if (is_written_field(run.written, name))
            continue;  // already exported as a swath or grid field

        export_one_sds(run, sds_id, name, number_type, dims);
        ++exported;
    }
    // Skipped data sets are not counted, so this can be less than the data set count.
    return exported;
}
