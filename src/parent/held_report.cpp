#include "parent/held_report.h"

#include <cstdlib>
#include <string>

HeldReport::HeldReport(RunRecord& run) : run_(run)
{
    if (!run.options.no_dat)
        return;
    memory_ = ::open_memstream(&text_, &size_);
    if (!memory_)
        return;   // no memory to hold it in: printed as it comes, without the lines
    real_ = run.out;
    run.out = memory_;
}

HeldReport::~HeldReport()
{
    release();
    std::free(text_);
}

void HeldReport::release()
{
    if (!memory_)
        return;
    std::fflush(memory_);
    const std::string held(text_ ? text_ : "", size_);
    std::fclose(memory_);
    memory_ = nullptr;
    run_.out = real_;
    std::size_t done = 0;
    for (const auto& [at, index] : run_.netcdf_marks) {
        const auto variable = run_.netcdf_variables.find(index);
        if (variable == run_.netcdf_variables.end() || at < 0 || static_cast<std::size_t>(at) > held.size())
            continue;
        std::fwrite(held.data() + done, 1, static_cast<std::size_t>(at) - done, real_);
        done = static_cast<std::size_t>(at);
        std::fprintf(real_, "  in %s as %s\n", run_.options.netcdf.c_str(), variable->second.c_str());
    }
    std::fwrite(held.data() + done, 1, held.size() - done, real_);
    std::fflush(real_);
}
