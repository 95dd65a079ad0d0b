#include "parent/entry_files.h"

#include <unistd.h>

#include "core/output_names.h"

std::string temporary_path(const Run& run, std::size_t index)
{
    return path_in(run.record.options.output_dir, temporary_name(run.record.entries[index].file.output, index));
}

void remove_outputs(const Run& run, std::size_t index, bool final_too)
{
    const std::string& output = run.record.entries[index].file.output;
    std::vector<std::string> names = {output};
    if (run.record.options.html)
        names.push_back(quicklook_name(output));
    if (run.record.options.vrt)
        names.push_back(vrt_name(output));   // an earlier run's VRT must not outlive its file
    for (const std::string& name : names) {
        ::unlink(path_in(run.record.options.output_dir, temporary_name(name, index)).c_str());
        if (final_too)
            ::unlink(path_in(run.record.options.output_dir, name).c_str());
    }
}
