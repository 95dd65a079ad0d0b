/*
 * Turns the ODL metadata texts among the file's SD attributes, or a swath's or grid's attributes,
 * into manifest members: a JSON object of parse trees and one of parse errors. Both entry points
 * share metadata_objects. Only the file-level path keeps the CoreMetadata and ArchiveMetadata
 * trees, reads ShortName and GranulePointer from them and builds the granule summary.
 */
#include "plan/metadata_members.h"

#include <cctype>
#include <map>

#include "core/json.h"
#include "core/odl.h"
#include "core/odl_json.h"
#include "plan/granule.h"
#include "plan/metadata_texts.h"

namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values;
// this folds "CoreMetadata" and "COREMETADATA" to one key.
std::string lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The trees and errors of `texts` as the two JSON objects; CoreMetadata and ArchiveMetadata (any
// letter case) are kept in `ecs` for the granule.
void metadata_objects(const NamedTexts& texts, std::string& trees, std::string& errors,
                      std::map<std::string, OdlTree>* ecs)
{
    std::vector<std::string> tree_members, error_members;
    for (const auto& [name, text] : texts) {
        OdlParse parse = parse_odl(text);
        // A text that fails to parse still gets a member, as null, so the trees object names every
        // ODL text.
        tree_members.push_back(json_member(name, parse.ok ? odl_node_json(parse.tree) : "null"));
        if (!parse.ok)
            error_members.push_back(json_member(name, json_string(parse.error)));
        const std::string key = lower(name);
        // Only the file-level call passes `ecs`; of several texts whose names differ only in case,
        // the first that parses is kept.
        if (ecs && parse.ok && (key == "coremetadata" || key == "archivemetadata") && ecs->count(key) == 0)
            ecs->emplace(key, std::move(parse.tree));
    }
    trees = json_object(tree_members);
    errors = json_object(error_members);
}

} // namespace

void plan_metadata_members(Plan& plan, int32 sd_id, int32 count)
{
    std::map<std::string, OdlTree> ecs;
    std::string trees, errors;
    metadata_objects(odl_texts(sd_text_attributes(sd_id, count)), trees, errors, &ecs);
    plan.sink.member("metadata", trees);
    plan.sink.member("metadata_errors", errors);
    std::vector<const OdlTree*> order;
    // The fixed order hands ecs_text and granule_json the core tree before the archive tree.
    for (const char* key : {"coremetadata", "archivemetadata"}) {
        const auto found = ecs.find(key);
        if (found != ecs.end())
            order.push_back(&found->second);
    }
    plan.scale_facts.short_name = ecs_text(order, "ShortName");
    plan.granule_pointer = ecs_text(order, "GranulePointer");
    const std::string granule = granule_json(order);
    if (!granule.empty())
        plan.sink.member("granule", granule);
}

std::vector<std::string> eos_metadata_members(int32 id, bool swath)
{
    const NamedTexts texts = odl_texts(eos_text_attributes(id, swath));
    // Without any ODL text the container gets no members at all, not two empty objects.
    if (texts.empty())
        return {};
    std::string trees, errors;
    metadata_objects(texts, trees, errors, nullptr);
    return {json_member("metadata", trees), json_member("metadata_errors", errors)};
}
