// Converting one planned file: temporary file, blocked reads and writes, rename when complete.
#pragma once

#include <functional>
#include <string>

#include "convert/field_source.h"
#include "convert/slice_writer.h"
#include "core/display_rule.h"
#include "core/file_parts.h"
#include "core/outcome.h"
#include "core/output_file.h"
#include "core/planned_file.h"
#include "quicklook/quicklook.h"

/// What every conversion of a run shares.
struct ConvertSettings {
    std::string input;                  // the input file, as given
    std::string directory = ".";        // where the output files go
    /// Called before every read with the output file name; a test seam, null in production.
    void (*before_read)(const std::string& output) = nullptr;
    bool quicklooks = false;            // --html: a PNG quick-look and statistics of each file
    bool library_inflate = false;       // a test seam: DEFLATE data sets inflated by the library too
};

/// What a conversion tells besides its outcome.
struct ConvertExtras {
    std::uint64_t nan_values = 0;       // a geolocation file: its values that are NaN
    std::string quicklook = "null";     // with quick-looks: the statistics (JSON) and the PNG's name
    int error = 0;                      // open failed: why the file could not be created (errno)
    Quicklook* gather = nullptr;        // where the quick-look is gathered, kept from file to file; none: a new one
};

/// Finishes a created output file whose values came out as `values`: renamed when written, removed
/// otherwise; open_failed whenever its final name could never be taken, whatever else failed.
Outcome settle_output(OutputFile& output, Outcome values);

/// Converts plan entry `index`: its values end up under its final name, or no file is left.
/// `alive` is called after every read (the parent's sign of progress). With a `part`, only that part's
/// values are written, at their places in the temporary file the parent created; nothing is renamed.
/// A geolocation file is computed. `extras` receives what else is known of the file written.
Outcome convert_file(FieldSource& source, const PlannedFile& file, std::size_t index,
                     const ConvertSettings& settings, BlockBuffer& buffer, const std::function<void()>& alive,
                     const FilePart& part = {}, ConvertExtras* extras = nullptr);

/// With quick-looks, the statistics and the PNG of plan entry `index`, a data set referenced in
/// place: its values are read and gathered, and no output file is written. Into `extras`.
void gather_referenced(FieldSource& source, const PlannedFile& file, std::size_t index, const ConvertSettings& settings,
                       BlockBuffer& buffer, const std::function<void()>& alive, ConvertExtras& extras);
