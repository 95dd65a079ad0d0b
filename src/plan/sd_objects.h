// What the SD interface tells of one data set: its name, its dimensions' names and its chunks.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

/// Room for the name of an SD object (data set or dimension), sized from the library's own length.
std::string name_buffer(int32 id);

/// The name of dimension `index` of data set `sds_id`; empty when the library cannot tell it, never
/// one left over from another data set.
std::string dimension_name(int32 sds_id, int32 index);

/// The chunk lengths of a chunked data set of dimensions `dims`; empty when it is not chunked.
std::vector<int32> chunk_lengths(int32 sds_id, const std::vector<int32>& dims);
