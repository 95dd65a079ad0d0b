/*
 * Writes a run document through write_whole_file under a hidden temporary name beside the target;
 * on failure it reports this in the run's report and on standard error.
 */
#include "documents/document_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/output_file.h"

void write_document(RunRecord& run, const std::string& what, const std::string& path, const std::string& text)
{
    const std::filesystem::path target(path);
    // For out/index.html the temporary is out/.index.html.partial, in the same directory.
    const std::filesystem::path temporary = target.parent_path() / ("." + target.filename().string() + ".partial");
    if (write_whole_file(temporary.string(), path, text))
        return;
    // errno is saved first because the fprintf calls below may change it.
    const int error = errno;
    std::fprintf(run.out, "write %s %s failed.\n", what.c_str(), path.c_str());
    std::fflush(run.out);
    std::fprintf(run.err, "hdfraw: %s: %s\n", path.c_str(), std::strerror(error));
    // An earlier nonzero status is kept.
    if (run.status == 0)
        run.status = 1;
}
