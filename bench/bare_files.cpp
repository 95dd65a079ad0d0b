// bare_files LIST: the floor of a run's cost in files alone. LIST holds "SIZE NAME" lines (the files
// a run of hdfraw wrote); each is created in the current directory as hdfraw creates its files:
// under a temporary name with O_EXCL | O_NOFOLLOW, written 1 MiB at a time, closed and renamed over its name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_files LIST\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    std::vector<std::pair<std::size_t, std::string>> files;
    for (std::size_t size; list >> size;) {
        std::string name;
        list.ignore(1);
        std::getline(list, name);
        files.emplace_back(size, name);
    }
    // One buffer of 1 MiB, written as often as a file needs: what writing the bytes costs, not faulting
    // in a buffer the size of the largest file.
    constexpr std::size_t piece = 1 << 20;
    std::vector<char> bytes(piece, 0);
    for (const auto& [size, name] : files) {
        const std::string temporary = "." + name + ".partial";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        bool written = fd >= 0;
        for (std::size_t done = 0; written && done < size;) {
            const std::size_t n = std::min(piece, size - done);
            written = ::write(fd, bytes.data(), n) == static_cast<ssize_t>(n);
            done += n;
        }
        if (!written || ::close(fd) != 0 || std::rename(temporary.c_str(), name.c_str()) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}
