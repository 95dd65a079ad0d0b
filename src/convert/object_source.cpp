/*
 * Opens the values of a GR raster image or its palette, a Vdata field or an EOS point level field,
 * and gives the caller a release callback and a row reader wrapped by read_by_rows. open_object
 * first calls open_file and works out the element size, then chooses by kind. The GR interface and
 * the attached point are started lazily and kept on the FieldSource, so later objects of the same
 * file share them. A point is reattached only when the container changes. image_palette separately
 * reads an image's first palette when it is 256 entries of three bytes.
 */
#include "convert/object_source.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/row_reads.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"

namespace {

using Values = std::vector<unsigned char>;

// Rows of an image in file order (height, width, components). GR returns a line-interlaced image in
// its stored layout whatever interlace is asked for, so each row's planes are reordered here; a
// component-interlaced one comes back right only when read whole.
RowsRead image_rows(int32 ri, const PlannedFile& file, std::size_t element)
{
    const int32 height = file.dims[0], width = file.dims[1];
    const std::size_t components = file.dims.size() > 2 ? static_cast<std::size_t>(file.dims[2]) : 1;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t row = w * components * element;
    // Pixel-interlaced or single-component data is already in file order, so rows go straight into
    // out.
    if (components == 1 || file.interlace == MFGR_INTERLACE_PIXEL) {
        // IMCOMP codes bands of four rows; the library hands a last, partial band's rows over from
        // memory it never wrote. They hold no stored value: zero, as other readers show them.
        comp_coder_t coder = COMP_CODE_NONE;
        comp_info info{};
        // Only whole bands of four are decoded: height 10 gives 8 decoded rows, and rows 8 and 9
        // are zeroed in any call that covers them.
        const int32 decoded = GRgetcompinfo(ri, &coder, &info) != FAIL && coder == COMP_CODE_IMCOMP
                                  ? height / 4 * 4 : height;
        return [ri, width, row, decoded](int32 first, int32 count, unsigned char* out) {
            // GR's start and edge are given as {column, row}.
            int32 start[2] = {0, first}, edge[2] = {width, count};
            if (GRreadimage(ri, start, nullptr, edge, out) == FAIL)
                return false;
            for (int32 r = std::max(first, decoded); r < first + count; ++r)
                std::memset(out + static_cast<std::size_t>(r - first) * row, 0, row);
            return true;
        };
    }
    // Copies count rows from planes (component c at plane_stride, row r at row_stride) into pixel
    // order. For a line-interlaced row of width 3 with 3 components, (r, x, c) is read at c*3 +
    // r*9 + x.
    const auto reorder = [=](const unsigned char* stored, std::size_t plane_stride, std::size_t row_stride,
                             std::size_t count, unsigned char* out) {
        for (std::size_t r = 0; r < count; ++r)
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t c = 0; c < components; ++c)
                    std::memcpy(out + ((r * w + x) * components + c) * element,
                                stored + (c * plane_stride + r * row_stride + x) * element, element);
    };
    if (file.interlace == MFGR_INTERLACE_LINE) {
        // Shared, so every copy of the reader reuses one scratch buffer of count rows.
        auto stored = std::make_shared<Values>();
        return [=](int32 first, int32 count, unsigned char* out) {
            stored->assign(static_cast<std::size_t>(count) * row, 0);
            int32 start[2] = {0, first}, edge[2] = {width, count};
            if (GRreadimage(ri, start, nullptr, edge, stored->data()) == FAIL)
                return false;
            reorder(stored->data(), w, w * components, static_cast<std::size_t>(count), out);
            return true;
        };
    }
    // A component-interlaced image is read whole on the first call. The planes are h*w apart, and
    // each call starts first rows into each plane.
    auto whole = std::make_shared<Values>();
    return [=](int32 first, int32 count, unsigned char* out) {
        if (whole->empty()) {
            whole->assign(h * row, 0);
            int32 start[2] = {0, 0}, edge[2] = {width, height};
            if (GRreadimage(ri, start, nullptr, edge, whole->data()) == FAIL) {
                // Cleared on failure so the next call tries the read again rather than handing out
                // zeros.
                whole->clear();
                return false;
            }
        }
        reorder(whole->data() + static_cast<std::size_t>(first) * w * element, h * w, w, static_cast<std::size_t>(count), out);
        return true;
    };
}

// A palette is small: read whole once, then handed out by rows.
RowsRead palette_rows(int32 lut, const PlannedFile& file, std::size_t element)
{
    auto whole = std::make_shared<Values>();
    // A row is one entry's dims[1] values. The table is requested pixel-interlaced before it is
    // read.
    const std::size_t row = static_cast<std::size_t>(file.dims[1]) * element;
    const std::size_t bytes = static_cast<std::size_t>(file.dims[0]) * row;
    return [=](int32 first, int32 count, unsigned char* out) {
        if (whole->empty()) {
            whole->resize(bytes);
            GRreqlutil(lut, MFGR_INTERLACE_PIXEL);
            if (GRreadlut(lut, whole->data()) == FAIL) {
                whole->clear();
                return false;
            }
        }
        std::memcpy(out, whole->data() + static_cast<std::size_t>(first) * row, static_cast<std::size_t>(count) * row);
        return true;
    };
}

bool open_image(FieldSource& source, const PlannedFile& file, OpenField& opened, std::size_t element)
{
    // The GR interface is started once per file and kept on the source for later images.
    if (source.gr_id == -1 && source.hdf_id != -1)
        source.gr_id = GRstart(source.hdf_id);
    const int32 ri = source.gr_id == -1 ? FAIL : GRselect(source.gr_id, file.sds_index);
    if (ri == FAIL)
        return false;
    // The release is set as soon as the image is selected, before the palette lookup can fail.
    opened.release = [ri] { GRendaccess(ri); };
    if (file.kind == FileKind::image) {
        opened.read = read_by_rows(file.dims, element, image_rows(ri, file, element));
        return true;
    }
    // Only the image's first palette (index 0) is read.
    const int32 lut = GRgetlutid(ri, 0);
    if (lut == FAIL)
        return false;
    opened.read = read_by_rows(file.dims, element, palette_rows(lut, file, element));
    return true;
}

bool open_table(FieldSource& source, const PlannedFile& file, OpenField& opened, std::size_t element)
{
    // sds_index serves as the Vdata reference, and file.name is the field selected.
    const int32 id = source.hdf_id == -1 ? FAIL : VSattach(source.hdf_id, file.sds_index, "r");
    if (id == FAIL)
        return false;
    opened.release = [id] { VSdetach(id); };
    // A table without records has nothing to read, and its fields cannot be selected for reading.
    if (file.dims[0] > 0 && VSsetfields(id, file.name.c_str()) == FAIL)
        return false;
    // Many records a call: the interface's cost is per call, not per record.
    opened.read = read_by_rows(file.dims, element, [id](int32 first, int32 count, unsigned char* out) {
        // A read succeeds only when all count records come back after seeking to record first.
        return VSseek(id, first) != FAIL && VSread(id, out, count, FULL_INTERLACE) == count;
    });
    return true;
}

bool open_point(FieldSource& source, const PlannedFile& file, OpenField& opened, std::size_t element)
{
    if (source.eos_id == -1)
        return false;
    // The attached point is reused while the container stays the same. Switching containers
    // detaches the old one first.
    if (source.point_id == -1 || source.point != file.container) {
        if (source.point_id != -1)
            PTdetach(source.point_id);
        source.point = file.container;
        // const_cast only because PTattach takes a non-const char*.
        source.point_id = PTattach(source.eos_id, const_cast<char*>(file.container.c_str()));
    }
    if (source.point_id == -1)
        return false;
    const int32 point = source.point_id, level = file.sds_index;
    // Copied so the reader does not depend on file outliving it.
    const std::string field = file.name;
    auto records = std::make_shared<std::vector<int32>>();
    // Each call reads records first to first + count - 1 of level sds_index, listing the record
    // numbers in a reused buffer.
    opened.read = read_by_rows(file.dims, element, [=](int32 first, int32 count, unsigned char* out) {
        records->resize(static_cast<std::size_t>(count));
        for (int32 i = 0; i < count; ++i)
            (*records)[static_cast<std::size_t>(i)] = first + i;
        return PTreadlevel(point, level, field.c_str(), count, records->data(), out) != FAIL;
    });
    return true;
}

} // namespace

bool open_object(FieldSource& source, const PlannedFile& file, OpenField& opened)
{
    open_file(source);
    const std::size_t element = number_type_size(file.number_type);
    // Size 0 is a number type number_type_size does not know. Such types, and objects without
    // dimensions, cannot be read.
    if (element == 0 || file.dims.empty())
        return false;
    switch (file.kind) {
    case FileKind::image:
    case FileKind::palette: return open_image(source, file, opened, element);
    case FileKind::vdata: return open_table(source, file, opened, element);
    case FileKind::point: return open_point(source, file, opened, element);
    default: return false;
    }
}

// Same lazy GR start and image select as open_image.
std::vector<std::uint8_t> image_palette(FieldSource& source, const PlannedFile& file)
{
    open_file(source);
    if (source.gr_id == -1 && source.hdf_id != -1)
        source.gr_id = GRstart(source.hdf_id);
    const int32 ri = source.gr_id == -1 ? FAIL : GRselect(source.gr_id, file.sds_index);
    if (ri == FAIL)
        return {};
    OpenField release;   // ends the image's access on every path
    release.release = [ri] { GRendaccess(ri); };
    const int32 lut = GRgetlutid(ri, 0);
    int32 components = 0, type = 0, interlace = 0, entries = 0;
    // Only 256 entries of 3 one-byte components pass, giving exactly 768 bytes.
    if (lut == FAIL || GRgetlutinfo(lut, &components, &type, &interlace, &entries) == FAIL || components != 3 ||
        entries != 256 || number_type_size(type) != 1)
        return {};
    std::vector<std::uint8_t> palette(768);
    GRreqlutil(lut, MFGR_INTERLACE_PIXEL);
    if (GRreadlut(lut, palette.data()) == FAIL)
        return {};
    return palette;
}
