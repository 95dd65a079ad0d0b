// Writing JSON text (RFC 8259): strings from arbitrary bytes, numbers that read back exactly.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

/// `bytes` as a JSON string: valid UTF-8 kept, every other byte as \u00XX (read as Latin-1).
std::string json_string(const std::string& bytes);

/// A float32 value (`significant_digits` 9) or a float64 value (17) as the shortest text that reads
/// back as the same value of that type, always with a fraction or an exponent ("10000.0",
/// "3.4028235e+38"); NaN and infinities as the strings "NaN", "Infinity", "-Infinity".
std::string json_float(double value, int significant_digits);

/// The values of an attribute of HDF number type `number_type` (`count` elements in `data`): char8
/// as one string without its trailing NULs, everything else as one number or a list for counts
/// other than one; null for a type this program cannot read.
std::string json_attribute_value(int32 number_type, int32 count, const void* data);

/// `values` as a JSON array of strings.
std::string json_strings(const std::vector<std::string>& values);

/// Joins `members` (each "\"name\":value") into a JSON object.
std::string json_object(const std::vector<std::string>& members);

/// "\"name\":value"
std::string json_member(const std::string& name, const std::string& value);
