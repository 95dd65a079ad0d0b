// Where a converting worker reads a planned file's values: the interface, swath, grid or data set
// it needs, opened once and kept while the following files need the same.
#pragma once

#include <string>

#include "convert/slice_writer.h"
#include "core/planned_file.h"

/// The interface and container a worker has open; closed when the next file needs others.
struct FieldSource {
    std::string input;
    FileKind kind = FileKind::sds;
    int32 file_id = -1;                  // SWopen, GDopen or SDstart
    int32 container_id = -1;             // SWattach or GDattach
    int32 container_index = -1;          // the plan's number of the attached container
    ~FieldSource();
};

/// The read call and chunk cache of `file`, or false when its interface, container or data set
/// cannot be opened. `sds_id` receives the selected data set (to be released), or -1.
bool open_field(FieldSource& source, const PlannedFile& file, ReadCall& read, BlockLayout& layout, int32& sds_id);

/// Closes whatever the source holds open.
void close_source(FieldSource& source);
