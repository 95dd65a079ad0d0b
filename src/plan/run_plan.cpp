#include "plan/run_plan.h"

#include <new>

#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "core/wire.h"
#include "plan/passes.h"

namespace {

// The phases run strictly one after another, each on its own interface, so that at most one
// interface is open at any time.
int32 swath_phase(Plan& plan, const std::string& input, int32& result)
{
    const int32 id = SWopen(input.c_str(), DFACC_READ);
    if (id == -1)
        return id;
    ScopeExit close{[id] { SWclose(id); }};
    result = export_swaths(plan, id, input);
    return id;
}

int32 grid_phase(Plan& plan, const std::string& input, int32& result)
{
    const int32 id = GDopen(const_cast<char*>(input.c_str()), DFACC_READ);
    if (id == -1)
        return id;
    ScopeExit close{[id] { GDclose(id); }};
    result = export_grids(plan, id, input);
    return id;
}

int32 sds_phase(Plan& plan, const std::string& input, int32& result)
{
    const int32 id = SDstart(input.c_str(), DFACC_RDONLY);
    if (id == -1)
        return id;
    ScopeExit end{[id] { SDend(id); }};
    result = export_sds(plan, id, input);
    return id;
}

} // namespace

const FieldStorage& planned_storage(Plan& plan, const std::string& input)
{
    if (!plan.storage_known)
        plan.storage = field_storage(input);
    plan.storage_known = true;
    return plan.storage;
}

PlanEnd plan_run(const std::string& input, const PlanSink& sink, bool attributes)
{
    Plan plan;
    plan.sink = sink;
    plan.attributes = attributes;
    // Looked up before any interface opens; without a manifest only when the data-set pass needs it.
    if (attributes)
        planned_storage(plan, input);
    int32 swath_result = -1, grid_result = -1, sds_result = -1;
    const int32 swath_id = swath_phase(plan, input, swath_result);
    const int32 grid_id = grid_phase(plan, input, grid_result);
    const int32 sds_id = sds_phase(plan, input, sds_result);

    PlanEnd end;
    end.opened = swath_id != -1 || grid_id != -1 || sds_id != -1;
    if (!end.opened)
        end.closing = format("Open HDFEOS/HDF file %s failed or file doesn't exist.\n", input.c_str());
    else if ((swath_result == 0 && grid_result == 0 && sds_result == 0) ||
             (swath_result == -1 && grid_result == -1 && sds_result == -1))
        end.closing = format("No swath, grid or SDS found in file %s.\n", input.c_str());
    return end;
}

namespace {

void send_text(int fd, RecordType type, const std::string& text)
{
    RecordWriter w;
    w.text(text);
    send_record(fd, type, w.bytes);
}

} // namespace

int plan_worker(const std::string& input, bool attributes, int fd)
{
    PlanSink sink;
    sink.text = [fd](int32 container, bool heading, const std::string& text) {
        RecordWriter w;
        w.i32(container);
        w.u8(heading ? 1 : 0);
        w.text(text);
        send_record(fd, RecordType::text, w.bytes);
    };
    sink.file = [fd](const PlannedFile& file) {
        RecordWriter w;
        w.file(file);
        send_record(fd, RecordType::file, w.bytes);
    };
    sink.inquiring = [fd](const std::string& field) { send_text(fd, RecordType::inquiring, field); };
    sink.container = [fd](const std::string& json) { send_text(fd, RecordType::container, json); };
    sink.globals = [fd](const std::string& json) { send_text(fd, RecordType::globals, json); };
    try {
        const PlanEnd end = plan_run(input, sink, attributes);
        RecordWriter w;
        w.i32(end.opened ? 1 : 0);
        w.text(end.closing);
        send_record(fd, RecordType::end, w.bytes);
    } catch (const std::bad_alloc&) {
        send_text(fd, RecordType::fatal, "Out of memory.\n");
        return 1;
    }
    return 0;
}
