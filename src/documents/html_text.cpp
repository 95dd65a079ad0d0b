#include "documents/html_text.h"

#include <cmath>

#include "core/format.h"

std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\0': out += "&#xFFFD;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string url_encode(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~')
            out += c;
        else
            out += format("%%%02X", u);
    }
    return out;
}

std::string html_number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return format("%.7g", value);
}

std::string hex_colour(unsigned red, unsigned green, unsigned blue) { return format("#%02x%02x%02x", red, green, blue); }
