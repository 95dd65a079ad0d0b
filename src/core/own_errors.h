// A converting worker reads back its own standard error: it empties the pipe before each file, so that
// what the pipe holds when the worker dies is what it wrote while on that file, whenever the parent reads.
#pragma once

/// The descriptor on which a converting worker reads back what it writes to standard error.
constexpr int own_errors_fd = 5;

/// Drops what this process wrote to standard error so far (nothing where it cannot read it back).
void discard_own_errors();
