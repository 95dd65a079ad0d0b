// What a file holds besides swaths, grids and data sets: raster images, Vdata tables, HDF-EOS points
// and annotations, planned after the three phases.
#pragma once

#include <string>
#include <vector>

#include "plan/plan.h"

/// How many objects of each kind a pass found (planned or not).
struct ObjectCounts {
    int32 images = 0, palettes = 0, tables = 0, points = 0, annotations = 0;
    std::vector<std::string> table_attributes;   // manifest: each planned table's own, by its reference
};

/// With plan.all, plans every raster image and its palette, every user table's fields and every point
/// level's fields, in this order; with the manifest (plan.attributes), sends the annotations (with
/// plan.all) and, per kind, how many objects the run does not export. `hdf_id`: the file open through
/// Hopen with its Vgroup interface started, or -1 to open it here; `eos_id`: an HDF-EOS file id of
/// the same file, or -1; `sd_id`: its SD interface, or -1.
void export_objects(Plan& plan, const std::string& input, int32 hdf_id, int32 eos_id, int32 sd_id);

/// A planned image, palette, table field or point level field of swath-like `container` (a heading's
/// number): `name`, the object's `index`, the output name made of `stem` (unique in the run), the
/// number type, the dimensions with their report names, and the field report.
PlannedFile object_file(Plan& plan, FileKind kind, int32 container, const std::string& name, int32 index,
                        const std::string& stem, int32 number_type, std::vector<int32> dims,
                        std::vector<std::string> names);

/// Plans (when `export_them`) or only counts the raster images and palettes of the GR interface.
void plan_images(Plan& plan, int32 hdf_id, bool export_them, ObjectCounts& counts);

/// Plans (when `export_them`) or only counts the Vdata tables that hold user data.
void plan_tables(Plan& plan, int32 hdf_id, bool export_them, ObjectCounts& counts);

/// Plans (when `export_them`) or only counts the HDF-EOS points, one file per level field.
void plan_points(Plan& plan, int32 eos_id, bool export_them, ObjectCounts& counts, const std::string& input);

/// The file's and its objects' labels and descriptions as a JSON object ("null" when the file has
/// none to tell); counts them. `sd_id`: the SD interface, for data-set names, or -1.
std::string annotations_json(int32 hdf_id, int32 sd_id, ObjectCounts& counts);
