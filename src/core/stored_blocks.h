// Where a data set's values lie in its file: how its chunks are coded and which blocks hold each one,
// as the SD interface's raw-data inquiry tells them.
#pragma once

#include <vector>

#include <hdf.h>

/// How a data set's stored bytes are coded.
enum class StoredCoding { none, deflate, other };

/// How a data set is stored.
struct StoredForm {
    StoredCoding coding = StoredCoding::other;   // other: anything else, or not known
    bool chunked = false;
    std::vector<int32> chunks;                    // the chunk lengths when chunked
};

/// The stored form of data set `sds` of rank `rank`; coding other when the inquiry fails, and for
/// N-bit, SZIP, skipping Huffman, RLE, JPEG and the like.
StoredForm stored_form(int32 sds, int32 rank);

/// The blocks that hold the chunk at `coordinates` (null for a contiguous data set), in the order of
/// their bytes: their offsets and lengths, both empty when nothing was ever written; false when the
/// inquiry fails. One inquiry answers a chunk of a few blocks.
bool chunk_blocks(int32 sds, int32* coordinates, std::vector<int32>& offsets, std::vector<int32>& lengths);
