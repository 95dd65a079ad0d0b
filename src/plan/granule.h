// The granule's identity, time range and footprint, from its ECS metadata trees.
#pragma once

#include <string>
#include <vector>

#include "core/odl.h"

/// A JSON object with ShortName, VersionID, LocalGranuleID, RangeBeginningDate, RangeBeginningTime,
/// RangeEndingDate, RangeEndingTime, DayNightFlag (each as the metadata types it, null when absent),
/// bounding_rectangle ({west, east, north, south} or null) and gring ([[latitude, longitude], ...]
/// or null); each item from the first of `trees` that gives it (CoreMetadata before ArchiveMetadata).
/// Empty when no tree gives any of them.
std::string granule_json(const std::vector<const OdlTree*>& trees);

/// The VALUE of the first OBJECT or GROUP named `name` (any letter case) of `tree`, in file order;
/// null when there is none.
const OdlValue* ecs_value(const OdlTree& tree, const std::string& name);

/// The text of the VALUE of the first OBJECT or GROUP named `name` (any letter case) in the first of
/// `trees` that has one (a string without its quotes); "" when none does.
std::string ecs_text(const std::vector<const OdlTree*>& trees, const std::string& name);
