/*
 * Tells whether a field's name is "longitude" or "lon", matched whole and ignoring case.
 */
#include "quicklook/longitudes.h"

#include <algorithm>
#include <cctype>

bool is_longitude_name(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "longitude" || lower == "lon";
}
