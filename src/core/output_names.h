// Output file names: how a field's name becomes a file name, unique within a run, and its temporary name.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

/// Turns every blank, slash and backslash of `name` into "_", in place.
void blanks_to_underscores(std::string& name);
/// `stem` + ".dat", passed through blanks_to_underscores.
std::string output_file_name(std::string stem);

/// The output names a run has used so far.
struct UsedNames {
    std::unordered_set<std::string> names;
};

/// `name` when the run has not used it yet, otherwise STEM_2.dat, STEM_3.dat, ... (STEM: `name`
/// without ".dat"), the first one not used; the result is marked used.
std::string unique_output_name(UsedNames& used, const std::string& name);

/// The name a file is written under until it is complete: ".NAME.partial", which no field's output
/// name can be (they all start with a prefix), or ".hdfraw-INDEX.partial" when that would be too long
/// for the file system.
std::string temporary_name(const std::string& output_name, std::size_t index);

/// The name of an output file's quick-look: ".dat" replaced by ".png".
std::string quicklook_name(const std::string& output_name);
/// The name of an output file's VRT (--vrt): NAME.vrt for NAME.dat.
std::string vrt_name(const std::string& output_name);

/// `name` inside `directory` ("." leaves it as it is).
std::string path_in(const std::string& directory, const std::string& name);
