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
    // Both resolved the same way (links included, "." and ".." folded first), so "../" steps out of
    // the real directory.
    const auto resolved = [&error](const fs::path& p) {
        return fs::weakly_canonical(fs::absolute(p, error).lexically_normal(), error);
    };
    const fs::path from = resolved(base), to = resolved(fs::path(target));
    const fs::path relative = error ? fs::path() : to.lexically_relative(from);
    return relative.empty() ? fs::path(target).generic_string() : relative.generic_string();
}
