#include "core/relative_paths.h"

#include <filesystem>
#include <system_error>

std::string path_from_document(const std::string& document, const std::string& target)
{
    namespace fs = std::filesystem;
    fs::path base = fs::path(document).parent_path();
    if (base.empty())
        base = ".";
    std::error_code error;
    // Both resolved the same way (links included), so "../" steps out of the real directory.
    const fs::path relative = fs::proximate(fs::path(target), base, error);
    return error || relative.empty() ? fs::path(target).generic_string() : relative.generic_string();
}
