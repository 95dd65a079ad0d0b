#include "cli/harness.h"
