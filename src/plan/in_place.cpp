#include "plan/in_place.h"

#include <zlib.h>


#include "core/hdf_libraries.h"
#include "core/number_types.h"
#include "core/scope_exit.h"
#include "core/stored_blocks.h"

namespace {

bool kind_with_data_set(const PlannedFile& f)
{
    return (f.kind == FileKind::sds || f.kind == FileKind::swath || f.kind == FileKind::grid) && f.sds_index >= 0 &&
           !f.inquiry_failed;
}

// numpy's dtype for the bytes as stored: HDF4 stores big-endian unless the type says little-endian or
// native (this machine's order).
std::string stored_dtype(int32 number_type)
{
    std::string dtype = number_type_dtype(number_type);
    if (dtype.empty() || dtype == "|S1" || dtype[0] == '|')
        return dtype;
    const bool little = (number_type & DFNT_LITEND) != 0 ||
                        ((number_type & DFNT_NATIVE) != 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    dtype[0] = little ? '<' : '>';
    return dtype;
}

// One block of data: its offset and length; false for none or several.
bool one_block(int32 sds, int32* coordinates, int32& offset, int32& length, bool& none)
{
    std::vector<int32> offsets, lengths;
    const bool known = chunk_blocks(sds, coordinates, offsets, lengths);
    none = known && offsets.empty();
    if (!known || offsets.size() != 1)
        return false;
    offset = offsets[0];
    length = lengths[0];
    return true;
}

// A chunk of fill values as the reader would find it stored: in the stored byte order, compressed
// when the stored chunks are.
bool fill_chunk(int32 sds, const std::string& dtype, std::uint64_t elements, bool zlib, std::string& chunk)
{
    const std::size_t size = static_cast<std::size_t>(std::stoi(dtype.substr(2)));
    std::string fill(size + 8, '\0');
    if (SDgetfillvalue(sds, fill.data()) == FAIL)
        return false;
    fill.resize(size);
    const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (dtype[0] != '|' && (dtype[0] == '<') != little)
        fill.assign(fill.rbegin(), fill.rend());
    std::string raw;
    raw.reserve(static_cast<std::size_t>(elements) * size);
    for (std::uint64_t i = 0; i < elements; ++i)
        raw += fill;
    if (!zlib) {
        chunk = std::move(raw);
        return true;
    }
    uLongf bound = compressBound(static_cast<uLong>(raw.size()));
    chunk.assign(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(chunk.data()), &bound, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    chunk.resize(bound);
    return true;
}

// Every chunk's block, in C order; false when one is spread over several blocks or, uncompressed,
// is not one chunk's bytes long.
bool every_chunk_block(int32 sds, const std::vector<int32>& dims, InPlace& place, std::uint64_t chunk_bytes, bool& unwritten)
{
    const std::size_t rank = dims.size();
    std::vector<int32> counts(rank), coordinates(rank, 0);
    std::uint64_t total = 1;
    for (std::size_t d = 0; d < rank; ++d) {
        counts[d] = (dims[d] + place.chunks[d] - 1) / place.chunks[d];
        total *= static_cast<std::uint64_t>(counts[d]);
    }
    unwritten = false;
    for (std::uint64_t n = 0; n < total; ++n) {
        int32 offset = 0, length = 0;
        bool none = false;
        if (!one_block(sds, coordinates.data(), offset, length, none)) {
            if (!none)
                return false;
            unwritten = true;
            offset = length = 0;
        } else if (length <= 0 || (!place.zlib && static_cast<std::uint64_t>(length) != chunk_bytes)) {
            return false;
        }
        place.blocks.push_back(offset);
        place.blocks.push_back(length);
        for (std::size_t d = rank; d-- > 0;) {
            if (++coordinates[d] < counts[d])
                break;
            coordinates[d] = 0;
        }
    }
    return true;
}

} // namespace

void find_in_place(int32 sd_id, PlannedFile& file)
{
    if (!kind_with_data_set(file))
        return;
    const int32 sds = SDselect(sd_id, file.sds_index);
    if (sds == FAIL)
        return;
    ScopeExit end{[sds] { SDendaccess(sds); }};
    char name[H4_MAX_NC_NAME + 1] = {};
    int32 rank = 0, number_type = 0, attributes = 0;
    std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
    if (SDgetinfo(sds, name, &rank, dims.data(), &number_type, &attributes) == FAIL || rank < 1)
        return;
    dims.resize(static_cast<std::size_t>(rank));
    // The field must be the data set's values as they are: same type, same shape, something stored. A
    // dimension scale's values may lie elsewhere than its blocks say in files of the oldest interface.
    if (dims != file.dims || (number_type & 0xff) != (file.number_type & 0xff) || planned_bytes(file) == 0 ||
        SDiscoordvar(sds))
        return;
    InPlace place;
    place.dtype = stored_dtype(number_type);
    if (place.dtype.size() < 3 || place.dtype == "|S1")
        return;
    const StoredForm form = stored_form(sds, rank);
    if (form.coding == StoredCoding::other)
        return;
    place.zlib = form.coding == StoredCoding::deflate;
    const std::uint64_t element = number_type_size(number_type);
    if (!form.chunked) {
        int32 offset = 0, length = 0;
        bool none = false;
        if (!one_block(sds, nullptr, offset, length, none) || length <= 0 ||
            (!place.zlib && static_cast<std::uint64_t>(length) != planned_bytes(file)))
            return;   // never written, or in linked blocks: written as a file
        place.blocks = {offset, length};
        if (place.zlib)
            place.chunks = dims;   // one stream: one chunk
    } else {
        place.chunks = form.chunks;
        std::uint64_t chunk_elements = 1;
        for (int32 length : place.chunks) {
            if (length <= 0)
                return;
            chunk_elements *= static_cast<std::uint64_t>(length);
        }
        bool unwritten = false;
        if (!every_chunk_block(sds, dims, place, chunk_elements * element, unwritten))
            return;
        if (unwritten && !fill_chunk(sds, place.dtype, chunk_elements, place.zlib, place.fill_chunk))
            return;   // no fill value to stand for the chunks never written
    }
    place.referenced = true;
    file.in_place = std::move(place);
}
