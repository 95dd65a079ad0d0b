// The scale rules products document, keyed by the product: the table a field's rule falls back on.
#pragma once

#include <map>
#include <string>

#include "core/attribute_values.h"
#include "core/scale_rule.h"

/// One row: the products it covers, the rule, and where the products' documentation states it.
struct ProductConvention {
    const char* prefix;        // an ECS ShortName beginning so ("MOD13"), or "TRMM 1B" for TRMM's algorithms
    const char* family;        // what the products are, as the source names them ("MODIS vegetation indices")
    ScaleConvention rule;
    const char* condition;     // when it applies: "" always, "scale_factor >= 1", "scale_factor < 1",
                               // "scale_factor"
    const char* documented;    // where the convention is documented
};

/// The rows, in the order they are tried.
const ProductConvention* product_conventions(std::size_t& count);

/// The first row for `product` (a ShortName, or "TRMM " and an algorithm such as "TRMM 1B21") whose
/// condition the field's attributes meet; nullptr when none.
const ProductConvention* product_convention(const std::string& product, const std::map<std::string, AttributeValue>& attributes);

/// The field carries NOAA's scaling attributes: SCALED_MIN, SCALED_MAX, RANGE_MIN and RANGE_MAX, and
/// a SCALED other than 0 if any.
bool has_noaa_scaling(const std::map<std::string, AttributeValue>& attributes);
