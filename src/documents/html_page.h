// The page of a converted granule (--html): index.html with every output file's facts and quick-look.
#pragma once

#include "documents/run_record.h"

/// Writes index.html into the output directory (nothing without --html). When it cannot be written,
/// says so on the report and makes a successful run's status 1.
void write_html_page(RunRecord& run);
