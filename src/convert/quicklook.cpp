#include "convert/quicklook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"

namespace {

bool is_integer(int32 type)
{
    return type == DFNT_UCHAR8 || type == DFNT_INT8 || type == DFNT_UINT8 || type == DFNT_INT16 ||
           type == DFNT_UINT16 || type == DFNT_INT32 || type == DFNT_UINT32;
}

bool is_number(int32 type) { return is_integer(type) || type == DFNT_FLOAT32 || type == DFNT_FLOAT64; }

constexpr float unset = std::numeric_limits<float>::quiet_NaN();

template <typename T>
void observe_typed(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const bool integer = is_integer(q.number_type);
    // Row and column of the first value in the shown slice, advanced value by value: no division per value.
    std::uint64_t row = 0, column = 0;
    if (q.image && !q.raster && index < q.slice_elements)
        row = index / q.width, column = index % q.width;
    for (std::size_t k = 0; k < n; ++k, ++index) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        const double v = static_cast<double>(raw);
        const bool in_image = q.image && index < q.slice_elements;
        if (q.raster) {
            if (in_image) {
                const std::uint64_t pixel = index / q.components, component = index % q.components;
                if (component < 3) {
                    const std::uint64_t r = pixel / q.width, c = pixel % q.width;
                    float& slot = q.first[((r / q.block) * q.out_width + c / q.block) * 3 + component];
                    if (std::isnan(slot))
                        slot = static_cast<float>(v);
                }
            }
        } else if (is_fill(q.rule, v)) {
            ++q.fills;
        } else if (!is_valid(q.rule, v)) {
            ++q.invalid;
        } else {
            const double p = physical(q.rule, v);
            if (q.valid == 0)
                q.minimum = q.maximum = p;
            q.minimum = std::min(q.minimum, p);
            q.maximum = std::max(q.maximum, p);
            q.total += p;
            ++q.valid;
            if (q.seen++ % q.sample_stride == 0)
                q.samples.push_back(static_cast<float>(p));
            if (integer && q.distinct.size() <= max_categories &&
                std::find(q.distinct.begin(), q.distinct.end(), v) == q.distinct.end())
                q.distinct.push_back(v);
            if (in_image) {
                const std::uint64_t o = (row / q.block) * q.out_width + column / q.block;
                q.sum[o] += p;
                ++q.count[o];
                if (std::isnan(q.first[o]))
                    q.first[o] = static_cast<float>(v);
            }
        }
        if (q.raster) {
            ++q.valid;
            if (q.valid == 1)
                q.minimum = q.maximum = v;
            q.minimum = std::min(q.minimum, v);
            q.maximum = std::max(q.maximum, v);
            q.total += v;
        }
        if (in_image && !q.raster && ++column == q.width)
            column = 0, ++row;
    }
}

} // namespace

void start_quicklook(Quicklook& q, const PlannedFile& file, ScaleConvention convention, std::vector<std::uint8_t> palette)
{
    q = Quicklook{};
    if (!is_number(file.number_type) || file.inquiry_failed)
        return;
    q.active = true;
    q.number_type = file.number_type;
    q.element = number_type_size(file.number_type);
    q.raster = file.kind == FileKind::image;
    q.rule = q.raster ? DisplayRule{} : display_rule(file.attributes, convention);
    q.rule.convention = convention;
    q.palette = std::move(palette);
    const std::size_t rank = file.dims.size();
    std::uint64_t total = 1;
    for (int32 d : file.dims)
        total *= static_cast<std::uint64_t>(std::max(d, 0));
    q.sample_stride = std::max<std::uint64_t>(1, total >> 20);
    if (rank < 2)
        return;
    if (q.raster) {
        q.height = static_cast<std::uint64_t>(file.dims[0]);
        q.width = static_cast<std::uint64_t>(file.dims[1]);
        q.components = rank > 2 ? static_cast<std::uint64_t>(file.dims[2]) : 1;
    } else {
        q.height = static_cast<std::uint64_t>(file.dims[rank - 2]);
        q.width = static_cast<std::uint64_t>(file.dims[rank - 1]);
    }
    if (q.width == 0 || q.height == 0 || q.components == 0)
        return;
    q.image = true;
    q.slice_elements = q.width * q.height * q.components;
    q.block = (std::max(q.width, q.height) + max_quicklook_pixels - 1) / max_quicklook_pixels;
    q.out_width = (q.width + q.block - 1) / q.block;
    q.out_height = (q.height + q.block - 1) / q.block;
    const std::size_t pixels = static_cast<std::size_t>(q.out_width * q.out_height);
    q.first.assign(q.raster ? pixels * 3 : pixels, unset);
    if (!q.raster) {
        q.sum.assign(pixels, 0.0);
        q.count.assign(pixels, 0);
    }
}

void observe_values(Quicklook& q, std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (!q.active || q.element == 0)
        return;
    const auto* p = static_cast<const unsigned char*>(data);
    const std::uint64_t index = offset / q.element;
    const std::size_t n = bytes / q.element;
    switch (q.number_type) {
    case DFNT_UCHAR8: case DFNT_UINT8: observe_typed<std::uint8_t>(q, index, p, n); break;
    case DFNT_INT8: observe_typed<std::int8_t>(q, index, p, n); break;
    case DFNT_INT16: observe_typed<std::int16_t>(q, index, p, n); break;
    case DFNT_UINT16: observe_typed<std::uint16_t>(q, index, p, n); break;
    case DFNT_INT32: observe_typed<std::int32_t>(q, index, p, n); break;
    case DFNT_UINT32: observe_typed<std::uint32_t>(q, index, p, n); break;
    case DFNT_FLOAT32: observe_typed<float>(q, index, p, n); break;
    case DFNT_FLOAT64: observe_typed<double>(q, index, p, n); break;
    default: break;
    }
}
