/*
 * Pulls the granule's identity, time range and footprint from parsed ECS metadata trees and writes
 * them as JSON. Names are matched without regard to letter case. Each item comes from the first
 * tree, in the given order, that has it, and null trees are passed over.
 */
#include "plan/granule.h"

#include <cctype>

#include "core/json.h"
#include "core/odl_json.h"

namespace {

// Compares byte by byte after toupper, so "ShortName" matches "SHORTNAME". Names of different
// lengths never match.
bool same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

const OdlValue* ecs_value(const OdlTree& tree, const std::string& name)
{
    // Nodes are numbered in the order they open: a scan in that order is a walk in file order.
    for (const OdlNode& node : tree.nodes) {
        if (!same_name(node.name, name))
            continue;
        // A node of that name with no plain VALUE member does not end the scan, so a later node of
        // the same name can still supply the value.
        for (const OdlMember& member : node.members)
            if (!member.is_node && same_name(member.name, "VALUE"))
                return &member.value;
    }
    return nullptr;
}

namespace {

const OdlValue* first_value(const std::vector<const OdlTree*>& trees, const std::string& name)
{
    for (const OdlTree* tree : trees)
        if (const OdlValue* value = tree ? ecs_value(*tree, name) : nullptr)
            return value;
    return nullptr;
}

bool is_number(const OdlValue& v) { return v.kind == OdlValue::Kind::integer || v.kind == OdlValue::Kind::real; }

// Sides are taken in the order west, east, north, south. A tree that lacks a side, or gives one
// that is not a number, is passed over for the next tree.
std::string bounding_rectangle(const std::vector<const OdlTree*>& trees)
{
    static const char* const sides[][2] = {{"west", "WESTBOUNDINGCOORDINATE"}, {"east", "EASTBOUNDINGCOORDINATE"},
                                           {"north", "NORTHBOUNDINGCOORDINATE"}, {"south", "SOUTHBOUNDINGCOORDINATE"}};
    // All four sides from one tree, so that a rectangle is never pieced together from two.
    for (const OdlTree* tree : trees) {
        std::vector<std::string> members;
        for (const auto& side : sides) {
            const OdlValue* v = tree ? ecs_value(*tree, side[1]) : nullptr;
            if (!v || !is_number(*v))
                break;
            members.push_back(json_member(side[0], v->text));
        }
        if (members.size() == 4)
            return json_object(members);
    }
    return "";
}

std::string gring(const std::vector<const OdlTree*>& trees)
{
    for (const OdlTree* tree : trees) {
        const OdlValue* lat = tree ? ecs_value(*tree, "GRINGPOINTLATITUDE") : nullptr;
        const OdlValue* lon = tree ? ecs_value(*tree, "GRINGPOINTLONGITUDE") : nullptr;
        // Both lists must be present and of one nonempty length; otherwise the next tree is tried.
        if (!lat || !lon || lat->kind != OdlValue::Kind::list || lon->kind != OdlValue::Kind::list ||
            lat->items.size() != lon->items.size() || lat->items.empty())
            continue;
        std::string points = "[";
        bool numbers = true;
        // Pairs are written latitude first, from the values' text: latitudes 10,20 and longitudes
        // 30,40 give [[10,30],[20,40]]. A single non-number item rejects the whole tree.
        for (std::size_t i = 0; i < lat->items.size(); ++i) {
            numbers = numbers && is_number(lat->items[i]) && is_number(lon->items[i]);
            points += (i ? ",[" : "[") + lat->items[i].text + "," + lon->items[i].text + "]";
        }
        if (numbers)
            return points + "]";
    }
    return "";
}

} // namespace

std::string granule_json(const std::vector<const OdlTree*>& trees)
{
    static const char* const items[] = {"ShortName",          "VersionID",          "LocalGranuleID",
                                        "RangeBeginningDate", "RangeBeginningTime", "RangeEndingDate",
                                        "RangeEndingTime",    "DayNightFlag"};
    std::vector<std::string> members;
    bool any = false;
    for (const char* item : items) {
        const OdlValue* value = first_value(trees, item);
        // An absent item still gets a member, set to null, so the object always has all ten
        // members. The flag any only records whether something was found.
        any = any || value;
        members.push_back(json_member(item, value ? odl_value_json(*value) : "null"));
    }
    const std::string rectangle = bounding_rectangle(trees);
    const std::string points = gring(trees);
    any = any || !rectangle.empty() || !points.empty();
    members.push_back(json_member("bounding_rectangle", rectangle.empty() ? "null" : rectangle));
    members.push_back(json_member("gring", points.empty() ? "null" : points));
    return any ? json_object(members) : "";
}

std::string ecs_text(const std::vector<const OdlTree*>& trees, const std::string& name)
{
    const OdlValue* value = first_value(trees, name);
    // Only string and word values give text; a number stored under that name gives "".
    return value && (value->kind == OdlValue::Kind::string || value->kind == OdlValue::Kind::word) ? value->text : "";
}
