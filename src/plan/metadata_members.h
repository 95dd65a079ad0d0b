// The manifest's members made from ODL metadata texts: the trees, their parse errors and the
// granule summary.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

#include "plan/plan.h"

/// Sends `metadata` ({name: tree or null}), `metadata_errors` ({name: "line N: what"}) and, where the
/// ECS metadata gives it, `granule`, from the `count` file attributes of SD interface `sd_id`.
void plan_metadata_members(Plan& plan, int32 sd_id, int32 count);

/// The members `metadata` and `metadata_errors` of an attached swath's (`swath` true) or grid's JSON
/// object, for its attributes whose text is ODL; none when it has no such attribute.
std::vector<std::string> eos_metadata_members(int32 id, bool swath);
