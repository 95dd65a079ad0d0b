#include "cli/manifest.h"

void write_manifest(const Run&) {}
