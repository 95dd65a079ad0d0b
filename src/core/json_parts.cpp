/*
 * Reads JSON text back one level at a time without building a tree. A Scanner keeps only a
 * position in the text. json_members and json_items split an object or array into raw member and
 * item texts, and json_plain recurses over those to flatten a value into display text. Text that
 * does not parse gives empty results, never an error.
 */
#include "core/json_parts.h"

#include <cstdlib>

#include "core/attribute_values.h"

namespace {

// Holds a reference to the text, which must outlive the Scanner.
struct Scanner {
    const std::string& s;
    std::size_t at = 0;

    void blanks()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r'))
            ++at;
    }
    bool take(char c)
    {
        blanks();
        if (at < s.size() && s[at] == c)
            return ++at, true;
        return false;
    }
    // A string's bytes, as the record's writer escaped them.
    std::string string()
    {
        std::string out;
        // Steps back onto the opening quote before handing the position to read_json_string. With
        // no quote here, the result is "" and nothing is consumed.
        if (take('"'))
            --at, read_json_string(s, at, out);
        return out;
    }
    // The raw text of the value here, skipped.
    std::string value()
    {
        // Tracks bracket depth and skips strings whole, so a comma or bracket inside a string
        // never ends the value. At depth 0 the value ends at a comma, at a closing bracket of the
        // enclosing text, or right after a whole string or container. For "12 , 3" it stops at the
        // comma, and trimming the blank gives "12".
        blanks();
        const std::size_t begin = at;
        int depth = 0;
        while (at < s.size()) {
            const char c = s[at];
            if (c == '"') {
                string();
            } else if (c == '{' || c == '[') {
                ++depth, ++at;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth, ++at;
            } else if (c == ',' && depth == 0) {
                break;
            } else {
                ++at;
            }
            if (depth == 0 && (c == '"' || c == '}' || c == ']'))
                break;
        }
        std::size_t end = at;
        while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\n' || s[end - 1] == '\t' || s[end - 1] == '\r'))
            --end;
        return s.substr(begin, end - begin);
    }
};

} // namespace

std::vector<std::pair<std::string, std::string>> json_members(const std::string& object)
{
    std::vector<std::pair<std::string, std::string>> members;
    Scanner r{object};
    // A non-object and "{}" both give an empty list.
    if (!r.take('{') || r.take('}'))
        return members;
    do {
        r.blanks();
        std::string name = r.string();
        // A member without ':' drops every member found so far.
        if (!r.take(':'))
            return {};
        std::string value = r.value();
        if (value.empty())
            return {};   // a text cut short is no object
        members.emplace_back(std::move(name), std::move(value));
    } while (r.take(','));
    return members;
}

std::string json_member_text(const std::string& object, const std::string& name)
{
    for (auto& [member, value] : json_members(object))
        if (member == name)
            return value;
    return {};
}

std::vector<std::string> json_items(const std::string& array)
{
    std::vector<std::string> items;
    Scanner r{array};
    if (!r.take('[') || r.take(']'))
        return items;
    do
        items.push_back(r.value());
    while (r.take(','));
    return items;
}

std::string json_plain(const std::string& value)
{
    Scanner r{value};
    r.blanks();
    if (r.at >= value.size() || value.compare(r.at, 4, "null") == 0)
        return {};
    const char c = value[r.at];
    if (c == '"')
        return r.string();
    std::string out;
    if (c == '[') {
        // ["a",1] gives "a, 1", and {"x":1,"y":"z"} gives "x: 1; y: z".
        for (const std::string& item : json_items(value))
            out += (out.empty() ? "" : ", ") + json_plain(item);
        return out;
    }
    if (c == '{') {
        for (const auto& [name, member] : json_members(value))
            out += (out.empty() ? "" : "; ") + name + ": " + json_plain(member);
        return out;
    }
    return value.substr(r.at);
}
