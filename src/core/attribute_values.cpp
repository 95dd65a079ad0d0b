#include "core/attribute_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Encodes only code points below 0x10000, in one to three bytes. Example: 0x100 becomes 0xc4 0x80.
void utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

struct Reader {
    const std::string& s;
    std::size_t at = 0;
    // ok is sticky: once false it stays false, because string() ANDs into it.
    bool ok = true;

    void blanks()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r'))
            ++at;
    }
    bool take(char c)
    {
        blanks();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    std::string string()
    {
        std::string out;
        blanks();
        if (at >= s.size() || s[at] != '"')
            return ok = false, out;
        ok = read_json_string(s, at, out) && ok;
        return out;
    }
    double number()
    {
        blanks();
        const char* begin = s.c_str() + at;
        char* end = nullptr;
        // end == begin means no number was found, and at then does not move.
        const double v = std::strtod(begin, &end);
        if (end == begin)
            ok = false;
        at += static_cast<std::size_t>(end - begin);
        return v;
    }
    // Anything other than NaN or Infinity maps to -Infinity, so this is called only after
    // is_special.
    static double special(const std::string& t)
    {
        if (t == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (t == "Infinity")
            return std::numeric_limits<double>::infinity();
        return -std::numeric_limits<double>::infinity();
    }
    static bool is_special(const std::string& t) { return t == "NaN" || t == "Infinity" || t == "-Infinity"; }
    // One scalar into `value`: a number, a float's special value, text (alone, not in a list) or null.
    void scalar(AttributeValue& value, bool in_list)
    {
        blanks();
        if (at < s.size() && s[at] == '"') {
            const std::string t = string();
            // A plain string inside a list is dropped, so a list of plain strings leaves the value
            // empty.
            if (is_special(t))
                value.numbers.push_back(special(t));
            else if (!in_list)
                value.text = t, value.is_text = true;
        } else if (s.compare(at, 4, "null") == 0) {
            at += 4;
        } else {
            const std::size_t begin = at;
            value.numbers.push_back(number());
            // A number counts as whole when no '.', 'e' or 'E' appears between begin and at.
            // integers stays true only while every number so far is whole. Example: [1, 2.5] sets
            // it true, then false.
            const bool whole = s.find_first_of(".eE", begin) >= at;
            value.integers = (value.numbers.size() == 1 || value.integers) && whole;
        }
    }
    void skip_value()
    {
        // Strings are consumed by string(), so brackets inside quotes are not counted. The loop
        // stops when depth returns to 0.
        int depth = 0;
        blanks();
        do {
            if (at >= s.size())
                return;
            const char c = s[at];
            if (c == '"') {
                string();
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            if (c == '}' || c == ']')
                --depth;
            ++at;
        } while (depth > 0);
    }
};

} // namespace

bool read_json_string(const std::string& s, std::size_t& at, std::string& out)
{
    // Escapes \u00XX stand for the byte XX: that is how bytes that are not UTF-8 were written; in
    // file paths they are \udcXX (Python's surrogate escapes, so that fsspec opens the same bytes).
    ++at;
    while (at < s.size() && s[at] != '"') {
        char c = s[at++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= s.size())
            break;
        c = s[at++];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            // Reads up to four hex digits with no validation and always advances by four.
            const unsigned code = static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
            at += 4;
            if (code < 0x100)
                out += static_cast<char>(code);
            else if (code >= 0xdc80 && code <= 0xdcff)
                out += static_cast<char>(code - 0xdc00);
            else
                utf8(out, code);
            break;
        }
        default: out += c;
        }
    }
    // A string without a closing quote returns false.
    if (at >= s.size())
        return false;
    ++at;
    return true;
}

std::string json_string_text(const std::string& raw)
{
    std::string out;
    std::size_t at = 0;
    // Text after the closing quote is ignored.
    if (raw.empty() || raw[0] != '"' || !read_json_string(raw, at, out))
        return {};
    return out;
}

std::map<std::string, AttributeValue> read_attributes(const std::string& json)
{
    std::map<std::string, AttributeValue> values;
    Reader r{json};
    // Input that is not an object, or is "{}", gives an empty map.
    if (!r.take('{'))
        return values;
    if (r.take('}'))
        return values;
    do {
        const std::string name = r.string();
        if (!r.ok || !r.take(':'))
            return {};
        r.blanks();
        AttributeValue value;
        // A member whose value is a nested object is skipped and its name is not stored.
        if (r.at < json.size() && json[r.at] == '{') {
            r.skip_value();
            continue;
        }
        if (r.take('[')) {
            if (!r.take(']')) {
                do
                    r.scalar(value, true);
                while (r.ok && r.take(','));
                if (!r.take(']'))
                    return {};
            }
        } else {
            r.scalar(value, false);
        }
        if (!r.ok)
            return {};
        // When a name repeats, the later value replaces the earlier one.
        values[name] = value;
    } while (r.take(','));
    return values;
}
