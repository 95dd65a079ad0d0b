// The run plan as it is made: where its items go, and what the inquiry passes carry between them.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "core/output_names.h"
#include "core/planned_file.h"
#include "plan/written_fields.h"

/// Receives the plan's items in report order.
struct PlanSink {
    /// Report lines between files; `heading` lines belong to swath or grid `container`.
    std::function<void(int32 container, bool heading, const std::string& text)> text;
    std::function<void(const PlannedFile& file)> file;
    /// The field whose inquiry starts now, so that a crash inside it can be named.
    std::function<void(const std::string& field)> inquiring;
    /// A JSON object describing swath or grid `container` (kind, name, attributes, maps, projection).
    std::function<void(int32 container, const std::string& json)> container;
};

/// What the passes share while planning.
struct Plan {
    PlanSink sink;
    WrittenFields written;     // filled by the swath and grid passes, read by the data-set pass
    UsedNames used;            // output names given so far
    int32 containers = 0;      // swaths and grids reported so far
};
