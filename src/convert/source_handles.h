// What a converting worker holds open to read values: the file, its interfaces, the attached
// container, and one planned file's read call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/slice_writer.h"
#include "core/planned_file.h"

struct DeflateBuffers;

/// The file and container a worker has open. The swath interface's open serves swath and grid fields
/// and, through the SD interface it starts, data sets too: each open parses the whole file again.
struct FieldSource {
    std::string input;
    bool opened = false;                 // the open below was tried
    int32 eos_id = -1;                   // SWopen: swath and grid calls, -1 when the file is no such file
    int32 sd_id = -1;                    // the SD interface: the one SWopen started, or SDstart's own
    bool own_sd = false;                 // sd_id is SDstart's and must be ended
    int32 hdf_id = -1;                   // the file as Hopen opened it for SWopen: Vdata and GR calls
    int32 gr_id = -1;                    // GRstart on hdf_id, once an image is read
    std::string point;                   // the attached point's name
    int32 point_id = -1;                 // PTattach
    FileKind container_kind = FileKind::sds;
    int32 container_id = -1;             // SWattach or GDattach
    int32 container_index = -1;          // the plan's number of the attached container
    std::shared_ptr<DeflateBuffers> deflate_buffers;   // decoding buffers kept from field to field
    ~FieldSource();
};

/// How one planned file's values are read; the data set it selected is released with it.
struct OpenField {
    ReadCall read;
    BlockLayout layout;
    int32 sds_id = -1;
    std::function<void()> release;       // closes what an image, table or point read holds
    OpenField() = default;
    OpenField(const OpenField&) = delete;
    OpenField& operator=(const OpenField&) = delete;
    ~OpenField();
};

/// Opens the source's file, once: a worker opens it while the plan is still being made.
void open_file(FieldSource& source);

/// Closes whatever the source holds open.
void close_source(FieldSource& source);

/// Detaches the attached swath or grid, if any.
void detach_container(FieldSource& source);
