// The HDF4 and HDF-EOS2 headers, in the order they need: HdfEosDef.h relies on HDF4's types.
#pragma once

#include <mfhdf.h>

#include <HdfEosDef.h>
