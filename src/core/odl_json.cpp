/*
 * Renders a parsed ODL tree as JSON text. odl_value_json turns one value into a JSON literal.
 * odl_node_json turns one node's members into an object and calls back into either function for
 * each member, so nested nodes become nested objects and lists become nested arrays. Members that
 * share a name are merged into one array, and names keep the order in which they first appear.
 */
#include "core/odl_json.h"

#include <unordered_map>
#include <vector>

#include "core/json.h"

// Both recurse, but only as deep as the parser lets GROUP, OBJECT and lists nest.

std::string odl_value_json(const OdlValue& value)
{
    // Strings and words are quoted through json_string. Integers and reals are copied unquoted
    // from their text.
    switch (value.kind) {
    case OdlValue::Kind::none:
        return "null";
    case OdlValue::Kind::string:
    case OdlValue::Kind::word:
        return json_string(value.text);
    case OdlValue::Kind::integer:
    case OdlValue::Kind::real:
        return value.text;
    case OdlValue::Kind::list:
        break;
    }
    // Only a list reaches here, and an empty list gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < value.items.size(); ++i)
        text += (i ? "," : "") + odl_value_json(value.items[i]);
    return text + "]";
}

namespace {

std::string member_json(const OdlTree& tree, const OdlMember& member)
{
    return member.is_node ? odl_node_json(tree, member.node) : odl_value_json(member.value);
}

} // namespace

std::string odl_node_json(const OdlTree& tree, std::size_t node)
{
    // An index past the last node gives an empty object instead of an out-of-range read.
    if (node >= tree.nodes.size())
        return "{}";
    const std::vector<OdlMember>& members = tree.nodes[node].members;
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;
    // This first pass groups member positions by name, and a name enters order when its position
    // list is still empty. For members a, b, a, order is [a, b], a maps to {0,2} and b maps to
    // {1}.
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::vector<std::size_t>& at = by_name[members[i].name];
        if (at.empty())
            order.push_back(members[i].name);
        at.push_back(i);
    }
    std::vector<std::string> out;
    out.reserve(order.size());
    for (const std::string& name : order) {
        const std::vector<std::size_t>& at = by_name[name];
        // A name seen once stays a plain member. In the a, b, a example, b is written as it is and
        // a becomes an array of members 0 and 2.
        if (at.size() == 1) {
            out.push_back(json_member(name, member_json(tree, members[at[0]])));
            continue;
        }
        std::string array = "[";
        for (std::size_t k = 0; k < at.size(); ++k)
            array += (k ? "," : "") + member_json(tree, members[at[k]]);
        out.push_back(json_member(name, array + "]"));
    }
    return json_object(out);
}
