// Telling UTF-8 text from other bytes, for the documents that must stay valid UTF-8.
#pragma once

#include <cstddef>
#include <string>

/// The length of the valid UTF-8 sequence at `s` (of `left` bytes), 0 when the bytes there are not one
/// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(const unsigned char* s, std::size_t left);

/// `bytes` as UTF-8 text: valid sequences kept, every other byte taken as Latin-1, as the documents'
/// JSON writes such bytes (so a name reads the same in the netCDF file as in the reference file).
std::string utf8_text(const std::string& bytes);
