#include "plan/metadata_texts.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/hdf_libraries.h"
#include "core/odl.h"

namespace {

bool is_text_type(int32 number_type)
{
    const int32 base = number_type & ~(DFNT_NATIVE | DFNT_LITEND);
    return base == DFNT_CHAR8 || base == DFNT_UCHAR8;
}

// Attribute `index`'s text up to its first NUL; false when it is not text or cannot be read.
bool attribute_text(int32 sd_id, int32 index, std::string& name, std::string& text)
{
    char buffer[H4_MAX_NC_NAME + 1] = {};
    int32 number_type = 0, count = 0;
    if (SDattrinfo(sd_id, index, buffer, &number_type, &count) == FAIL || !is_text_type(number_type) || count < 0)
        return false;
    name = buffer;
    text.assign(static_cast<std::size_t>(count) + 1, '\0');
    if (SDreadattr(sd_id, index, text.data()) == FAIL)
        return false;
    text.resize(std::min(text.find('\0'), static_cast<std::size_t>(count)));
    return true;
}

// "NAME.N" as NAME and N; false for a name without such a suffix.
bool split_part(const std::string& name, std::string& base, unsigned long& part)
{
    const std::size_t dot = name.rfind('.');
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
    for (int part = 0;; ++part) {
        const std::string name = base + "." + std::to_string(part);
        const int32 index = SDfindattr(sd_id, name.c_str());
        std::string found, text;
        if (index == FAIL || !attribute_text(sd_id, index, found, text))
            break;
        joined += text;
    }
    return joined;
}

std::vector<std::pair<std::string, std::string>> odl_file_attributes(int32 sd_id, int32 count)
{
    // Parts by name, in the order in which each name first occurs.
    std::vector<std::string> order;
    std::map<std::string, std::map<unsigned long, std::string>> parts;
    std::map<std::string, std::string> whole;
    for (int32 i = 0; i < count; ++i) {
        std::string name, text, base;
        unsigned long part = 0;
        if (!attribute_text(sd_id, i, name, text))
            continue;
        if (split_part(name, base, part)) {
            if (parts.count(base) == 0 && whole.count(base) == 0)
                order.push_back(base);
            parts[base][part] = std::move(text);
        } else if (parts.count(name) == 0 && whole.count(name) == 0) {
            order.push_back(name);
            whole[name] = std::move(text);
        }
    }
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& name : order) {
        std::string joined;
        const auto p = parts.find(name);
        if (p != parts.end()) {
            for (const auto& [number, text] : p->second)
                joined += text;
        } else {
            joined = whole[name];
        }
        if (looks_like_odl(joined))
            texts.emplace_back(name, std::move(joined));
    }
    return texts;
}
