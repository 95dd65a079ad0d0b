// PNG encoding of quick-looks, through libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// The PNG of an 8-bit RGBA image of `width` x `height` pixels (`rgba` row by row); empty on failure.
std::string encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);

/// The PNG of an image of palette indexes (one byte a pixel, row by row) and its palette of up to
/// 256 RGB colours, of which the first is transparent when `first_transparent`; empty on failure.
/// A quarter of the bytes of RGBA to filter and compress.
std::string encode_indexed_png(const std::vector<std::uint8_t>& indexes, std::uint32_t width, std::uint32_t height,
                               const std::vector<std::array<std::uint8_t, 3>>& palette, bool first_transparent);
