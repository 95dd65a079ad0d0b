#include "plan/run_plan.h"

#include <new>

#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/huge_pages.h"
#include "core/scope_exit.h"
#include "core/wire.h"
#include "plan/in_place.h"
#include "plan/objects_plan.h"
#include "plan/passes.h"

namespace {

// The libraries' own way: each phase on its own interface, opened and closed in turn, the swaths and
// grids listed by the file inquiries.
void separate_phases(Plan& plan, const std::string& input, PlanPhases& phases)
{
    // Looked up before any interface opens: the swath and grid passes find their fields' data sets in it.
    planned_storage(plan, input);
    if (plan.attributes) {
        plan.groups = data_set_groups(input);
        const int32 sd_id = SDstart(input.c_str(), DFACC_RDONLY);
        if (sd_id != -1) {
            send_globals(plan, sd_id);
            SDend(sd_id);
        }
    }
    phases.swath_id = SWopen(input.c_str(), DFACC_READ);
    if (phases.swath_id != -1) {
        ScopeExit close{[&phases] { SWclose(phases.swath_id); }};
        phases.swath_result = export_swaths(plan, phases.swath_id, input);
    }
    phases.grid_id = GDopen(const_cast<char*>(input.c_str()), DFACC_READ);
    if (phases.grid_id != -1) {
        ScopeExit close{[&phases] { GDclose(phases.grid_id); }};
        phases.grid_result = export_grids(plan, phases.grid_id, input);
    }
    phases.sds_id = SDstart(input.c_str(), DFACC_RDONLY);
    if (phases.sds_id != -1) {
        ScopeExit end{[&phases] { SDend(phases.sds_id); }};
        phases.sds_result = export_sds(plan, phases.sds_id, input);
    }
    export_objects(plan, input, -1, -1, -1);
}

// The swath and grid interfaces open a file through one call that also starts its SD and Vgroup
// interfaces, and each open parses the whole file again (its cost grows with the data sets). One open
// serves all three phases: the swath and grid ids are interchangeable, the SD interface is the one
// it started, and the swaths and grids are listed by the same pass over the Vgroups that finds the
// fields' data sets. False when that open fails (not an HDF file the swath calls open). The open
// stays in `opened` for the caller to close, after it has said how planning ended.
bool shared_phases(Plan& plan, const std::string& input, PlanPhases& phases, int32& opened)
{
    const int32 id = SWopen(input.c_str(), DFACC_READ);
    if (id == -1)
        return false;
    int32 hdf_id = -1, sd_id = -1;
    if (EHidinfo(id, &hdf_id, &sd_id) == FAIL) {
        SWclose(id);
        return false;
    }
    opened = id;
    plan.storage = field_storage_of(hdf_id);
    if (plan.attributes)
        plan.groups = data_set_groups(hdf_id);
    plan.storage_known = true;
    plan.listed_by_storage = true;
    phases.swath_id = phases.grid_id = id;
    phases.sds_id = sd_id;
    send_globals(plan, sd_id);
    phases.swath_result = export_swaths(plan, id, input);
    phases.grid_result = export_grids(plan, id, input);
    phases.sds_result = export_sds(plan, sd_id, input);
    export_objects(plan, input, hdf_id, id, sd_id);
    return true;
}

} // namespace

const FieldStorage& planned_storage(Plan& plan, const std::string& input)
{
    if (!plan.storage_known)
        plan.storage = field_storage(input);
    plan.storage_known = true;
    return plan.storage;
}

PlanEnd plan_run(const std::string& input, const PlanSink& sink, const PlanChoices& choices,
                 const std::function<void(const PlanEnd&)>& ended)
{
    Plan plan;
    plan.sink = sink;
    plan.attributes = choices.attributes;
    plan.geolocation = choices.geolocation;
    plan.scan_rows = choices.scan_rows;
    plan.all = choices.all;
    plan.vrt = choices.vrt;
    plan.grid_layouts = choices.grid_layouts;
    plan.manifest = choices.manifest;
    plan.eos_calls_only = choices.eos_calls_only;
    // Where each data set's bytes are is asked on an SD interface of its own, whatever the phase.
    const int32 place_sd = choices.in_place ? SDstart(input.c_str(), DFACC_RDONLY) : -1;
    ScopeExit end_place{[place_sd] {
        if (place_sd != -1)
            SDend(place_sd);
    }};
    plan.scale_convention = choices.scale_convention;
    // Each file's scale rule is decided here, once, from its attributes and what the file attributes
    // (sent before any file) tell: every document and quick-look renders that one rule.
    plan.sink.file = [file = sink.file, place_sd, &plan](const PlannedFile& planned) {
        PlannedFile decided = planned;
        if (plan.attributes)
            decide_scale_rule(decided, plan.scale_facts, plan.scale_convention);
        if (place_sd != -1)
            find_in_place(place_sd, decided);
        file(decided);
    };
    PlanPhases phases;
    int32 shared = -1;
    // Closing frees what the open parsed, object by object: the end is told before that.
    ScopeExit close{[&shared] {
        if (shared != -1)
            SWclose(shared);
    }};
    if (plan.eos_calls_only || !shared_phases(plan, input, phases, shared)) {
        phases = PlanPhases{};
        separate_phases(plan, input, phases);
    }

    PlanEnd end;
    end.opened = phases.swath_id != -1 || phases.grid_id != -1 || phases.sds_id != -1;
    if (!end.opened)
        end.closing = format("Open HDFEOS/HDF file %s failed or file doesn't exist.\n", input.c_str());
    else if ((phases.swath_result == 0 && phases.grid_result == 0 && phases.sds_result == 0) ||
             (phases.swath_result == -1 && phases.grid_result == -1 && phases.sds_result == -1)) {
        end.closing = format("No swath, grid or SDS found in file %s.\n", input.c_str());
        end.nothing_found = true;
    }
    if (ended)
        ended(end);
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

int plan_worker(const std::string& input, const PlanChoices& choices, int fd)
{
    // The open's many small blocks then land on pages touched in one call, not faulted in one by one.
    populate_heap_for(input);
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
    sink.member = [fd](const std::string& name, const std::string& json) {
        RecordWriter w;
        w.text(name);
        w.text(json);
        send_record(fd, RecordType::member, w.bytes);
    };
    try {
        plan_run(input, sink, choices, [fd](const PlanEnd& end) {
            RecordWriter w;
            w.i32(end.opened ? 1 : 0);
            w.text(end.closing);
            w.u8(end.nothing_found ? 1 : 0);
            send_record(fd, RecordType::end, w.bytes);
        });
    } catch (const std::bad_alloc&) {
        send_text(fd, RecordType::fatal, "Out of memory.\n");
        return 1;
    }
    return 0;
}
