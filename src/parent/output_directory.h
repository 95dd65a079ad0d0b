// Creating the output directory with its missing parents, and naming the part that could not be made.
#pragma once

#include <string>

/// Creates `path` and every missing directory above it. Returns "" when the directory is there, else
/// "cannot create COMPONENT: REASON" for the first directory that could not be made (the user's own
/// spelling of the path up to it, and the system's reason).
std::string create_output_directory(const std::string& path);
