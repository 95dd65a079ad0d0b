/*
 * Builds a JSON description of a file's annotations. annotations_json opens the AN interface and
 * reads the file labels, file descriptions, data labels and data descriptions, in that order. It
 * keeps the file texts in two lists and groups the data annotations by the tag and reference of
 * the object each one describes, keeping objects in the order they first appear. Each object is
 * then named through the interface that owns its kind and written out with its labels and
 * descriptions. counts.annotations grows once for each annotation selected, even when the object
 * it describes cannot be found.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/hdf_libraries.h"
#include "core/json.h"
#include "core/scope_exit.h"
#include "plan/objects_plan.h"
#include "plan/sd_objects.h"
#include "plan/vgroups.h"

namespace {

// One described object, with its labels and descriptions kept in reading order.
struct Annotated {
    int32 tag = 0, ref = 0;
    std::vector<std::string> labels, descriptions;
};

std::string annotation_text(int32 ann_id)
{
    const int32 length = ANannlen(ann_id);
    if (length <= 0)
        return {};
    // One byte more than the reported length, so the library has room to write a terminator.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    if (ANreadann(ann_id, text.data(), length + 1) == FAIL)
        return {};
    text.resize(static_cast<std::size_t>(length));
    // Strips trailing NULs, so a length of 5 holding "abc" followed by two NULs yields "abc".
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The object a data label or description describes: the first four bytes of its element hold the
// object's tag and reference, big-endian.
bool described_object(int32 hdf_id, int32 ann_id, int32& tag, int32& ref)
{
    uint16 own_tag = 0, own_ref = 0;
    if (ANid2tagref(ann_id, &own_tag, &own_ref) == FAIL)
        return false;
    const int32 length = Hlength(hdf_id, own_tag, own_ref);
    if (length < 4)
        return false;
    std::vector<unsigned char> element(static_cast<std::size_t>(length));
    if (Hgetelement(hdf_id, own_tag, own_ref, element.data()) == FAIL)
        return false;
    // Example: element bytes 0x02 0xBE 0x00 0x03 give tag 702 and ref 3.
    tag = element[0] << 8 | element[1];
    ref = element[2] << 8 | element[3];
    return true;
}

const char* kind_of(int32 tag)
{
    switch (tag) {
    case DFTAG_NDG: case DFTAG_SDG: case DFTAG_SD: return "data set";
    case DFTAG_RIG: case DFTAG_RI: case DFTAG_RI8: case DFTAG_CI8: case DFTAG_CI: return "image";
    case DFTAG_VH: return "vdata";
    case DFTAG_VG: return "vgroup";
    // Tags not listed here are reported with the kind "object".
    default: return "object";
    }
}

std::string object_name(int32 hdf_id, int32 sd_id, int32 tag, int32 ref)
{
    std::string name(VSNAMELENMAX + 1, '\0');
    if (tag == DFTAG_VH) {
        const int32 id = VSattach(hdf_id, ref, "r");
        if (id == FAIL)
            return {};
        ScopeExit detach{[id] { VSdetach(id); }};
        return VSgetname(id, name.data()) == FAIL ? std::string() : std::string(name.c_str());
    }
    if (tag == DFTAG_VG) {
        const int32 id = Vattach(hdf_id, ref, "r");
        if (id == FAIL)
            return {};
        ScopeExit detach{[id] { Vdetach(id); }};
        return vgroup_name(id);
    }
    // Data sets are named only when an SD interface id is given. Their reference is mapped to an
    // index before they can be selected.
    if ((tag == DFTAG_NDG || tag == DFTAG_SDG) && sd_id != -1) {
        const int32 index = SDreftoindex(sd_id, ref);
        const int32 id = index == FAIL ? FAIL : SDselect(sd_id, index);
        if (id == FAIL)
            return {};
        ScopeExit release{[id] { SDendaccess(id); }};
        std::string sds = name_buffer(id);
        int32 rank = 0, type = 0, attributes = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
        return SDgetinfo(id, sds.data(), &rank, dims.data(), &type, &attributes) == FAIL ? std::string()
                                                                                         : std::string(sds.c_str());
    }
    // Images are found by mapping their reference to an index within a GR interface started on the
    // same file.
    if (std::string(kind_of(tag)) == "image") {
        name.assign(65536, '\0');   // GR copies the name whole and tells no length
        const int32 gr = GRstart(hdf_id);
        if (gr == FAIL)
            return {};
        ScopeExit end{[gr] { GRend(gr); }};
        const int32 index = GRreftoindex(gr, static_cast<uint16>(ref));
        const int32 id = index == FAIL ? FAIL : GRselect(gr, index);
        if (id == FAIL)
            return {};
        ScopeExit release{[id] { GRendaccess(id); }};
        int32 components = 0, type = 0, interlace = 0, dims[2] = {0, 0}, attributes = 0;
        return GRgetiminfo(id, name.data(), &components, &type, &interlace, dims, &attributes) == FAIL
                   ? std::string()
                   : std::string(name.c_str());
    }
    // Every other tag gets no name, and it is written as JSON null.
    return {};
}

std::string strings(const std::vector<std::string>& texts)
{
    // Gives a JSON array of JSON strings, or "[]" when the list is empty.
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        list += (i ? "," : "") + json_string(texts[i]);
    return list + "]";
}

} // namespace

std::string annotations_json(int32 hdf_id, int32 sd_id, ObjectCounts& counts)
{
    const int32 an_id = ANstart(hdf_id);
    // "null" stands for a file whose annotations cannot be opened or counted.
    if (an_id == FAIL)
        return "null";
    ScopeExit end{[an_id] { ANend(an_id); }};
    int32 totals[4] = {0, 0, 0, 0};   // file labels, file descriptions, data labels, data descriptions
    if (ANfileinfo(an_id, &totals[0], &totals[1], &totals[2], &totals[3]) == FAIL)
        return "null";
    std::vector<std::string> file_texts[2];
    std::vector<Annotated> objects;
    std::map<std::pair<int32, int32>, std::size_t> object_at;
    const ann_type types[4] = {AN_FILE_LABEL, AN_FILE_DESC, AN_DATA_LABEL, AN_DATA_DESC};
    // k indexes totals, types and file_texts together: 0 and 1 are file annotations, 2 and 3 are
    // data annotations.
    for (int k = 0; k < 4; ++k) {
        for (int32 i = 0; i < totals[k]; ++i) {
            const int32 ann_id = ANselect(an_id, i, types[k]);
            if (ann_id == FAIL)
                continue;
            ScopeExit release{[ann_id] { ANendaccess(ann_id); }};
            ++counts.annotations;
            const std::string text = annotation_text(ann_id);
            if (k < 2) {
                file_texts[k].push_back(text);
                continue;
            }
            int32 tag = 0, ref = 0;
            // A data annotation whose described object cannot be read is still counted, but it is
            // left out of the JSON.
            if (!described_object(hdf_id, ann_id, tag, ref))
                continue;
            // The first annotation for a tag and ref pair adds an object at index objects.size().
            // A later one, such as a description after a label of the same pair, appends to that
            // same entry.
            const auto [at, added] = object_at.emplace(std::make_pair(tag, ref), objects.size());
            if (added)
                objects.push_back({tag, ref, {}, {}});
            (k == 2 ? objects[at->second].labels : objects[at->second].descriptions).push_back(text);
        }
    }
    std::string described = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Annotated& o = objects[i];
        const std::string name = object_name(hdf_id, sd_id, o.tag, o.ref);
        // An empty name becomes JSON null, not an empty string.
        described += (i ? "," : "") + json_object({json_member("tag", std::to_string(o.tag)),
                                                   json_member("ref", std::to_string(o.ref)),
                                                   json_member("kind", json_string(kind_of(o.tag))),
                                                   json_member("name", name.empty() ? "null" : json_string(name)),
                                                   json_member("labels", strings(o.labels)),
                                                   json_member("descriptions", strings(o.descriptions))});
    }
    return json_object({json_member("file_labels", strings(file_texts[0])),
                        json_member("file_descriptions", strings(file_texts[1])),
                        json_member("objects", described + "]")});
}
