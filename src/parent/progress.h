// The progress line on a terminal's standard error: files and bytes done of those planned, rate, file.
#pragma once

#include "parent/run_state.h"

/// Decides whether the line is shown (a terminal, no -q, unless --progress / --no-progress say).
void start_progress(Run& run);
/// Redraws the line, at most a few times a second.
void show_progress(Run& run);
/// Removes the line.
void erase_progress(Run& run);
