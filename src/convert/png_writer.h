// PNG encoding of quick-looks, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The PNG of an 8-bit RGBA image of `width` x `height` pixels (`rgba` row by row); empty on failure.
std::string encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);
