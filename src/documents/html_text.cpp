#include "documents/html_text.h"

#include <cmath>
#include <cstdint>

#include "core/format.h"

namespace {

// Length of the valid UTF-8 sequence at `s` (of `left` bytes), 0 when the bytes there are not one.
std::size_t utf8_length(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    std::size_t n = 0;
    std::uint32_t min = 0, code = 0;
    if (c >= 0xc2 && c <= 0xdf)
        n = 2, min = 0x80, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3, min = 0x800, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4, min = 0x10000, code = c & 0x07;
    else
        return 0;
    if (n > left)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3f);
    }
    return code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? 0 : n;
}

} // namespace

std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (bytes[i] < 0x20 && c != '\n' && c != '\t' && c != '\r') {
            out += format("\\x%02X", bytes[i]);   // control bytes are no text either
            continue;
        }
        if (bytes[i] >= 0x80) {
            // UTF-8 as it is; any other byte as \xNN, so that the page stays UTF-8.
            const std::size_t n = utf8_length(bytes + i, text.size() - i);
            if (n == 0)
                out += format("\\x%02X", bytes[i]);
            else
                out.append(text, i, n), i += n - 1;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string url_encode(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~')
            out += c;
        else
            out += format("%%%02X", u);
    }
    return out;
}

std::string html_number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return format("%.7g", value);
}

std::string html_value(const AttributeValue& value, std::size_t i)
{
    const double v = value.numbers.at(i);
    if (value.integers && std::fabs(v) < 9.007199254740992e15)
        return format("%.0f", v);
    return html_number(v);
}

std::string hex_colour(unsigned red, unsigned green, unsigned blue) { return format("#%02x%02x%02x", red, green, blue); }
