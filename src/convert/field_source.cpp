#include "convert/field_source.h"

#include "core/hdf_libraries.h"

namespace {

void detach(FieldSource& source)
{
    if (source.container_id != -1) {
        if (source.kind == FileKind::swath)
            SWdetach(source.container_id);
        else if (source.kind == FileKind::grid)
            GDdetach(source.container_id);
    }
    source.container_id = -1;
    source.container_index = -1;
}

int32 open_interface(const std::string& input, FileKind kind)
{
    switch (kind) {
    case FileKind::swath: return SWopen(input.c_str(), DFACC_READ);
    case FileKind::grid: return GDopen(const_cast<char*>(input.c_str()), DFACC_READ);
    case FileKind::sds: return SDstart(input.c_str(), DFACC_RDONLY);
    }
    return -1;
}

} // namespace

void close_source(FieldSource& source)
{
    detach(source);
    if (source.file_id != -1) {
        switch (source.kind) {
        case FileKind::swath: SWclose(source.file_id); break;
        case FileKind::grid: GDclose(source.file_id); break;
        case FileKind::sds: SDend(source.file_id); break;
        }
    }
    source.file_id = -1;
}

FieldSource::~FieldSource() { close_source(*this); }

bool open_field(FieldSource& source, const PlannedFile& file, ReadCall& read, BlockLayout& layout, int32& sds_id)
{
    sds_id = -1;
    // One interface at a time, as the planner has them.
    if (source.file_id == -1 || source.kind != file.kind) {
        close_source(source);
        source.kind = file.kind;
        source.file_id = open_interface(source.input, file.kind);
        if (source.file_id == -1)
            return false;
    }
    layout.chunks = file.chunks;
    if (file.kind == FileKind::sds) {
        const int32 id = SDselect(source.file_id, file.sds_index);
        if (id == FAIL)
            return false;
        sds_id = id;
        read = [id](int32* start, int32* edge, void* buffer) {
            return SDreaddata(id, start, nullptr, edge, buffer) != FAIL;
        };
        layout.size_cache = [id](int32 chunks) { SDsetchunkcache(id, chunks, 0); };
        return true;
    }

    if (source.container_index != file.container_index) {
        detach(source);
        const int32 id = file.kind == FileKind::swath
                             ? SWattach(source.file_id, file.container.c_str())
                             : GDattach(source.file_id, const_cast<char*>(file.container.c_str()));
        if (id == FAIL)
            return false;
        source.container_id = id;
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
