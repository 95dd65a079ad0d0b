// The converting worker: takes planned files from its parent, converts each, answers with the outcome.
#pragma once

#include "convert/convert_file.h"

/// Converts every file the parent sends on `in` (records of type convert) and answers on `out`
/// (alive after every read, result after every file), until `in` ends. Returns the exit status.
int convert_worker(ConvertSettings settings, int in, int out);
