// The manifest's members made from the file's ODL metadata: the trees, their parse errors and the
// granule summary.
#pragma once

#include <hdf.h>

#include "plan/plan.h"

/// Sends `metadata` ({name: tree or null}), `metadata_errors` ({name: "line N: what"}) and, where the
/// ECS metadata gives it, `granule`, from the `count` file attributes of SD interface `sd_id`.
void plan_metadata_members(Plan& plan, int32 sd_id, int32 count);
