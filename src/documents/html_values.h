// Parts of a file's section on the page that tell what its values are: the table of the most
// frequent values of bit fields and classes with their legend, and a grid's projection by name.
#pragma once

#include <cstdint>
#include <string>

#include "core/display_rule.h"

/// The table of the most frequent stored values (value, its physical value where `rule` scales,
/// count, share of the `valid` values, its colour in the quick-look) from the quick-look's
/// "frequent" member `frequent_json`; empty when there is none.
std::string frequent_values_table(const std::string& frequent_json, double valid, const DisplayRule& rule);

/// The field's own words on what its values mean (its Legend or Description), under its quick-look;
/// empty when it has none.
std::string legend_text(const std::string& attributes_json);

/// "Projection: Sinusoidal (GCTP code 16)" for a grid whose description (`container_json`, as the
/// manifest holds it) gives a projection code; empty otherwise.
std::string projection_line(const std::string& container_json);

/// How the longitudes of a field lie, from its 10-degree bins (bit k: [-180 + 10k, -170 + 10k)).
enum class LongitudeArc { none, plain, across_antimeridian, around };

/// The arc the longest run of empty bins leaves: plain (not across 180 degrees), across the
/// antimeridian only, or around (every bin, or across both meridians); none for no bins.
LongitudeArc longitude_arc(std::uint64_t bins);
