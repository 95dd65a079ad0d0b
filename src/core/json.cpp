/*
 * Turns values into JSON text by plain string building. json_string escapes raw bytes, and
 * json_float prints a number that reads back exactly. json_attribute_value turns an HDF
 * attribute's element buffer into a string, one number or an array, using the integers and floats
 * helpers. json_member, json_object and json_strings join pieces that are already JSON and check
 * nothing themselves. No state is shared, and each call returns a new string.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/format.h"
#include "core/utf8.h"

namespace {


// Copies each element out with memcpy, so the buffer need not be aligned for T. std::to_string
// promotes the 8-bit types to int, so byte 200 prints as "200", not as a character. A count of
// zero or less gives "".
template <typename T>
std::string integers(const void* data, int32 count)
{
    std::string text;
    for (int32 i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, static_cast<const char*>(data) + sizeof(T) * static_cast<std::size_t>(i), sizeof v);
        text += (i ? "," : "") + std::to_string(v);
    }
    return text;
}

// Same walk as integers, but each element widens to double, which is exact for float, before
// json_float prints it at the type's digit count.
template <typename T>
std::string floats(const void* data, int32 count, int digits)
{
    std::string text;
    for (int32 i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, static_cast<const char*>(data) + sizeof(T) * static_cast<std::size_t>(i), sizeof v);
        text += (i ? "," : "") + json_float(static_cast<double>(v), digits);
    }
    return text;
}

} // namespace

std::string json_string(const std::string& bytes)
{
    std::string text = "\"";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c < 0x20) {
            text += format("\\u%04x", c);
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (const std::size_t n = utf8_length(s + i, bytes.size() - i)) {
            text.append(bytes, i, n);
            i += n;
            continue;
        } else {
            text += format("\\u%04x", c);   // not UTF-8: taken as Latin-1
        }
        ++i;
    }
    return text + "\"";
}

std::string json_float(double value, int significant_digits)
{
    if (std::isnan(value))
        return "\"NaN\"";
    if (std::isinf(value))
        return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    // The shortest text that reads back as the same value of the stored type, and always with a
    // fraction or an exponent: a reader that types numbers by their text (Python's json) must not take
    // a whole float for an integer and compute in the array's integer type.
    char text[64];
    // Beyond float32's range a value asked for at float precision keeps its magnitude, not infinity.
    const bool as_float = significant_digits <= 9 && std::isfinite(static_cast<float>(value));
    std::string out;
    // Three cases. A value that fits float32 and any double go through std::to_chars' shortest
    // form. A value asked for at float precision but outside float32's range, such as 1e39 at 9
    // digits, goes through %g and gives "1e+39".
    if (as_float || significant_digits > 9) {
        const std::to_chars_result r = as_float ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                                                : std::to_chars(text, text + sizeof text, value);
        out.assign(text, r.ptr);
    } else {
        out = format("%.*g", significant_digits, value);
    }
    // std::to_chars gives "10000" for 10000.0f, which becomes "10000.0". "1e+39" already has an
    // exponent and is left alone.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string json_attribute_value(int32 number_type, int32 count, const void* data)
{
    const int32 base = number_type & ~(DFNT_NATIVE | DFNT_LITEND);
    if (base == DFNT_CHAR8) {
        // A negative count reads nothing, and trailing NULs go, so "abc\0\0" becomes "abc".
        std::string text(static_cast<const char*>(data), static_cast<std::size_t>(count > 0 ? count : 0));
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return json_string(text);
    }
    std::string values;
    switch (base) {
    case DFNT_UCHAR8: case DFNT_UINT8: values = integers<std::uint8_t>(data, count); break;
    case DFNT_INT8: values = integers<std::int8_t>(data, count); break;
    case DFNT_INT16: values = integers<std::int16_t>(data, count); break;
    case DFNT_UINT16: values = integers<std::uint16_t>(data, count); break;
    case DFNT_INT32: values = integers<std::int32_t>(data, count); break;
    case DFNT_UINT32: values = integers<std::uint32_t>(data, count); break;
    case DFNT_FLOAT32: values = floats<float>(data, count, 9); break;
    case DFNT_FLOAT64: values = floats<double>(data, count, 17); break;
    // Types without a case here, such as the 64-bit integers, give null and never a list.
    default: return "null";
    }
    // Three int16 values 1, 2, 3 give "[1,2,3]", one value gives "1", and a count of zero gives
    // "[]".
    return count == 1 ? values : "[" + values + "]";
}

std::string json_member(const std::string& name, const std::string& value) { return json_string(name) + ":" + value; }

std::string json_object(const std::vector<std::string>& members)
{
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
        text += (i ? "," : "") + members[i];
    return text + "}";
}

std::string json_strings(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + json_string(values[i]);
    return text + "]";
}
