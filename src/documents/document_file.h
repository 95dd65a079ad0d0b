// Writing one whole document of the run (manifest, page, reference file) as every output file is written.
#pragma once

#include <string>

#include "documents/run_record.h"

/// Writes `text` as the file `path` through a temporary name beside it, so that no half-written
/// document ever carries the name. When that fails, the report says "write WHAT PATH failed.",
/// standard error says why, and a successful run's status becomes 1.
void write_document(RunRecord& run, const std::string& what, const std::string& path, const std::string& text);
