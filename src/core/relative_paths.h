// Paths as a document names them: relative to the document's own directory, so that a converted
// granule can be moved as a directory.
#pragma once

#include <string>

/// `target` (a path as the run names it: relative to the working directory, or absolute) relative to
/// the directory of the document at `document` ("out/m.json" and "out/a.dat" give "a.dat",
/// "m.json" and "out/a.dat" give "out/a.dat"), with "/" between its parts.
std::string path_from_document(const std::string& document, const std::string& target);
