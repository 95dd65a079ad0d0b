/*
 * Reads text attributes through the SD interface or the HDF-EOS swath and grid calls, cuts each at
 * its first NUL, and rebuilds metadata stored as NAME.0, NAME.1, ... parts. The readers yield
 * (name, text) pairs in attribute order. odl_texts then groups parts by base name, joins them by
 * part number and keeps only joined texts that looks_like_odl accepts. joined_attribute_text
 * instead fetches one base's parts directly by name.
 */
#include "plan/metadata_texts.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/hdf_libraries.h"
#include "core/odl.h"
#include "core/split_list.h"

namespace {

bool is_text_type(int32 number_type)
{
    // DFNT_NATIVE and DFNT_LITEND are flag bits on top of the base type, so they are masked off
    // before comparing; char8 and uchar8 both count as text.
    const int32 base = number_type & ~(DFNT_NATIVE | DFNT_LITEND);
    return base == DFNT_CHAR8 || base == DFNT_UCHAR8;
}

std::string up_to_nul(std::string text, std::size_t count)
{
    // With no NUL, find returns npos and min keeps the first `count` bytes, dropping the spare
    // zero byte the buffer was sized with.
    text.resize(std::min(text.find('\0'), count));
    return text;
}

// Attribute `index`'s text up to its first NUL; false when it is not text or cannot be read.
bool sd_attribute_text(int32 sd_id, int32 index, std::string& name, std::string& text)
{
    // The zeroed buffer has room for a terminator past the longest name.
    char buffer[H4_MAX_NC_NAME + 1] = {};
    int32 number_type = 0, count = 0;
    if (SDattrinfo(sd_id, index, buffer, &number_type, &count) == FAIL || !is_text_type(number_type) || count < 0)
        return false;
    name = buffer;
    // One zero byte more than the attribute's count, so the text read is followed by a NUL.
    text.assign(static_cast<std::size_t>(count) + 1, '\0');
    if (SDreadattr(sd_id, index, text.data()) == FAIL)
        return false;
    text = up_to_nul(std::move(text), static_cast<std::size_t>(count));
    return true;
}

// "NAME.N" as NAME and N; false for a name without such a suffix.
bool split_part(const std::string& name, std::string& base, unsigned long& part)
{
    const std::size_t dot = name.rfind('.');
    // Rejects names with no dot, a leading dot (empty base), or a trailing dot, and suffixes
    // longer than six digits, which keeps stoul in range: "a.123456" splits, "a.1234567" does not.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot > 7)
        return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    base = name.substr(0, dot);
    part = std::stoul(name.substr(dot + 1));
    return true;
}

} // namespace

std::string joined_attribute_text(int32 sd_id, const std::string& base)
{
    std::string joined;
    // Parts are fetched from 0 upward and the loop stops at the first missing or non-text part, so
    // with NAME.0 and NAME.2 only NAME.0 is joined.
    for (int part = 0;; ++part) {
        const std::string name = base + "." + std::to_string(part);
        const int32 index = SDfindattr(sd_id, name.c_str());
        std::string found, text;
        if (index == FAIL || !sd_attribute_text(sd_id, index, found, text))
            break;
        joined += text;
    }
    return joined;
}

NamedTexts sd_text_attributes(int32 sd_id, int32 count)
{
    NamedTexts texts;
    for (int32 i = 0; i < count; ++i) {
        std::string name, text;
        if (sd_attribute_text(sd_id, i, name, text))
            texts.emplace_back(std::move(name), std::move(text));
    }
    return texts;
}

NamedTexts eos_text_attributes(int32 id, bool swath)
{
    NamedTexts texts;
    int32 length = 0;
    // The first call, with a null list, only asks for the attribute count and the list's length.
    const int32 count = swath ? SWinqattrs(id, nullptr, &length) : GDinqattrs(id, nullptr, &length);
    if (count <= 0 || length < 0)
        return texts;
    // One byte past `length` so the list ends in a NUL for c_str.
    std::string list(static_cast<std::size_t>(length) + 1, '\0');
    if ((swath ? SWinqattrs(id, list.data(), &length) : GDinqattrs(id, list.data(), &length)) == FAIL)
        return texts;
    for (const std::string& name : split_list(list.c_str())) {
        int32 number_type = 0, bytes = 0;
        char* n = const_cast<char*>(name.c_str());
        if ((swath ? SWattrinfo(id, n, &number_type, &bytes) : GDattrinfo(id, n, &number_type, &bytes)) == FAIL ||
            bytes < 0 || !is_text_type(number_type))
            continue;
        std::string text(static_cast<std::size_t>(bytes) + 1, '\0');
        if ((swath ? SWreadattr(id, n, text.data()) : GDreadattr(id, n, text.data())) == FAIL)
            continue;
        texts.emplace_back(name, up_to_nul(std::move(text), static_cast<std::size_t>(bytes)));
    }
    return texts;
}

NamedTexts odl_texts(const NamedTexts& attributes)
{
    // Parts by name, in the order in which each name first occurs.
    std::vector<std::string> order;
    std::map<std::string, std::map<unsigned long, std::string>> parts;
    std::map<std::string, std::string> whole;
    for (const auto& [name, text] : attributes) {
        std::string base;
        unsigned long part = 0;
        if (split_part(name, base, part)) {
            if (parts.count(base) == 0 && whole.count(base) == 0)
                order.push_back(base);
            // A repeated part number overwrites the earlier text; the map keeps parts sorted
            // numerically, so A.10 joins after A.2.
            parts[base][part] = text;
        } else if (parts.count(name) == 0 && whole.count(name) == 0) {
            // A whole attribute is taken only when its name has not yet been seen as a base or as
            // a whole; a later duplicate is ignored.
            order.push_back(name);
            whole[name] = text;
        }
    }
    NamedTexts texts;
    for (const std::string& name : order) {
        std::string joined;
        const auto p = parts.find(name);
        // When a name has both a whole attribute and parts, the parts win: A followed by A.0
        // yields A.0's text.
        if (p != parts.end()) {
            for (const auto& [number, text] : p->second)
                joined += text;
        } else {
            joined = whole[name];
        }
        // Only the joined text is tested, so a part that is not ODL by itself can still be kept.
        if (looks_like_odl(joined))
            texts.emplace_back(name, std::move(joined));
    }
    return texts;
}
