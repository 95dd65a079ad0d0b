#include <cstdlib>
#include <limits>

#include "driver/field_output.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool multiply(std::uint64_t& value, std::uint64_t factor)
{
    if (factor != 0 && value > std::numeric_limits<std::uint64_t>::max() / factor)
        return false;
    value *= factor;
    return true;
}

} // namespace

SliceResult write_field_slices(int32 number_type, const std::vector<int32>& dims, const ReadCall& read,
                               const WriteCall& write)
{
    const std::size_t rank = dims.size();
    if (rank == 0)
        return SliceResult::written;  // a scalar: the SD interface keeps no value for it
    for (int32 size : dims)
        if (size < 0)
            return SliceResult::read_failed;  // a size no read can satisfy

    // A slice is the whole field for rank 1, one index of the first dimension otherwise.
    std::uint64_t slice_elements = 1;
    for (std::size_t i = rank == 1 ? 0 : 1; i < rank; ++i)
        if (!multiply(slice_elements, static_cast<std::uint64_t>(dims[i])))
            return SliceResult::no_memory;
    if (slice_elements == 0)
        return SliceResult::written;

    const intn element_size = DFKNTsize(number_type);
    std::uint64_t slice_bytes = slice_elements;
    if (element_size <= 0 || !multiply(slice_bytes, static_cast<std::uint64_t>(element_size)) ||
        slice_bytes > std::numeric_limits<std::size_t>::max())
        return SliceResult::no_memory;
    const std::unique_ptr<void, FreeDeleter> buffer(std::calloc(static_cast<std::size_t>(slice_bytes), 1));
    if (!buffer)
        return SliceResult::no_memory;

    std::vector<int32> start(rank, 0);
    std::vector<int32> edge(dims);
    const int32 slices = rank == 1 ? 1 : dims[0];
    if (rank > 1)
        edge[0] = 1;
    for (int32 i = 0; i < slices; ++i) {
        if (rank > 1)
            start[0] = i;
        if (!read(start.data(), edge.data(), buffer.get()))
            return SliceResult::read_failed;
        if (!write(buffer.get(), static_cast<std::size_t>(slice_bytes)))
            return SliceResult::write_failed;
    }
    return SliceResult::written;
}
