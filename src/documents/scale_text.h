// How the page words a scale rule: the run's, above the files, and each file's, under it.
#pragma once

#include <string>

#include "core/display_rule.h"

/// The rule's name and formula in HTML ("CF rule: physical = stored &times; scale_factor + add_offset").
std::string rule_formula_html(ScaleConvention convention);

/// A file's rule as its section says it: the formula, its numbers in the linear form, and where the
/// rule came from (`source`); for a file without scaling, that its values are the stored ones.
std::string file_rule_html(const DisplayRule& rule, const std::string& source);
