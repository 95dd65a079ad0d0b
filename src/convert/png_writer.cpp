#include "convert/png_writer.h"

#include <png.h>

#include <vector>

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

} // namespace

std::string encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return {};
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct(png);
    const auto destroy = [&png, &info] { png_destroy_write_struct(&png, &info); };
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4);
    // libpng reports errors by longjmp: nothing with a destructor is made between here and the end.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        destroy();
        return {};
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Quick-looks are written once and looked at: speed matters more than the last bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    destroy();
    return out;
}
