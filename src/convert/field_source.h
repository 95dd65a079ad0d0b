// Where a converting worker reads a planned file's values: the interface, swath, grid or data set
// it needs, opened once and kept while the following files need the same.
#pragma once

#include "convert/source_handles.h"
#include "core/planned_file.h"

/// The read call and chunk cache of `file`, or false when its interface, container or data set
/// cannot be opened. With `inflate_here`, a data set stored as DEFLATE streams is decoded without the
/// library's inflate (deflate_reads.h).
bool open_field(FieldSource& source, const PlannedFile& file, OpenField& opened, bool inflate_here = true);
