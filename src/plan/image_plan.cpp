/*
 * Plans the GR raster images of a file. Every image that can be inquired is counted. When export
 * is asked, the images become one container with a text line listing their names, one planned file
 * per image, and one more for each image with a usable palette. Each GR access ends within the
 * function that opens it, so attributes are read by selecting the image again by its index.
 */
#include <string>
#include <vector>

#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "plan/attributes.h"
#include "plan/objects_plan.h"

namespace {

struct Image {
    int32 index = -1;
    std::string name;
    int32 components = 0, number_type = 0, interlace = 0, width = 0, height = 0, attributes = 0;
    bool palette = false;
    int32 palette_components = 0, palette_type = 0, palette_entries = 0;
};

// A false result leaves the image out entirely: it is neither counted nor planned.
bool inquire(int32 gr_id, int32 index, Image& image)
{
    const int32 ri = GRselect(gr_id, index);
    if (ri == FAIL)
        return false;
    ScopeExit release{[ri] { GRendaccess(ri); }};
    // GR copies the name whole and tells no length: room for any name a Vgroup can carry.
    std::string name(65536, '\0');
    int32 dims[2] = {0, 0};
    if (GRgetiminfo(ri, name.data(), &image.components, &image.number_type, &image.interlace, dims,
                    &image.attributes) == FAIL)
        return false;
    image.index = index;
    // The name is cut at its first zero byte when it is copied.
    image.name = name.c_str();
    // GR gives width first, while the planned dims put height first.
    image.width = dims[0];
    image.height = dims[1];
    const int32 lut = GRgetlutid(ri, 0);
    int32 lut_interlace = 0;
    // An image has a palette only when its first palette is found and inquired, and has both
    // components and entries above zero.
    image.palette = lut != FAIL &&
                    GRgetlutinfo(lut, &image.palette_components, &image.palette_type, &lut_interlace,
                                 &image.palette_entries) != FAIL &&
                    image.palette_components > 0 && image.palette_entries > 0;
    return true;
}

std::string image_attributes(int32 gr_id, int32 index, int32 count, std::string& types)
{
    // types starts as an empty object, so a failed select still leaves valid JSON in both results.
    types = "{}";
    const int32 ri = GRselect(gr_id, index);
    if (ri == FAIL)
        return "{}";
    ScopeExit release{[ri] { GRendaccess(ri); }};
    return gr_attributes_json(ri, count, &types);
}

PlannedFile image_file(Plan& plan, const Image& image, int32 container)
{
    std::vector<int32> dims = {image.height, image.width};
    std::vector<std::string> names = {"height", "width"};
    // A single-component image stays two-dimensional. A 3-component image 200 wide and 100 high
    // gets dims {100, 200, 3}.
    if (image.components != 1) {
        dims.push_back(image.components);
        names.push_back("components");
    }
    PlannedFile file = object_file(plan, FileKind::image, container, image.name, image.index, "GR_" + image.name,
                                   image.number_type, dims, names);
    file.interlace = image.interlace;
    return file;
}

PlannedFile palette_file(Plan& plan, const Image& image, int32 container)
{
    // Palette dims are entries by components, under the image's name with _palette appended.
    return object_file(plan, FileKind::palette, container, image.name, image.index, "GR_" + image.name + "_palette",
                       image.palette_type, {image.palette_entries, image.palette_components}, {"entries", "components"});
}

} // namespace

void plan_images(Plan& plan, int32 hdf_id, bool export_them, ObjectCounts& counts)
{
    const int32 gr_id = GRstart(hdf_id);
    if (gr_id == FAIL)
        return;
    ScopeExit end{[gr_id] { GRend(gr_id); }};
    int32 count = 0, file_attributes = 0;
    if (GRfileinfo(gr_id, &count, &file_attributes) == FAIL)
        return;
    std::vector<Image> images;
    for (int32 index = 0; index < count; ++index) {
        Image image;
        if (inquire(gr_id, index, image))
            images.push_back(image);
    }
    // Palettes and images are counted whether or not they are exported.
    for (const Image& image : images)
        counts.palettes += image.palette ? 1 : 0;
    counts.images += static_cast<int32>(images.size());
    if (!export_them || images.empty())
        return;

    // File-level attributes are emitted only when there are some.
    if (plan.attributes && file_attributes > 0)
        plan.sink.member("image_attributes", gr_attributes_json(gr_id, file_attributes));
    // The container number is taken only when images are exported, and all images and palettes
    // share it.
    const int32 container = plan.containers++;
    std::string list;
    for (const Image& image : images)
        list += (list.empty() ? "" : ",") + image.name;
    plan.sink.text(container, true, format("\nRaster image(s): %s\n", list.c_str()));
    for (const Image& image : images) {
        PlannedFile file = image_file(plan, image, container);
        if (plan.attributes)
            file.attributes = image_attributes(gr_id, image.index, image.attributes, file.attribute_types);
        plan.sink.file(file);
        // Each palette file follows its image's file.
        if (image.palette)
            plan.sink.file(palette_file(plan, image, container));
    }
}
