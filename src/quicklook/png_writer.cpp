/*
 * Encodes an in-memory image as a PNG byte string through libpng, either as 8-bit RGBA or as
 * one-byte palette indexes with an optional transparent first colour. Both public functions check
 * sizes and then pass a Header to encode. encode builds row pointers and calls write_rows, which
 * sends libpng's output into a string through append and calls set_header to describe the image.
 * Any failure gives an empty string.
 */
#include "quicklook/png_writer.h"

#include <png.h>

#include <vector>

namespace {

// libpng's write callback: each chunk it produces is appended to the string registered in
// write_rows.
void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Output goes straight into the string, so there is nothing to flush.
void no_flush(png_structp) {}

} // namespace

namespace {

using SetHeader = void (*)(png_structp png, png_infop info, const void* image);

// libpng reports errors by longjmp: the function that calls setjmp holds nothing with a destructor
// and no local that changes after it.
bool write_rows(png_structp png, png_infop info, png_bytepp rows, std::string* out, int filter, SetHeader set_header,
                const void* image)
{
    // A libpng error jumps back here and returns false, so encode discards whatever partial output
    // was written.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, append, no_flush);
    set_header(png, info, image);
    // Quick-looks are written once and looked at: speed matters more than the last bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

std::string encode(const std::uint8_t* data, std::size_t row_bytes, std::uint32_t height, int filter,
                   SetHeader set_header, const void* image)
{
    // Row y starts y × row_bytes into the buffer. For example, a 100-pixel RGBA row is 400 bytes,
    // so row 2 starts at byte 800.
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(data + static_cast<std::size_t>(y) * row_bytes);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct(png);
    const bool written = info != nullptr && write_rows(png, info, rows.data(), &out, filter, set_header, image);
    // Both structs are destroyed on every path, including when info could not be created.
    png_destroy_write_struct(&png, &info);
    return written ? out : std::string();
}

struct Header {
    std::uint32_t width, height;
    const std::vector<png_color>* colours;   // a palette image's, or none
    bool first_transparent;
    png_byte first_alpha = 0;                // what the first colour's opacity is then
};

void set_header(png_structp png, png_infop info, const void* image)
{
    const Header& h = *static_cast<const Header*>(image);
    png_set_IHDR(png, info, h.width, h.height, 8, h.colours ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (h.colours == nullptr)
        return;
    png_set_PLTE(png, info, h.colours->data(), static_cast<int>(h.colours->size()));
    // A tRNS entry with one value sets an alpha only for palette index 0, which gets first_alpha
    // (0, fully transparent). All other colours stay opaque.
    if (h.first_transparent)
        png_set_tRNS(png, info, &h.first_alpha, 1, nullptr);
}

} // namespace

std::string encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
{
    // The size must match exactly. For example, a 3 × 2 image needs 24 bytes.
    if (width == 0 || height == 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return {};
    const Header header{width, height, nullptr, false};
    return encode(rgba.data(), static_cast<std::size_t>(width) * 4, height, PNG_FILTER_SUB, set_header, &header);
}

std::string encode_indexed_png(const std::vector<std::uint8_t>& indexes, std::uint32_t width, std::uint32_t height,
                               const std::vector<std::array<std::uint8_t, 3>>& palette, bool first_transparent)
{
    // Indexes are one byte each, so a palette can hold 1 to 256 colours.
    if (width == 0 || height == 0 || palette.empty() || palette.size() > 256 ||
        indexes.size() != static_cast<std::size_t>(width) * height)
        return {};
    std::vector<png_color> colours;
    for (const auto& c : palette)
        colours.push_back({c[0], c[1], c[2]});
    const Header header{width, height, &colours, first_transparent};
    // Palette indexes are no magnitudes: differences between neighbours would only scatter them.
    return encode(indexes.data(), width, height, PNG_FILTER_NONE, set_header, &header);
}
