// printf-style formatting into a std::string, for report lines that must match the C formats exactly.
#pragma once

#include <string>

/// The text printf would print for `format` and the arguments.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
