/*
 * Checks and repairs UTF-8. utf8_length measures one well-formed multi-byte sequence. utf8_text
 * walks a byte string with it, copying ASCII and valid sequences unchanged and recoding every
 * other byte as the two-byte UTF-8 form of its Latin-1 character.
 */
#include "core/utf8.h"

#include <cstdint>

std::size_t utf8_length(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    std::size_t n = 0;
    std::uint32_t min = 0, code = 0;
    // Leads 0xC0, 0xC1 and 0xF5 up are left out because they only start overlong forms or code
    // points past U+10FFFF; ASCII or a continuation byte as lead also gives 0.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2, min = 0x80, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3, min = 0x800, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4, min = 0x10000, code = c & 0x07;
    else
        return 0;
    // Checked before the loop so that a sequence cut off at the end of the buffer is never read
    // past it.
    if (n > left)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3f);
    }
    // Example: E2 82 AC builds 0x20AC, at least 0x800, so 3; E0 80 80 builds 0, below 0x800, an
    // overlong form, so 0.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return n;
}

std::string utf8_text(const std::string& bytes)
{
    std::string text;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = s[i] < 0x80 ? 1 : utf8_length(s + i, bytes.size() - i);
        if (n) {
            text.append(bytes, i, n);
            i += n;
            continue;
        }
        // Only bytes from 0x80 up reach here, so the lead is 0xC2 or 0xC3: 0xE9 becomes C3 A9.
        text += static_cast<char>(0xc0 | (s[i] >> 6));
        text += static_cast<char>(0x80 | (s[i] & 0x3f));
        ++i;
    }
    return text;
}
