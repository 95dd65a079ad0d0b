/*
 * Splits text into the runs between separator characters. Leading, trailing and repeated
 * separators give no empty tokens, so ",a,,b," gives "a" and "b".
 */
#include "core/split_list.h"

std::vector<std::string> split_list(std::string_view text, std::string_view separators)
{
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t begin = text.find_first_not_of(separators, pos);
        if (begin == std::string_view::npos)
            break;
        std::size_t end = text.find_first_of(separators, begin);
        if (end == std::string_view::npos)
            end = text.size();
        tokens.emplace_back(text.substr(begin, end - begin));
        pos = end;
    }
    return tokens;
}
