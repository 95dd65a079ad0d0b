/*
 * Opens and closes the handles a worker reads through. open_file tries the swath open first and
 * takes its HDF and SD identifiers. When that fails, it falls back to starting the SD interface
 * alone. close_source releases the container, point and GR interface before closing the file. The
 * two destructors make sure FieldSource and OpenField never outlive their handles.
 */
#include "convert/source_handles.h"

#include "core/hdf_libraries.h"

void detach_container(FieldSource& source)
{
    // The stored kind decides whether the swath or the grid detach call releases the container.
    if (source.container_id != -1) {
        if (source.container_kind == FileKind::swath)
            SWdetach(source.container_id);
        else
            GDdetach(source.container_id);
    }
    // Resetting both fields here lets callers detach and then attach another container without
    // closing the file.
    source.container_id = -1;
    source.container_index = -1;
}

void open_file(FieldSource& source)
{
    if (source.opened)
        return;
    // Marked as opened before the attempt, so a file that fails to open is not tried again until
    // close_source clears the flag.
    source.opened = true;
    source.eos_id = SWopen(source.input.c_str(), DFACC_READ);
    if (source.eos_id != -1 && EHidinfo(source.eos_id, &source.hdf_id, &source.sd_id) != FAIL)
        return;
    source.hdf_id = -1;
    // Not a file the swath calls open (netCDF, say): the SD interface alone.
    source.sd_id = SDstart(source.input.c_str(), DFACC_RDONLY);
    // Only an SD interface started here is owned; the one taken from EHidinfo is not ended by
    // close_source.
    source.own_sd = source.sd_id != -1;
}

void close_source(FieldSource& source)
{
    detach_container(source);
    if (source.point_id != -1)
        PTdetach(source.point_id);
    if (source.gr_id != -1)
        GRend(source.gr_id);
    // The container, point and GR interface are released before the file itself is closed.
    source.point_id = source.gr_id = source.hdf_id = -1;
    source.point.clear();
    if (source.eos_id != -1)
        SWclose(source.eos_id);
    if (source.own_sd)
        SDend(source.sd_id);
    source.eos_id = source.sd_id = -1;
    // Clearing opened lets a later open_file open the file afresh.
    source.own_sd = source.opened = false;
}

FieldSource::~FieldSource() { close_source(*this); }

OpenField::~OpenField()
{
    // Ends access to the selected data set first, then runs whatever release the image, table or
    // point read installed.
    if (sds_id != -1)
        SDendaccess(sds_id);
    if (release)
        release();
}
