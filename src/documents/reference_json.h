// Small pieces of JSON the reference file needs: an object's members as they are written, base64.
#pragma once

#include <string>
#include <vector>

/// One member of a JSON object: its name as written (quoted, escaped), decoded, and its value's text.
struct JsonMember {
    std::string raw_name;
    std::string name;
    std::string value;
};

/// The members of the JSON object `text`, in order; empty for text that is no object.
std::vector<JsonMember> json_object_members(const std::string& text);

/// A file path as a JSON string that Python opens as these very bytes: json_string's, but a byte that
/// is not UTF-8 as the lone surrogate U+DCxx that Python's file names decode it to (surrogateescape).
std::string json_path_string(const std::string& bytes);

/// `bytes` in base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);
