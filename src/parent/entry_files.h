// Where a planned file's output lies while it is written and once it is done, and its removal.
#pragma once

#include <cstddef>
#include <string>

#include "parent/run_state.h"

/// The temporary path of entry `index`'s file.
std::string temporary_path(const Run& run, std::size_t index);

/// Removes entry `index`'s temporary file and, with `final_too`, its file under its final name; with
/// --html, the same of its quick-look.
void remove_outputs(const Run& run, std::size_t index, bool final_too);
