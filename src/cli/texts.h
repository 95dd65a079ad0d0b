// What the program prints about itself: usage lines, help texts, version.
#pragma once

#include <cstdio>

/// Status after the usage lines or the original help text (the process's -1).
constexpr int usage_status = 255;

/// Prints the two usage lines for `program`.
void print_usage(std::FILE* out, const char* program);

/// Prints the original help text for `program` (-h, -H).
void print_help(std::FILE* out, const char* program);

/// Prints the usage line with every option and one line on each (--help).
void print_options(std::FILE* out, const char* program);

/// Prints the program's version and the versions of the HDF4 and HDF-EOS2 libraries.
void print_version(std::FILE* out);
