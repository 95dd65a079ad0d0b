// Splitting the comma-separated name lists the libraries return.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Splits `text` at every character of `separators`; empty tokens vanish.
std::vector<std::string> split_list(std::string_view text, std::string_view separators = ",");
