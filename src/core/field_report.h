// The field report: the lines that describe one output file.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

/// The field report text: one entry per name; `sizes` holds at least as many entries as `names`.
std::string format_field_report(int32 number_type, const std::string& file_name,
                                const std::vector<std::string>& names, const std::vector<int32>& sizes);
