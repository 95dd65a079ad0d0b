#include "documents/reference_json.h"

#include <cstdlib>
#include <cstring>

#include "core/json.h"

std::string json_path_string(const std::string& bytes)
{
    // json_string keeps valid UTF-8 as it is and escapes only control characters below U+0080, so
    // an escape \u0080 to \u00ff stands for a byte that is not UTF-8.
    const std::string text = json_string(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text.compare(i, 4, "\\u00") == 0 && i + 5 < text.size() && std::strchr("89abcdefABCDEF", text[i + 4])) {
            out += "\\udc";
            out += text.substr(i + 4, 2);
            i += 5;
            continue;
        }
        out += text.substr(i, 2);   // any other escape, \\ included, as it is
        ++i;
    }
    return out;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}
