#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/write_all.h"

namespace {

// Runs shorter than this are gathered into writes of about write_size; longer ones are written at once.
constexpr std::size_t gathered_run = 64 << 10;
constexpr std::size_t write_size = 1 << 20;

bool flush(OutputFile& file)
{
    if (file.pending.empty())
        return !file.failed;
    if (!write_all(file.fd, file.pending.data(), file.pending.size(), static_cast<std::int64_t>(file.pending_at))) {
        file.failed = true;
        if (file.error == 0)
            file.error = errno;
    }
    file.pending_at += file.pending.size();
    file.pending.clear();
    return !file.failed;
}

void close_fd(OutputFile& file)
{
    if (file.fd >= 0 && ::close(file.fd) != 0) {
        file.failed = true;
        if (file.error == 0)
            file.error = errno;
    }
    file.fd = -1;
}

// Why a file could never be renamed onto `path` (a directory stands there, the name is too long for
// the directory), as an errno value; 0 when it could.
int why_refused(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::size_t length = path.size() - (slash == std::string::npos ? 0 : slash + 1);
    // A shorter name is longer still as a temporary name, whose creation then fails.
    if (length + 9 <= 255)
        return 0;
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return length <= static_cast<std::size_t>(limit > 0 ? limit : 255) ? 0 : ENAMETOOLONG;
}

} // namespace

OutputFile::~OutputFile()
{
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
}

bool create_output_file(OutputFile& file, const std::string& temporary, const std::string& final_name)
{
    file.temporary = temporary;
    file.final_name = final_name;
    // A directory under the final name is found by the rename, or by name_refused after a failure:
    // no call per file for what is almost never there.
    const auto create = [&] {
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    };
    create();
    if (file.fd < 0 && errno == EEXIST) {
        ::unlink(temporary.c_str());
        create();
    }
    if (file.fd < 0)
        file.error = errno;
    return file.fd >= 0;
}

bool name_refused(const std::string& final_name) { return why_refused(final_name) != 0; }

int refusal_error(const std::string& final_name) { return why_refused(final_name); }

bool create_shared_output(const std::string& temporary, const std::string& final_name)
{
    // The parts are converted by several workers, none of which renames: the name is tested first.
    OutputFile file;
    if (const int refused = refusal_error(final_name)) {
        errno = refused;
        return false;
    }
    if (!create_output_file(file, temporary, final_name)) {
        errno = file.error;
        return false;
    }
    close_fd(file);
    if (file.failed)
        ::unlink(temporary.c_str());
    return !file.failed;
}

bool open_output_part(OutputFile& file, const std::string& temporary)
{
    file.temporary = temporary;
    file.fd = ::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    return file.fd >= 0;
}

bool close_output_part(OutputFile& file)
{
    const bool flushed = flush(file);
    close_fd(file);
    return flushed && !file.failed;
}

bool rename_shared_output(const std::string& temporary, const std::string& final_name)
{
    return std::rename(temporary.c_str(), final_name.c_str()) == 0;
}

bool write_output(OutputFile& file, std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (file.observe)
        file.observe(offset, data, bytes);
    if (file.discard)
        return true;
    if (file.failed)
        return false;
    // Runs that continue the pending ones are gathered; any other offset writes what is pending first.
    if (offset != file.pending_at + file.pending.size() && !flush(file))
        return false;
    if (file.pending.empty())
        file.pending_at = offset;
    if (bytes >= gathered_run) {
        if (!flush(file))
            return false;
        if (!write_all(file.fd, data, bytes, static_cast<std::int64_t>(offset))) {
            file.failed = true;
            return false;
        }
        file.pending_at = offset + bytes;
        return true;
    }
    const char* p = static_cast<const char*>(data);
    file.pending.insert(file.pending.end(), p, p + bytes);
    if (file.pending.size() >= write_size)
        return flush(file);
    return true;
}

Finished finish_output_file(OutputFile& file)
{
    const bool flushed = flush(file);
    close_fd(file);
    Finished result = Finished::done;
    if (!flushed || file.failed)
        result = Finished::write_failed;
    else if (std::rename(file.temporary.c_str(), file.final_name.c_str()) != 0)
        result = Finished::name_refused, file.error = errno;
    if (result != Finished::done)
        discard_output_file(file);
    return result;
}

void discard_output_file(OutputFile& file)
{
    close_fd(file);
    ::unlink(file.temporary.c_str());
    ::unlink(file.final_name.c_str());
}

bool write_whole_file(const std::string& temporary, const std::string& final_name, const std::string& text)
{
    OutputFile file;
    if (create_output_file(file, temporary, final_name) && write_output(file, 0, text.data(), text.size()) &&
        finish_output_file(file) == Finished::done)
        return true;
    discard_output_file(file);
    errno = file.error ? file.error : EIO;   // the removals above may have changed it
    return false;
}
