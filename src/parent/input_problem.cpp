#include "parent/input_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string system_reason(int error)
{
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    default: return std::strerror(error);
    }
}

// Reads up to `size` bytes at `offset`; how many it got.
std::size_t read_at(int fd, std::uint64_t offset, unsigned char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::uint32_t big_endian(const unsigned char* b, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[i];
    return v;
}

// An HDF4 file's data descriptor blocks, from the one after the magic number on: false when a block,
// or an object that a descriptor places, lies past the end of the file.
bool descriptors_fit(int fd, std::uint64_t size)
{
    std::set<std::uint64_t> seen;   // a chain that loops ends where it began again
    for (std::uint64_t block = 4; block != 0 && seen.insert(block).second;) {
        unsigned char head[6];
        if (block + sizeof head > size || read_at(fd, block, head, sizeof head) != sizeof head)
            return false;
        const std::uint64_t count = big_endian(head, 2), next = big_endian(head + 2, 4);
        const std::uint64_t bytes = count * 12;
        if (block + sizeof head + bytes > size)
            return false;
        std::string dds(bytes, '\0');
        unsigned char* d = reinterpret_cast<unsigned char*>(dds.data());
        if (read_at(fd, block + sizeof head, d, bytes) != bytes)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* dd = d + i * 12;
            const std::uint32_t tag = big_endian(dd, 2), offset = big_endian(dd + 4, 4), length = big_endian(dd + 8, 4);
            // DFTAG_NULL marks a free descriptor; an object of no length has no place.
            if (tag == 1 || length == 0 || offset == 0xffffffffu || length == 0xffffffffu)
                continue;
            if (static_cast<std::uint64_t>(offset) + length > size)
                return false;
        }
        block = next;
    }
    return true;
}

// An HDF5 file (netCDF-4 is one) begins with its signature at 0, 512, 1024, 2048, ...
bool hdf5_signature_at(int fd, std::uint64_t size, std::uint64_t& where)
{
    static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    for (std::uint64_t at = 0; at + 8 <= size; at = at ? at * 2 : 512) {
        unsigned char b[8];
        if (read_at(fd, at, b, 8) == 8 && std::memcmp(b, signature, 8) == 0) {
            where = at;
            return true;
        }
    }
    return false;
}

// netCDF-4 writes these names into the HDF5 file's root group, near its start.
bool looks_like_netcdf4(int fd, std::uint64_t from)
{
    std::string head(65536, '\0');
    head.resize(read_at(fd, from, reinterpret_cast<unsigned char*>(head.data()), head.size()));
    return head.find("_NCProperties") != std::string::npos || head.find("_Netcdf4") != std::string::npos ||
           head.find("_nc3_strict") != std::string::npos;
}

} // namespace

std::string input_problem(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return system_reason(errno);
    if (S_ISDIR(st.st_mode))
        return system_reason(EISDIR);
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        return system_reason(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    unsigned char magic[4] = {};
    const std::size_t got = read_at(file.fd, 0, magic, sizeof magic);
    if (got == 0)
        return "not an HDF4 file: the file is empty";
    if (got == 4 && big_endian(magic, 4) == 0x0e031301u)
        return descriptors_fit(file.fd, size) ? "the HDF4 library cannot open it"
                                              : "truncated: the file ends before its data descriptors say";
    std::uint64_t hdf5_at = 0;
    if (hdf5_signature_at(file.fd, size, hdf5_at))
        return looks_like_netcdf4(file.fd, hdf5_at) ? "not an HDF4 file: a netCDF-4 file"
                                                    : "not an HDF4 file: an HDF5 file";
    if (got == 4 && std::memcmp(magic, "CDF", 3) == 0) {
        switch (magic[3]) {
        case 1: return "a classic netCDF file the HDF4 library cannot open";
        case 2: return "not an HDF4 file: a 64-bit-offset netCDF file";
        case 5: return "not an HDF4 file: a 64-bit-data netCDF file";
        default: break;
        }
    }
    return "not an HDF4 file";
}
