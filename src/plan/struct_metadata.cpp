/*
 * Turns a parsed StructMetadata ODL tree into swaths and grids keyed by name, and checks one field
 * against that record. structural_metadata walks the SwathStructure and GridStructure nodes under
 * the root and calls read_container on each named entry. read_container gathers dimensions,
 * fields, merged-field names and, for grids, XDim and YDim. Every map keeps all records of a
 * repeated name, so metadata_agrees and dimension_size can refuse an ambiguous name instead of
 * picking one.
 */
#include "plan/struct_metadata.h"

#include <hdf.h>

namespace {

// The text of member `name` of `node` when it occurs once as a string or word.
const OdlValue* single_value(const OdlTree& tree, std::size_t node, const std::string& name)
{
    const std::vector<const OdlMember*> found = odl_members(tree, node, name);
    // A member that occurs more than once, or that is a nested node rather than a value, gives no
    // single value.
    if (found.size() != 1 || found[0]->is_node)
        return nullptr;
    return &found[0]->value;
}

bool text_of(const OdlTree& tree, std::size_t node, const std::string& name, std::string& text)
{
    const OdlValue* value = single_value(tree, node, name);
    if (!value || (value->kind != OdlValue::Kind::string && value->kind != OdlValue::Kind::word))
        return false;
    text = value->text;
    return true;
}

bool integer_of(const OdlTree& tree, std::size_t node, const std::string& name, std::int64_t& number)
{
    const OdlValue* value = single_value(tree, node, name);
    // A limit of 18 characters keeps std::stoll within the range of a 64-bit integer; a longer
    // number is treated as absent.
    if (!value || value->kind != OdlValue::Kind::integer || value->text.size() > 18)
        return false;
    number = std::stoll(value->text);
    return true;
}

// The nested nodes of `node` named `name`.
std::vector<std::size_t> children(const OdlTree& tree, std::size_t node, const std::string& name)
{
    std::vector<std::size_t> found;
    for (const OdlMember* member : odl_members(tree, node, name))
        if (member->is_node)
            found.push_back(member->node);
    return found;
}

// Every node nested directly in `node`.
std::vector<std::size_t> all_children(const OdlTree& tree, std::size_t node)
{
    std::vector<std::size_t> found;
    for (const OdlMember& member : tree.nodes[node].members)
        if (member.is_node)
            found.push_back(member.node);
    return found;
}

void read_fields(const OdlTree& tree, std::size_t container, const std::string& group, const std::string& name_key,
                 MetadataContainer& into)
{
    // Each group node holds one object per field; an object without a text name is skipped.
    for (std::size_t g : children(tree, container, group))
        for (std::size_t object : all_children(tree, g)) {
            std::string name;
            MetadataField field;
            if (!text_of(tree, object, name_key, name))
                continue;
            text_of(tree, object, "DataType", field.data_type);
            const OdlValue* dims = single_value(tree, object, "DimList");
            // DimList may be a list of names or a single value; a single value becomes a
            // one-element list.
            if (dims && dims->kind == OdlValue::Kind::list) {
                for (const OdlValue& item : dims->items)
                    field.dim_list.push_back(item.text);
            } else if (dims) {
                field.dim_list.push_back(dims->text);
            }
            // push_back keeps every record of a repeated field name, so a look-up can see the
            // duplicate.
            into.fields[name].push_back(std::move(field));
        }
}

// The fields the library keeps together in one data set of the merged field's name.
void read_merged(const OdlTree& tree, std::size_t node, MetadataContainer& into)
{
    for (std::size_t g : children(tree, node, "MergedFields"))
        for (std::size_t object : all_children(tree, g)) {
            std::string merged;
            // A missing MergedFieldName leaves merged empty, but each listed field is still marked
            // as merged.
            text_of(tree, object, "MergedFieldName", merged);
            const OdlValue* list = single_value(tree, object, "FieldList");
            if (list && list->kind == OdlValue::Kind::list)
                for (const OdlValue& item : list->items)
                    into.merged[item.text] = merged;
        }
}

MetadataContainer read_container(const OdlTree& tree, std::size_t node, bool grid)
{
    MetadataContainer container;
    read_merged(tree, node, container);
    for (std::size_t g : children(tree, node, "Dimension"))
        for (std::size_t object : all_children(tree, g)) {
            std::string name;
            std::int64_t size = 0;
            // A dimension is recorded only when both its name and an integer Size are present.
            if (text_of(tree, object, "DimensionName", name) && integer_of(tree, object, "Size", size))
                container.dimensions[name].push_back(size);
        }
    // A grid's XDim and YDim come from the grid node itself, and grids read only data fields;
    // swaths read geolocation fields before data fields.
    if (grid) {
        std::int64_t size = 0;
        if (integer_of(tree, node, "XDim", size))
            container.xdim.push_back(size);
        if (integer_of(tree, node, "YDim", size))
            container.ydim.push_back(size);
        read_fields(tree, node, "DataField", "DataFieldName", container);
    } else {
        read_fields(tree, node, "GeoField", "GeoFieldName", container);
        read_fields(tree, node, "DataField", "DataFieldName", container);
    }
    return container;
}

// The one size the metadata gives dimension `name`, or -1.
std::int64_t dimension_size(const MetadataContainer& container, bool grid, const std::string& name)
{
    const auto found = container.dimensions.find(name);
    const std::vector<std::int64_t>* sizes = found == container.dimensions.end() ? nullptr : &found->second;
    if (grid && (name == "XDim" || name == "YDim")) {
        // The grid's own size rules; a Dimension of that name that says otherwise leaves doubt.
        const std::vector<std::int64_t>& own = name == "XDim" ? container.xdim : container.ydim;
        // For example, XDim 3600 with no Dimension of that name gives 3600; XDim 3600 with a
        // Dimension XDim of size 1800, or with two XDim values, gives -1.
        if (own.size() != 1 || (sizes && (sizes->size() != 1 || sizes->front() != own.front())))
            return -1;
        return own.front();
    }
    // Any other dimension needs exactly one recorded size; none or several give -1.
    if (!sizes || sizes->size() != 1)
        return -1;
    return sizes->front();
}

} // namespace

StructuralMetadata structural_metadata(const OdlTree& tree)
{
    StructuralMetadata metadata;
    // Node 0 is read as the root; an empty tree yields empty maps.
    if (tree.nodes.empty())
        return metadata;
    // Each child of a SwathStructure node is one swath; an entry without a SwathName is dropped.
    for (std::size_t structure : children(tree, 0, "SwathStructure"))
        for (std::size_t node : all_children(tree, structure)) {
            std::string name;
            if (text_of(tree, node, "SwathName", name))
                metadata.swaths[name].push_back(read_container(tree, node, false));
        }
    for (std::size_t structure : children(tree, 0, "GridStructure"))
        for (std::size_t node : all_children(tree, structure)) {
            std::string name;
            if (text_of(tree, node, "GridName", name))
                metadata.grids[name].push_back(read_container(tree, node, true));
        }
    return metadata;
}

int32 metadata_number_type(const std::string& data_type)
{
    static const std::pair<const char*, int32> known[] = {
        {"DFNT_UCHAR8", DFNT_UCHAR8}, {"DFNT_CHAR8", DFNT_CHAR8},   {"DFNT_FLOAT32", DFNT_FLOAT32},
        {"DFNT_FLOAT64", DFNT_FLOAT64}, {"DFNT_INT8", DFNT_INT8},   {"DFNT_UINT8", DFNT_UINT8},
        {"DFNT_INT16", DFNT_INT16},   {"DFNT_UINT16", DFNT_UINT16}, {"DFNT_INT32", DFNT_INT32},
        {"DFNT_UINT32", DFNT_UINT32},
    };
    // The text must match exactly, so any difference in case or spacing gives -1.
    for (const auto& [name, code] : known)
        if (data_type == name)
            return code;
    return -1;
}

bool metadata_agrees(const StructuralMetadata& metadata, FileKind kind, const std::string& container,
                     const std::string& field, int32 number_type, const std::vector<int32>& dims,
                     const std::vector<std::string>& dim_names)
{
    const bool grid = kind == FileKind::grid;
    const auto& containers = grid ? metadata.grids : metadata.swaths;
    const auto found = containers.find(container);
    // An unknown container, or one defined more than once, is never vouched for.
    if (found == containers.end() || found->second.size() != 1)
        return false;
    const MetadataContainer& c = found->second.front();
    const auto f = c.fields.find(field);
    if (f == c.fields.end() || f->second.size() != 1 || c.merged.count(field) != 0)
        return false;
    const MetadataField& defined = f->second.front();
    // The number type and the dimension names must match exactly, and there must be as many sizes
    // as names.
    if (metadata_number_type(defined.data_type) != number_type || defined.dim_list != dim_names ||
        dims.size() != dim_names.size())
        return false;
    // Each size must equal what dimension_size derives for the dimension name at the same
    // position.
    for (std::size_t i = 0; i < dims.size(); ++i)
        if (dimension_size(c, grid, defined.dim_list[i]) != dims[i])
            return false;
    return true;
}
