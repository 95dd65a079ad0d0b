// Small pieces of JSON the reference file needs: file paths Python opens, base64.
#pragma once

#include <string>
#include <vector>

/// A file path as a JSON string that Python opens as these very bytes: json_string's, but a byte that
/// is not UTF-8 as the lone surrogate U+DCxx that Python's file names decode it to (surrogateescape).
std::string json_path_string(const std::string& bytes);

/// `bytes` in base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);
