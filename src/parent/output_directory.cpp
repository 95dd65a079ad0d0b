#include "parent/output_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

bool is_directory(const std::string& path)
{
    struct stat s{};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

} // namespace

std::string create_output_directory(const std::string& path)
{
    if (path.empty() || is_directory(path))
        return {};
    // Each prefix that ends before a slash, then the whole path: the first that cannot be made is the cause.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && !is_directory(prefix) && ::mkdir(prefix.c_str(), 0777) != 0) {
            const int error = errno;
            if (!(error == EEXIST && is_directory(prefix)))   // another process may have made it meanwhile
                return "cannot create " + prefix + ": " + std::strerror(error);
        }
        if (end == std::string::npos)
            return {};
    }
}
