// The library declares its raw-data calls only to those that ask for them.
#define DATAINFO_MASTER
#include "core/stored_blocks.h"

#include <cstring>

#include "core/hdf_libraries.h"

StoredForm stored_form(int32 sds, int32 rank)
{
    StoredForm form;
    HDF_CHUNK_DEF chunk_def{};
    int32 flags = 0;
    // The rank bound keeps the copy of chunk_lengths below within the chunk definition's fixed
    // array.
    if (rank < 1 || rank > H4_MAX_VAR_DIMS || SDgetchunkinfo(sds, &chunk_def, &flags) == FAIL)
        return form;
    comp_coder_t coder = COMP_CODE_NONE;
    // Chunked and compressed: the coder is read from the chunk definition.
    if (flags == (HDF_CHUNK | HDF_COMP)) {
        coder = static_cast<comp_coder_t>(chunk_def.comp.comp_type);   // the chunks' own compression
    } else if (flags == HDF_NONE) {
        comp_info info;
        std::memset(&info, 0, sizeof info);
        if (SDgetcompinfo(sds, &coder, &info) == FAIL)
            return form;
    } else if (flags != HDF_CHUNK) {
        return form;   // N-bit and the like
    }
    // Only uncompressed or deflate data is described; every other coder leaves coding as other.
    if (coder != COMP_CODE_NONE && coder != COMP_CODE_DEFLATE)
        return form;
    form.coding = coder == COMP_CODE_DEFLATE ? StoredCoding::deflate : StoredCoding::none;
    form.chunked = flags != HDF_NONE;
    if (form.chunked)
        form.chunks.assign(chunk_def.chunk_lengths, chunk_def.chunk_lengths + rank);
    return form;
}

bool chunk_blocks(int32 sds, int32* coordinates, std::vector<int32>& offsets, std::vector<int32>& lengths)
{
    // Most chunks lie in one block: asking with room for a few spares the inquiry of their count.
    constexpr uintn room = 4;
    offsets.resize(room);
    lengths.resize(room);
    intn blocks = SDgetdatainfo(sds, coordinates, 0, room, offsets.data(), lengths.data());
    // Four blocks returned may mean more exist: count them, and ask again with room for all of
    // them only if there are more than four.
    if (blocks == static_cast<intn>(room)) {
        blocks = SDgetdatainfo(sds, coordinates, 0, 0, nullptr, nullptr);
        if (blocks > static_cast<intn>(room)) {
            offsets.resize(static_cast<std::size_t>(blocks));
            lengths.resize(static_cast<std::size_t>(blocks));
            blocks = SDgetdatainfo(sds, coordinates, 0, static_cast<uintn>(blocks), offsets.data(), lengths.data());
        }
    }
    // A failed inquiry, or a count larger than the buffers, empties both lists and reports false.
    if (blocks < 0 || static_cast<std::size_t>(blocks) > offsets.size()) {
        offsets.clear();
        lengths.clear();
        return false;
    }
    // The lists are trimmed to the blocks actually returned; zero blocks leaves both empty and
    // still succeeds.
    offsets.resize(static_cast<std::size_t>(blocks));
    lengths.resize(static_cast<std::size_t>(blocks));
    return true;
}
