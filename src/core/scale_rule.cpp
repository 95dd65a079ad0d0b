/*
 * Maps each convention to the name parse_convention accepts; hdf4, and any value outside the
 * enumeration, gives "hdf4".
 */
#include "core/scale_rule.h"

const char* convention_name(ScaleConvention convention)
{
    switch (convention) {
    case ScaleConvention::cf: return "cf";
    case ScaleConvention::divide: return "divide";
    case ScaleConvention::range: return "range";
    case ScaleConvention::automatic: return "auto";
    case ScaleConvention::hdf4: break;
    }
    return "hdf4";
}
