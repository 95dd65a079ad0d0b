/*
 * Derives output file names from field names. A stem gets ".dat" and loses its blanks and path
 * separators. A UsedNames set that lasts the whole run makes each name unique with numbered
 * suffixes. Temporary names and sibling names (".png", ".vrt") are built from the final name.
 * Uniqueness holds only when every name of a run goes through the same UsedNames.
 */
#include "core/output_names.h"

void blanks_to_underscores(std::string& name)
{
    // Slashes and backslashes go too, so that the file always lands in the output directory.
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '_';
}

std::string output_file_name(std::string stem)
{
    stem += ".dat";
    blanks_to_underscores(stem);
    return stem;
}

std::string unique_output_name(UsedNames& used, const std::string& name)
{
    // insert reports whether the name was new, so the test and the marking happen in one step.
    if (used.names.insert(name).second)
        return name;
    const std::string dat = ".dat";
    const bool has_dat = name.size() >= dat.size() && name.compare(name.size() - dat.size(), dat.size(), dat) == 0;
    const std::string stem = has_dat ? name.substr(0, name.size() - dat.size()) : name;
    // Counting starts at 2 because the first holder keeps the bare name. A second "x.dat" becomes
    // "x_2.dat", a third becomes "x_3.dat", and a candidate that is already taken is skipped.
    for (std::size_t n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + dat;
        if (used.names.insert(candidate).second)
            return candidate;
    }
}

std::string temporary_name(const std::string& output_name, std::size_t index)
{
    constexpr std::size_t max_file_name = 255;
    // The name is 9 characters longer than the output name. Past 255, the short index form
    // replaces it.
    std::string name = "." + output_name + ".partial";
    if (name.size() > max_file_name)
        name = ".hdfraw-" + std::to_string(index) + ".partial";
    return name;
}

std::string path_in(const std::string& directory, const std::string& name)
{
    // An empty directory or "." returns the bare name, and a trailing slash is not doubled: "out/"
    // with "a.dat" gives "out/a.dat".
    if (directory.empty() || directory == ".")
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

namespace {

std::string beside(const std::string& output_name, const char* extension)
{
    const std::string suffix = ".dat";
    const bool dat = output_name.size() >= suffix.size() &&
                     output_name.compare(output_name.size() - suffix.size(), suffix.size(), suffix) == 0;
    // Only a trailing ".dat" is replaced, and any other name keeps its whole text: "a.bin" gives
    // "a.bin.png".
    return (dat ? output_name.substr(0, output_name.size() - suffix.size()) : output_name) + extension;
}

} // namespace

std::string quicklook_name(const std::string& output_name) { return beside(output_name, ".png"); }

std::string vrt_name(const std::string& output_name) { return beside(output_name, ".vrt"); }
