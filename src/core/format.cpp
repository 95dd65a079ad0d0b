/*
 * Prints printf-style text into a std::string by measuring it first and then printing into a
 * string of exactly that length. It also finds the shortest decimal text that reads back as the
 * same double.
 */
#include "core/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::string format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The measuring pass uses up args, so the copy made before it feeds the second pass; a
    // negative size gives an empty string.
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string shortest_double(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return format("%.0f", v);
    // Tries 1 to 16 significant digits; NaN never equals itself, so it falls through to %.17g.
    for (int digits = 1; digits < 17; ++digits) {
        const std::string text = format("%.*g", digits, v);
        if (std::strtod(text.c_str(), nullptr) == v)
            return text;
    }
    return format("%.17g", v);
}
