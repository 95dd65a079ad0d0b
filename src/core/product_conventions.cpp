/*
 * Chooses a product's scaling rule from a fixed table of name prefixes. product_convention walks
 * the rows in table order and returns the first row whose prefix starts the product name and whose
 * condition the field's attributes meet. Several rows could share a prefix and be told apart by
 * scale_factor. has_noaa_scaling separately tests for a set of range attributes. Both read
 * attributes through first_number, which uses only an attribute's first number.
 */
#include "core/product_conventions.h"

#include <cstring>

namespace {

// MODIS land products store some fields as stored / scale_factor with a scale_factor of 10000, others
// as stored * scale_factor + add_offset with a scale_factor below 1: the condition tells the row that
// fits a field, and a field that fits none falls back on the HDF4 rule.
const ProductConvention table[] = {
    {"MOD13", "MODIS vegetation indices", ScaleConvention::divide, "scale_factor >= 1",
     "MODIS Vegetation Index User's Guide (MOD13 series), Collection 6: NDVI = stored / 10000"},
    {"MYD13", "MODIS vegetation indices", ScaleConvention::divide, "scale_factor >= 1",
     "MODIS Vegetation Index User's Guide (MOD13 series), Collection 6: NDVI = stored / 10000"},
    {"MOD09", "MODIS surface reflectance", ScaleConvention::divide, "scale_factor >= 1",
     "MODIS Surface Reflectance User's Guide, Collection 6: reflectance = stored / 10000"},
    {"MYD09", "MODIS surface reflectance", ScaleConvention::divide, "scale_factor >= 1",
     "MODIS Surface Reflectance User's Guide, Collection 6: reflectance = stored / 10000"},
    {"MOD11", "MODIS land surface temperature", ScaleConvention::cf, "scale_factor < 1",
     "MODIS LST Products User's Guide (MOD11), Collection 6: LST = stored * 0.02"},
    {"MYD11", "MODIS land surface temperature", ScaleConvention::cf, "scale_factor < 1",
     "MODIS LST Products User's Guide (MOD11), Collection 6: LST = stored * 0.02"},
    {"MCD43", "MODIS BRDF/albedo", ScaleConvention::cf, "scale_factor < 1",
     "MCD43 BRDF/Albedo User's Guide, Collection 6: albedo = stored * 0.001"},
    {"MOD15", "MODIS leaf area index", ScaleConvention::cf, "scale_factor < 1",
     "MODIS LAI/FPAR User's Guide (MOD15), Collection 6: LAI = stored * 0.1"},
    {"MYD15", "MODIS leaf area index", ScaleConvention::cf, "scale_factor < 1",
     "MODIS LAI/FPAR User's Guide (MOD15), Collection 6: LAI = stored * 0.1"},
    {"MCD15", "MODIS leaf area index", ScaleConvention::cf, "scale_factor < 1",
     "MODIS LAI/FPAR User's Guide (MOD15), Collection 6: LAI = stored * 0.1"},
    {"MOD16", "MODIS evapotranspiration", ScaleConvention::cf, "scale_factor < 1",
     "MODIS Global Terrestrial Evapotranspiration (MOD16) User's Guide: ET = stored * 0.1"},
    {"MOD17", "MODIS gross and net primary production", ScaleConvention::cf, "scale_factor < 1",
     "MODIS GPP/NPP (MOD17) User's Guide: GPP = stored * 0.0001"},
    {"MYD17", "MODIS gross and net primary production", ScaleConvention::cf, "scale_factor < 1",
     "MODIS GPP/NPP (MOD17) User's Guide: GPP = stored * 0.0001"},
    {"MOD10", "MODIS snow cover", ScaleConvention::cf, "",
     "MODIS Snow Products User Guide (MOD10), Collection 6: stored values are the physical values"},
    {"MYD10", "MODIS snow cover", ScaleConvention::cf, "",
     "MODIS Snow Products User Guide (MOD10), Collection 6: stored values are the physical values"},
    {"MOD04", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MOD05", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MOD06", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MOD07", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MOD08", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MOD35", "MODIS cloud mask", ScaleConvention::hdf4, "",
     "MODIS Cloud Mask (MOD35) user's guide: scale_factor * (stored - add_offset)"},
    {"MYD04", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MYD05", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MYD06", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MYD07", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MYD08", "MODIS atmosphere", ScaleConvention::hdf4, "",
     "MODIS Atmosphere products' Slope_and_Offset_Usage: scale_factor * (stored - add_offset)"},
    {"MYD35", "MODIS cloud mask", ScaleConvention::hdf4, "",
     "MODIS Cloud Mask (MOD35) user's guide: scale_factor * (stored - add_offset)"},
    {"AE_", "AMSR-E", ScaleConvention::cf, "",
     "NSIDC AMSR-E/Aqua L2 and L3 user guides: value = stored * scale factor + offset"},
    {"MI", "MISR", ScaleConvention::cf, "",
     "MISR Data Products Specifications (JPL D-13963): value = stored * scale_factor + add_offset"},
    {"CER", "CERES", ScaleConvention::hdf4, "",
     "CERES Data Products Catalog: parameters are stored as physical float values, unscaled"},
    {"CLZAVG", "CERES", ScaleConvention::hdf4, "",
     "CERES Data Products Catalog: parameters are stored as physical float values, unscaled"},
    {"TRMM 1B", "TRMM", ScaleConvention::divide, "scale_factor",
     "TRMM File Specifications (TSDIS ICS Vol. 3): stored = physical * scale_factor"},
    {"TRMM 2A", "TRMM", ScaleConvention::divide, "scale_factor",
     "TRMM File Specifications (TSDIS ICS Vol. 3): stored = physical * scale_factor"},
    {"TRMM 3B", "TRMM", ScaleConvention::divide, "scale_factor",
     "TRMM File Specifications (TSDIS ICS Vol. 3): stored = physical * scale_factor"},
};

// This returns false when the attribute is absent or holds no numbers. Otherwise out gets the
// first number, and any further numbers are ignored.
bool first_number(const std::map<std::string, AttributeValue>& values, const char* name, double& out)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.numbers.empty())
        return false;
    out = found->second.numbers.front();
    return true;
}

bool meets(const char* condition, const std::map<std::string, AttributeValue>& attributes)
{
    // An empty condition matches every field, even one without scale_factor.
    if (*condition == '\0')
        return true;
    double scale = 0;
    // Any non-empty condition needs a numeric scale_factor. Without one the row is skipped, so the
    // search moves on to later rows or ends with no row.
    if (!first_number(attributes, "scale_factor", scale))
        return false;
    if (std::strcmp(condition, "scale_factor >= 1") == 0)
        return scale >= 1;
    if (std::strcmp(condition, "scale_factor < 1") == 0)
        return scale < 1;
    // A condition that is neither comparison, such as "scale_factor" alone, only demands that the
    // attribute exist: a scale_factor of 0.01 or 10000 matches alike.
    return true;
}

} // namespace

const ProductConvention* product_conventions(std::size_t& count)
{
    // The count comes from the array's size, so rows added to the table are counted without any
    // other change.
    count = sizeof table / sizeof table[0];
    return table;
}

const ProductConvention* product_convention(const std::string& product, const std::map<std::string, AttributeValue>& attributes)
{
    // An empty product name never matches, and nullptr tells the caller that no product rule
    // applies.
    if (product.empty())
        return nullptr;
    // rfind from position 0 tests for a prefix, and the first matching row wins. A field whose
    // prefix row requires scale_factor >= 1 takes that row with 10000. With 0.0001 the condition
    // fails, and unless a later row shares the prefix, nullptr is returned.
    for (const ProductConvention& row : table)
        if (product.rfind(row.prefix, 0) == 0 && meets(row.condition, attributes))
            return &row;
    return nullptr;
}

bool has_noaa_scaling(const std::map<std::string, AttributeValue>& attributes)
{
    double v = 0;
    // Each of the four range attributes must carry a number, and the first one missing gives false
    // at once.
    for (const char* name : {"SCALED_MIN", "SCALED_MAX", "RANGE_MIN", "RANGE_MAX"})
        if (!first_number(attributes, name, v))
            return false;
    // With all four present, SCALED refuses only when its first number is 0. A SCALED that is
    // absent or holds no number counts as scaled.
    return !first_number(attributes, "SCALED", v) || v != 0;
}
