// Reading back the attribute objects the manifest holds: each attribute's numbers or its text.
#pragma once

#include <map>
#include <string>
#include <vector>

/// One attribute: its numbers (NaN for "NaN", infinities for "Infinity") or its text.
struct AttributeValue {
    std::vector<double> numbers;
    std::string text;
    bool is_text = false;
    bool integers = false;   // every number written without a fraction or an exponent (an integer type's)
};

/// The attributes of a JSON object as json_attribute_value writes them; an empty map for text that is
/// no such object. Members of other shapes (nested objects) are skipped.
std::map<std::string, AttributeValue> read_attributes(const std::string& json);

/// Reads the JSON string whose opening quote is at s[at], with \u00XX as the byte XX (how the writer
/// escapes bytes that are not UTF-8); `at` ends after its closing quote. False when it does not close.
bool read_json_string(const std::string& s, std::size_t& at, std::string& out);

/// The text of `raw` when it is one JSON string (as read_json_string reads it); empty otherwise.
std::string json_string_text(const std::string& raw);
