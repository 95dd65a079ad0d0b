// Numbers and printf-style formats into a std::string, for report lines that must match the C formats exactly.
#pragma once

#include <string>

/// The text printf would print for `format` and the arguments.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The shortest text that reads back as the same double ("0", "463.3127165279165", "1e+20"): how PROJ
/// strings and GDAL geotransforms are written.
std::string shortest_double(double v);
