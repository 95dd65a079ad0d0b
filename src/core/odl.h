// Parsing ODL text (the ECS and HDF-EOS metadata: GROUP / OBJECT ... END) into a tree of typed values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// One value of a member: a quoted text, an unquoted word, a number or a parenthesised list.
struct OdlValue {
    enum class Kind { none, string, word, integer, real, list };
    Kind kind = Kind::none;            // none: the statement gave no value (TRMM's "Value= ;")
    std::string text;                  // the string or word as written; a number as JSON number text
    std::vector<OdlValue> items;       // a list's items
};

/// One statement inside a GROUP or OBJECT, in file order: a member with its value, or a nested node.
struct OdlMember {
    std::string name;
    bool is_node = false;
    OdlValue value;                    // a member's value
    std::size_t node = 0;              // a nested node's index in OdlTree::nodes
};

/// A GROUP or OBJECT (or the text's top level, node 0).
struct OdlNode {
    std::string name;
    bool object = false;               // OBJECT rather than GROUP
    std::vector<OdlMember> members;
};

/// A parsed text: nodes[0] is its top level.
struct OdlTree {
    std::vector<OdlNode> nodes;
};

/// The outcome of a parse: a tree, or "line N: what" when the text does not parse.
struct OdlParse {
    bool ok = false;
    OdlTree tree;
    std::string error;
};

/// GROUP and OBJECT nest at most this deep, lists inside a value too: deeper input is refused rather
/// than handed on to readers whose own nesting limits it would exceed.
constexpr std::size_t odl_max_depth = 128;

/// Parses `text`; never throws on malformed input (only std::bad_alloc).
OdlParse parse_odl(const std::string& text);

/// True when `text` reads as ODL: its first statement, past blanks and comments, is a GROUP or OBJECT.
bool looks_like_odl(const std::string& text);

/// The members of `node` named `name` (case as written), in file order.
std::vector<const OdlMember*> odl_members(const OdlTree& tree, std::size_t node, const std::string& name);
