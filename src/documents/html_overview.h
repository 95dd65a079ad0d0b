// The top of the page: the granule's summary, the coverage of its swaths and grids, a table of
// contents by swath, grid and group of data sets, a gallery of the quick-looks, the annotations.
#pragma once

#include <string>

#include "documents/run_record.h"

/// Which entry of the table of contents a file belongs to: the anchor of its heading and its title
/// ("Swath NAME", "Grid NAME", "Data sets", "Raster images", "Table NAME", "Point NAME").
struct ContentsGroup {
    std::string id, title;
};

/// The group of the file `e` (a planned file).
ContentsGroup contents_group(const Entry& e);

/// The anchor of the file's section on the page.
std::string section_id(const PlannedFile& f);

/// The overview: summary, coverage, contents and gallery, in this order (each only when it has
/// something to show).
std::string page_overview(const RunRecord& run);

/// The annotations (-a) of the file and its objects; "" when the record holds none.
std::string annotations_html(const RunRecord& run);
