#include "documents/reference_json.h"

#include <cstdlib>
#include <cstring>

#include "core/json.h"

namespace {

void skip_blanks(const std::string& t, std::size_t& i)
{
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r'))
        ++i;
}

// The string token at `i` (its quotes included); false when there is none.
bool string_token(const std::string& t, std::size_t& i, std::string& raw, std::string& decoded)
{
    if (i >= t.size() || t[i] != '"')
        return false;
    const std::size_t start = i++;
    decoded.clear();
    while (i < t.size() && t[i] != '"') {
        if (t[i] != '\\') {
            decoded += t[i++];
            continue;
        }
        if (i + 1 >= t.size())
            return false;
        const char c = t[i + 1];
        i += 2;
        switch (c) {
        case 'n': decoded += '\n'; break;
        case 't': decoded += '\t'; break;
        case 'r': decoded += '\r'; break;
        case 'b': decoded += '\b'; break;
        case 'f': decoded += '\f'; break;
        case 'u':
            if (i + 4 > t.size())
                return false;
            decoded += static_cast<char>(std::strtol(t.substr(i, 4).c_str(), nullptr, 16) & 0xff);
            i += 4;
            break;
        default: decoded += c; break;
        }
    }
    if (i >= t.size())
        return false;
    raw = t.substr(start, ++i - start);
    return true;
}

// The value at `i`, up to the comma or brace that ends it.
bool value_token(const std::string& t, std::size_t& i, std::string& value)
{
    const std::size_t start = i;
    int depth = 0;
    std::string raw, decoded;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"') {
            if (!string_token(t, i, raw, decoded))
                return false;
            continue;
        }
        if (depth == 0 && (c == ',' || c == '}'))
            break;
        if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
        ++i;
    }
    std::size_t end = i;
    while (end > start && (t[end - 1] == ' ' || t[end - 1] == '\n' || t[end - 1] == '\t' || t[end - 1] == '\r'))
        --end;
    value = t.substr(start, end - start);
    return i < t.size() && !value.empty();
}

} // namespace

std::vector<JsonMember> json_object_members(const std::string& text)
{
    std::vector<JsonMember> members;
    std::size_t i = 0;
    skip_blanks(text, i);
    if (i >= text.size() || text[i] != '{')
        return {};
    ++i;
    for (;;) {
        skip_blanks(text, i);
        if (i < text.size() && text[i] == '}')
            return members;
        JsonMember m;
        if (!string_token(text, i, m.raw_name, m.name))
            return {};
        skip_blanks(text, i);
        if (i >= text.size() || text[i] != ':')
            return {};
        ++i;
        skip_blanks(text, i);
        if (!value_token(text, i, m.value))
            return {};
        members.push_back(std::move(m));
        if (text[i] == ',')
            ++i;
    }
}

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
