/*
 * Parses ODL text by recursive descent over one Cursor. parse_odl reads statement after statement
 * and keeps a stack of the open GROUP and OBJECT nodes. A GROUP or OBJECT adds a node to the
 * tree's flat nodes vector and a member pointing at it to the node on top. END_GROUP or END_OBJECT
 * pops it, and any other statement adds a member with a value. Values come from read_value, which
 * hands on to read_list, read_quoted, or read_word with typed_word. The first fail is kept, every
 * step stops once it is set, and parse_odl then reports its line and drops the tree.
 */
#include "core/odl.h"

#include <algorithm>
#include <cctype>

namespace {

// Where the parse stands in the text; `error` is set once, and every step after it does nothing.
struct Cursor {
    const std::string& text;
    std::size_t pos = 0;
    std::string error;
    std::size_t error_pos = 0;
};

bool at_end(const Cursor& c) { return c.pos >= c.text.size(); }

// Gives '\0' past the end, so a test against any expected character simply fails there.
char peek(const Cursor& c) { return at_end(c) ? '\0' : c.text[c.pos]; }

void fail(Cursor& c, std::size_t where, const std::string& what)
{
    // Only the first failure is kept, and errors that follow from it are dropped, so the message
    // names the cause.
    if (!c.error.empty())
        return;
    c.error = what;
    c.error_pos = where;
}

std::size_t line_of(const std::string& text, std::size_t pos)
{
    pos = std::min(pos, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// Blanks, line ends and /* */ comments; with `semicolons`, also TRMM's statement ends.
void skip_space(Cursor& c, bool semicolons)
{
    while (!at_end(c) && c.error.empty()) {
        const char ch = c.text[c.pos];
        if (is_blank(ch) || (semicolons && ch == ';')) {
            ++c.pos;
        } else if (ch == '/' && c.pos + 1 < c.text.size() && c.text[c.pos + 1] == '*') {
            const std::size_t close = c.text.find("*/", c.pos + 2);
            if (close == std::string::npos) {
                fail(c, c.pos, "unterminated comment");
                return;
            }
            c.pos = close + 2;
        } else {
            return;
        }
    }
}

// Characters that end an unquoted word or a statement's name.
bool ends_word(char ch)
{
    return is_blank(ch) || ch == '=' || ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}' || ch == ';' ||
           ch == '"' || ch == '\'';
}

std::string read_word(Cursor& c)
{
    const std::size_t start = c.pos;
    while (!at_end(c) && !ends_word(c.text[c.pos]) &&
           !(c.text[c.pos] == '/' && c.pos + 1 < c.text.size() && c.text[c.pos + 1] == '*'))
        ++c.pos;
    return c.text.substr(start, c.pos - start);
}

std::string upper(std::string s)
{
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool all_digits(const std::string& s, std::size_t from, std::size_t to)
{
    // An empty range is not digits, so a lone "+" or "." is no number.
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Digits without the leading zeros JSON does not allow.
std::string json_digits(const std::string& digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    // "007" gives "7", and "000" gives "0".
    return first == std::string::npos ? "0" : digits.substr(first);
}

// A word as a JSON number when it is one: [+-]digits[.digits][e[+-]digits], the digits before or
// after the point may be left out, not both.
OdlValue typed_word(const std::string& word)
{
    OdlValue value;
    value.kind = OdlValue::Kind::word;
    value.text = word;
    // Trace of "-1.5E3": sign "-", point at 2, exponent at 4, integer part "1", fraction "5" and
    // exponent "e3" give the real "-1.5e3". Likewise "+.5" gives "0.5", "5." gives "5.0", "1e+5"
    // gives "1e5", and "007" gives the integer "7".
    std::size_t i = 0;
    std::string sign;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        sign = word[i] == '-' ? "-" : "";
        ++i;
    }
    const std::size_t point = word.find('.', i);
    const std::size_t exponent = word.find_first_of("eE", i);
    const std::size_t mantissa_end = std::min(exponent, word.size());
    const std::size_t int_end = std::min(point, mantissa_end);
    const bool has_int = all_digits(word, i, int_end);
    // A mantissa that starts with digits but holds other characters, as in "12ab" or "1-2", stays
    // a word.
    if (!has_int && int_end != i)
        return value;
    std::string fraction;
    if (point != std::string::npos && point < mantissa_end) {
        if (point + 1 < mantissa_end && !all_digits(word, point + 1, mantissa_end))
            return value;
        fraction = word.substr(point + 1, mantissa_end - point - 1);
    }
    if (!has_int && fraction.empty())
        return value;
    std::string exp;
    if (exponent != std::string::npos) {
        std::size_t e = exponent + 1;
        std::string exp_sign;
        if (e < word.size() && (word[e] == '+' || word[e] == '-')) {
            exp_sign = word[e] == '-' ? "-" : "";
            ++e;
        }
        // An exponent needs digits, so "1e" and "1e+" stay words.
        if (!all_digits(word, e, word.size()))
            return value;
        exp = "e" + exp_sign + word.substr(e);
    }
    const std::string whole = has_int ? json_digits(word.substr(i, int_end - i)) : "0";
    const bool real = point != std::string::npos || exponent != std::string::npos;
    value.kind = real ? OdlValue::Kind::real : OdlValue::Kind::integer;
    value.text = sign + whole + (real && point != std::string::npos ? "." + (fraction.empty() ? "0" : fraction) : "") + exp;
    return value;
}

// A quoted text, the cursor on its opening quote. A writer that broke a long list right after an
// opening quote and indented the next line did not mean the break as part of the text.
OdlValue read_quoted(Cursor& c)
{
    const char quote = c.text[c.pos];
    const std::size_t open = c.pos;
    // There are no escapes: the text runs to the next quote of the same kind, so a double-quoted
    // text may hold single quotes.
    const std::size_t close = c.text.find(quote, open + 1);
    if (close == std::string::npos) {
        fail(c, open, "unterminated string");
        // The cursor jumps to the end, so no caller reads on.
        c.pos = c.text.size();
        return {};
    }
    OdlValue value;
    value.kind = OdlValue::Kind::string;
    std::size_t from = open + 1;
    std::size_t skip = from;
    // Only a line break right after the opening quote, with the blanks and tabs after it, is
    // dropped. "\n    abc" gives "abc", while a text with no break keeps its leading blanks.
    if (skip < close && c.text[skip] == '\r')
        ++skip;
    if (skip < close && c.text[skip] == '\n') {
        ++skip;
        while (skip < close && (c.text[skip] == ' ' || c.text[skip] == '\t'))
            ++skip;
        from = skip;
    }
    value.text = c.text.substr(from, close - from);
    c.pos = close + 1;
    return value;
}

OdlValue read_value(Cursor& c, std::size_t depth);

// A ( ) or { } list, the cursor on its opening bracket.
OdlValue read_list(Cursor& c, std::size_t depth)
{
    const std::size_t open = c.pos;
    // A list closes only with its own bracket, so "(1}" fails with "unexpected '}' in a list".
    const char closing = c.text[c.pos] == '(' ? ')' : '}';
    ++c.pos;
    OdlValue list;
    list.kind = OdlValue::Kind::list;
    // The outermost list of a value has depth 0, so at most odl_max_depth lists nest. The next one
    // fails before any of its items is read.
    if (depth >= odl_max_depth) {
        fail(c, open, "lists nested deeper than " + std::to_string(odl_max_depth));
        return list;
    }
    skip_space(c, false);
    if (peek(c) == closing) {
        ++c.pos;
        return list;
    }
    while (c.error.empty()) {
        list.items.push_back(read_value(c, depth + 1));
        skip_space(c, false);
        if (!c.error.empty())
            break;
        if (at_end(c)) {
            fail(c, open, "unclosed list");
            break;
        }
        // After each item only the closing bracket or a comma may follow. A trailing comma, as in
        // "(1,)", fails on the next item with "unexpected ')' where a value was expected".
        const char ch = c.text[c.pos++];
        if (ch == closing)
            break;
        if (ch != ',') {
            fail(c, c.pos - 1, std::string("unexpected '") + ch + "' in a list");
            break;
        }
        skip_space(c, false);
    }
    return list;
}

// The name a GROUP, OBJECT or their END statement gives, as written.
std::string read_name(Cursor& c)
{
    skip_space(c, false);
    if (!c.error.empty())
        return {};
    if (peek(c) == '"' || peek(c) == '\'')
        return read_quoted(c).text;
    const std::size_t start = c.pos;
    std::string name = read_word(c);
    if (name.empty())
        fail(c, start, "a name was expected");
    return name;
}

OdlValue read_value(Cursor& c, std::size_t depth)
{
    skip_space(c, false);
    if (!c.error.empty())
        return {};
    if (at_end(c)) {
        fail(c, c.pos, "text ends where a value was expected");
        return {};
    }
    const char ch = c.text[c.pos];
    if (ch == '(' || ch == '{')
        return read_list(c, depth);
    if (ch == '"' || ch == '\'')
        return read_quoted(c);
    const std::string word = read_word(c);
    if (word.empty()) {
        fail(c, c.pos, std::string("unexpected '") + ch + "' where a value was expected");
        return {};
    }
    return typed_word(word);
}

// The value after '=' of a statement; none for TRMM's empty "Value= ;".
OdlValue statement_value(Cursor& c)
{
    // A value may follow on the next line, but an empty one is ended by ';'.
    skip_space(c, false);
    // A ';' right after '=' means an empty value of Kind::none, not an error.
    if (!c.error.empty() || peek(c) == ';')
        return {};
    return read_value(c, 0);
}

// True when '=' follows (past blanks and comments on the way), which the cursor then passes.
bool take_equals(Cursor& c)
{
    const std::size_t before = c.pos;
    skip_space(c, false);
    if (peek(c) == '=') {
        ++c.pos;
        return true;
    }
    // Without '=', the cursor goes back to just after the word, undoing the skip.
    c.pos = before;
    return false;
}

std::string kind_name(const OdlNode& node) { return node.object ? "OBJECT" : "GROUP"; }

} // namespace

OdlParse parse_odl(const std::string& text)
{
    OdlParse result;
    Cursor c{text, 0, {}, 0};
    OdlTree& tree = result.tree;
    // Node 0 is the top level and stays at the bottom of the stack of open nodes.
    tree.nodes.emplace_back();
    std::vector<std::size_t> open = {0};
    bool ended = false;
    while (c.error.empty() && !ended) {
        // Semicolons are skipped only here, between statements, never inside values.
        skip_space(c, true);
        if (!c.error.empty())
            break;
        if (at_end(c)) {
            if (open.size() > 1)
                fail(c, c.pos, "text ends inside " + kind_name(tree.nodes[open.back()]) + " " + tree.nodes[open.back()].name);
            else
                fail(c, c.pos, "missing END");
            break;
        }
        const std::size_t start = c.pos;
        const std::string name = read_word(c);
        if (name.empty()) {
            fail(c, start, std::string("unexpected '") + text[start] + "'");
            break;
        }
        const std::string keyword = upper(name);
        // Whether '=' follows decides the meaning: a bare END ends the text, while "END = x" is an
        // ordinary member.
        const bool has_value = take_equals(c);
        if (keyword == "END" && !has_value) {
            if (open.size() > 1)
                fail(c, start, "END inside " + kind_name(tree.nodes[open.back()]) + " " + tree.nodes[open.back()].name);
            // Text after END is not read.
            ended = true;
        } else if (keyword == "GROUP" || keyword == "OBJECT" || keyword == "BEGIN_GROUP" || keyword == "BEGIN_OBJECT") {
            if (!has_value) {
                fail(c, start, name + " without a name");
                break;
            }
            const std::string node_name = read_name(c);
            if (!c.error.empty())
                break;
            // The stack holds node 0 as well, so this fails only when odl_max_depth nodes are
            // already open.
            if (open.size() > odl_max_depth) {
                fail(c, start, "GROUP and OBJECT nested deeper than " + std::to_string(odl_max_depth));
                break;
            }
            OdlNode node;
            node.name = node_name;
            // OBJECT and BEGIN_OBJECT make an object, and GROUP and BEGIN_GROUP make a group.
            node.object = keyword.find("OBJECT") != std::string::npos;
            tree.nodes.push_back(std::move(node));
            OdlMember member;
            member.name = tree.nodes.back().name;
            member.is_node = true;
            // Nodes are linked by index, not by pointer, as later push_backs may move the vector's
            // elements.
            member.node = tree.nodes.size() - 1;
            tree.nodes[open.back()].members.push_back(std::move(member));
            open.push_back(tree.nodes.size() - 1);
        } else if (keyword == "END_GROUP" || keyword == "END_OBJECT") {
            const bool object = keyword == "END_OBJECT";
            // A bare END_GROUP closes the innermost node if it is a group. With a name, the name
            // must match too, so "END_GROUP = B" fails while group A is open.
            const std::string closing = has_value ? read_name(c) : std::string();
            if (!c.error.empty())
                break;
            if (open.size() == 1) {
                fail(c, start, keyword + " without " + (object ? "OBJECT" : "GROUP"));
                break;
            }
            const OdlNode& top = tree.nodes[open.back()];
            if (top.object != object || (has_value && closing != top.name)) {
                fail(c, start, keyword + (has_value ? " = " + closing : "") + " closes " + kind_name(top) + " " + top.name);
                break;
            }
            open.pop_back();
        } else {
            if (!has_value) {
                fail(c, start, name + " without '='");
                break;
            }
            OdlMember member;
            // The name keeps its case as written; only the keyword test ignores case.
            member.name = name;
            member.value = statement_value(c);
            if (!c.error.empty())
                break;
            tree.nodes[open.back()].members.push_back(std::move(member));
        }
    }
    if (!c.error.empty()) {
        result.error = "line " + std::to_string(line_of(text, c.error_pos)) + ": " + c.error;
        // A failed parse hands back no partial tree.
        result.tree = OdlTree{};
        return result;
    }
    result.ok = true;
    return result;
}

bool looks_like_odl(const std::string& text)
{
    Cursor c{text, 0, {}, 0};
    skip_space(c, false);
    if (!c.error.empty())
        return false;
    const std::string keyword = upper(read_word(c));
    // Only the first statement is checked, and only GROUP or OBJECT count, not BEGIN_GROUP.
    return (keyword == "GROUP" || keyword == "OBJECT") && take_equals(c);
}

std::vector<const OdlMember*> odl_members(const OdlTree& tree, std::size_t node, const std::string& name)
{
    std::vector<const OdlMember*> found;
    // An out-of-range node gives no members. The pointers point into `tree` and stay valid while
    // it is unchanged.
    if (node >= tree.nodes.size())
        return found;
    for (const OdlMember& member : tree.nodes[node].members)
        if (member.name == name)
            found.push_back(&member);
    return found;
}
