// Text for the HTML page: escaping what comes from the file, links to file names, numbers.
#pragma once

#include <string>

#include "core/attribute_values.h"

/// `text` with &, <, >, " and ' escaped, for element content and quoted attribute values; bytes that
/// are not UTF-8, and control bytes but line ends and tabs, shown as \xNN.
std::string html_escape(const std::string& text);

/// `name` as a relative URL: every byte but letters, digits and -._~ percent-encoded, so that a name
/// with '#', '?', '%' or a blank links to its file.
std::string url_encode(const std::string& name);

/// A number as the page shows it: up to 7 significant digits.
std::string html_number(double value);

/// Number `i` of an attribute: an integer type's in full, others as html_number.
std::string html_value(const AttributeValue& value, std::size_t i);

/// "#rrggbb".
std::string hex_colour(unsigned red, unsigned green, unsigned blue);
