/*
 * Builds the strings the HTML page puts around file contents: escaped text, percent-encoded link
 * targets, and numbers and colours in the page's notation.
 */
#include "documents/html_text.h"

#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "core/utf8.h"

std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Bytes below 0x20 other than newline, tab and carriage return become the four characters
        // \xNN, so byte 0x07 gives "\x07".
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
        // '/' is encoded too, so "a b#1" gives "a%20b%231" and a name with '/' stays one path
        // segment.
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
    // 1234567.8 shows as 1234568, and 0.0000123456789 as 1.234568e-05.
    return format("%.7g", value);
}

std::string html_value(const AttributeValue& value, std::size_t i)
{
    const double v = value.numbers.at(i);
    // Integer-typed values below this magnitude print every digit; larger ones go through
    // html_number.
    if (value.integers && std::fabs(v) < 9.007199254740992e15)
        return format("%.0f", v);
    return html_number(v);
}

std::string hex_colour(unsigned red, unsigned green, unsigned blue) { return format("#%02x%02x%02x", red, green, blue); }
