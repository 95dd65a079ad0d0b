// Reading JSON texts back: the run record's (the containers, the manifest's further members) for the
// page, the reference file's for the netCDF writer: members and items as raw text, values as plain text.
#pragma once

#include <string>
#include <utility>
#include <vector>

/// The members of the JSON object `object` as (decoded name, raw value text), in order; empty when it
/// is no object.
std::vector<std::pair<std::string, std::string>> json_members(const std::string& object);

/// The raw text of member `name` of `object`; "" when it has none.
std::string json_member_text(const std::string& object, const std::string& name);

/// The items of the JSON array `array` as raw texts; empty when it is no array.
std::vector<std::string> json_items(const std::string& array);

/// A raw JSON value as plain text: a string's bytes (\u00XX as the byte XX), a number as written,
/// an array's items joined by ", ", an object's members as "name: value" joined by "; ", null as "".
std::string json_plain(const std::string& value);
