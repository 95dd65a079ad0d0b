// An ODL tree as JSON: GROUP and OBJECT as nested objects, repeated names as arrays, values typed.
#pragma once

#include <string>

#include "core/odl.h"

/// The value as JSON: a string or word as a string, a number as a number, a list as an array, none as null.
std::string odl_value_json(const OdlValue& value);

/// Node `node` of the tree as a JSON object: each name once, where it first occurs; a name that occurs
/// more than once is an array of its values (objects for GROUP and OBJECT) in file order.
std::string odl_node_json(const OdlTree& tree, std::size_t node = 0);
