#include "convert/field_source.h"

#include "convert/object_source.h"
#include "core/hdf_libraries.h"

namespace {

void detach(FieldSource& source)
{
    if (source.container_id != -1) {
        if (source.container_kind == FileKind::swath)
            SWdetach(source.container_id);
        else
            GDdetach(source.container_id);
    }
    source.container_id = -1;
    source.container_index = -1;
}

} // namespace

void open_file(FieldSource& source)
{
    if (source.opened)
        return;
    source.opened = true;
    source.eos_id = SWopen(source.input.c_str(), DFACC_READ);
    if (source.eos_id != -1 && EHidinfo(source.eos_id, &source.hdf_id, &source.sd_id) != FAIL)
        return;
    source.hdf_id = -1;
    // Not a file the swath calls open (netCDF, say): the SD interface alone.
    source.sd_id = SDstart(source.input.c_str(), DFACC_RDONLY);
    source.own_sd = source.sd_id != -1;
}

void close_source(FieldSource& source)
{
    detach(source);
    if (source.point_id != -1)
        PTdetach(source.point_id);
    if (source.gr_id != -1)
        GRend(source.gr_id);
    source.point_id = source.gr_id = source.hdf_id = -1;
    source.point.clear();
    if (source.eos_id != -1)
        SWclose(source.eos_id);
    if (source.own_sd)
        SDend(source.sd_id);
    source.eos_id = source.sd_id = -1;
    source.own_sd = source.opened = false;
}

FieldSource::~FieldSource() { close_source(*this); }

OpenField::~OpenField()
{
    if (sds_id != -1)
        SDendaccess(sds_id);
    if (release)
        release();
}

bool open_field(FieldSource& source, const PlannedFile& file, OpenField& opened)
{
    ReadCall& read = opened.read;
    BlockLayout& layout = opened.layout;
    int32& sds_id = opened.sds_id;
    if (is_object_kind(file.kind))
        return open_object(source, file, opened);
    open_file(source);
    layout.chunks = file.chunks;
    // A swath or grid field read through its own data set: no search through the container's metadata.
    if (file.kind == FileKind::sds || file.through_sds) {
        const int32 id = source.sd_id == -1 ? FAIL : SDselect(source.sd_id, file.sds_index);
        if (id == FAIL)
            return false;
        sds_id = id;
        read = [id](int32* start, int32* edge, void* buffer) {
            return SDreaddata(id, start, nullptr, edge, buffer) != FAIL;
        };
        layout.size_cache = [id](int32 chunks) { SDsetchunkcache(id, chunks, 0); };
        return true;
    }

    if (source.eos_id == -1)
        return false;
    if (source.container_index != file.container_index) {
        detach(source);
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
        layout.size_cache = [id, field](int32 chunks) {
            GDsettilecache(id, const_cast<char*>(field.c_str()), chunks, 0);
        };
    }
    return true;
}
