/*
 * Turns a planned file into a read call and a chunk-cache setter over an already opened source.
 * Object kinds go to open_object. Data sets, and swath or grid fields flagged through_sds, are
 * selected by index and read with SDreaddata, which may be swapped for a read that decodes DEFLATE
 * chunks here. Other swath and grid fields attach their container and are read by field name. The
 * source keeps the attached container between calls, so files of the same container in a row
 * attach it only once.
 */
#include "convert/field_source.h"

#include "convert/deflate_reads.h"
#include "convert/object_source.h"
#include "core/hdf_libraries.h"

bool open_field(FieldSource& source, const PlannedFile& file, OpenField& opened, bool inflate_here)
{
    ReadCall& read = opened.read;
    BlockLayout& layout = opened.layout;
    int32& sds_id = opened.sds_id;
    if (is_object_kind(file.kind))
        return open_object(source, file, opened);
    open_file(source);
    // Set before branching: the planned chunks stand unless read_deflate_directly replaces them
    // with the stored ones.
    layout.chunks = file.chunks;
    // A swath or grid field read through its own data set: no search through the container's metadata.
    if (file.kind == FileKind::sds || file.through_sds) {
        // With no SD interface open (sd_id of -1), this fails without calling SDselect.
        const int32 id = source.sd_id == -1 ? FAIL : SDselect(source.sd_id, file.sds_index);
        if (id == FAIL)
            return false;
        sds_id = id;
        read = [id](int32* start, int32* edge, void* buffer) {
            return SDreaddata(id, start, nullptr, edge, buffer) != FAIL;
        };
        layout.size_cache = [id](int32 chunks) { SDsetchunkcache(id, chunks, 0); };
        if (inflate_here) {
            if (!source.deflate_buffers)
                source.deflate_buffers = std::make_shared<DeflateBuffers>();
            // Its result is ignored: when it declines, `read` and `layout` keep the SDreaddata
            // call and the cache setter set just above. The buffers and the opened input are
            // shared, through the source, by every field it opens.
            read_deflate_directly(source.input, id, file, read, layout, source.deflate_buffers, {}, direct_chunk_floor);
        }
        return true;
    }

    if (source.eos_id == -1)
        return false;
    // A different container is attached only after the current one is detached; the same
    // container_index reuses container_id as it is.
    if (source.container_index != file.container_index) {
        detach_container(source);
        const int32 id = file.kind == FileKind::swath
                             ? SWattach(source.eos_id, file.container.c_str())
                             : GDattach(source.eos_id, const_cast<char*>(file.container.c_str()));
        if (id == FAIL)
            return false;
        source.container_id = id;
        source.container_kind = file.kind;
        source.container_index = file.container_index;
    }
    const int32 id = source.container_id;
    const std::string field = file.name;
    if (file.kind == FileKind::swath) {
        read = [id, field](int32* start, int32* edge, void* buffer) {
            return SWreadfield(id, field.c_str(), start, nullptr, edge, buffer) != FAIL;
        };
    } else {
        read = [id, field](int32* start, int32* edge, void* buffer) {
            return GDreadfield(id, field.c_str(), start, nullptr, edge, buffer) != FAIL;
        };
        // Only grid fields set a tile cache; for a swath field, size_cache is left as it was.
        layout.size_cache = [id, field](int32 chunks) {
            GDsettilecache(id, const_cast<char*>(field.c_str()), chunks, 0);
        };
    }
    return true;
}
