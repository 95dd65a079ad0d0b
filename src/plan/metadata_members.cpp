#include "plan/metadata_members.h"

#include <cctype>
#include <map>

#include "core/json.h"
#include "core/odl.h"
#include "core/odl_json.h"
#include "plan/granule.h"
#include "plan/metadata_texts.h"

namespace {

std::string lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace

void plan_metadata_members(Plan& plan, int32 sd_id, int32 count)
{
    std::vector<std::string> trees, errors;
    std::map<std::string, OdlTree> ecs;   // "coremetadata", "archivemetadata": for the granule
    for (auto& [name, text] : odl_file_attributes(sd_id, count)) {
        OdlParse parse = parse_odl(text);
        trees.push_back(json_member(name, parse.ok ? odl_node_json(parse.tree) : "null"));
        if (!parse.ok)
            errors.push_back(json_member(name, json_string(parse.error)));
        const std::string key = lower(name);
        if (parse.ok && (key == "coremetadata" || key == "archivemetadata") && ecs.count(key) == 0)
            ecs.emplace(key, std::move(parse.tree));
    }
    plan.sink.member("metadata", json_object(trees));
    plan.sink.member("metadata_errors", json_object(errors));
    std::vector<const OdlTree*> order;
    for (const char* key : {"coremetadata", "archivemetadata"}) {
        const auto found = ecs.find(key);
        if (found != ecs.end())
            order.push_back(&found->second);
    }
    const std::string granule = granule_json(order);
    if (!granule.empty())
        plan.sink.member("granule", granule);
}
