#include "parent/held_report.h"

#include <cstdlib>

namespace {

// The text written so far; the stream is closed.
std::string close_memory(MemoryStream& m)
{
    std::fflush(m.file);
    std::string text(m.text ? m.text : "", m.size);
    std::fclose(m.file);
    m.file = nullptr;
    return text;
}

} // namespace

HeldReport::HeldReport(RunRecord& run) : run_(run)
{
    if (!run.options.no_dat)
        return;
    out_.file = ::open_memstream(&out_.text, &out_.size);
    err_.file = ::open_memstream(&err_.text, &err_.size);
    if (!out_.file || !err_.file) {   // no memory to hold it in: printed as it comes, without the lines
        if (out_.file)
            close_memory(out_);
        if (err_.file)
            close_memory(err_);
        return;
    }
    real_out_ = run.out, real_err_ = run.err;
    run.out = out_.file, run.err = err_.file;
}

HeldReport::~HeldReport()
{
    release();
    std::free(out_.text);
    std::free(err_.text);
}

void HeldReport::release()
{
    if (!out_.file)
        return;
    const std::string held = close_memory(out_), reasons = close_memory(err_);
    run_.out = real_out_, run_.err = real_err_;
    std::size_t done = 0;
    for (const auto& [at, index] : run_.netcdf_marks) {
        const auto variable = run_.netcdf_variables.find(index);
        if (variable == run_.netcdf_variables.end() || at < 0 || static_cast<std::size_t>(at) > held.size() ||
            static_cast<std::size_t>(at) < done)
            continue;
        std::fwrite(held.data() + done, 1, static_cast<std::size_t>(at) - done, real_out_);
        done = static_cast<std::size_t>(at);
        std::fprintf(real_out_, "  in %s as %s\n", run_.options.netcdf.c_str(), variable->second.c_str());
    }
    std::fwrite(held.data() + done, 1, held.size() - done, real_out_);
    std::fflush(real_out_);
    std::fwrite(reasons.data(), 1, reasons.size(), real_err_);
    std::fflush(real_err_);
}
