// One Zarr array of the reference file: its metadata (.zarray, .zattrs in CF form) and its chunks' references.
#pragma once

#include <string>
#include <vector>

#include "core/display_rule.h"
#include "documents/run_record.h"

/// A written or referenced output file as a Zarr array.
struct ReferenceArray {
    const Entry* entry = nullptr;
    std::string name;                   // the variable: the output name without ".dat"
    std::vector<std::string> dims;      // _ARRAY_DIMENSIONS, unique within the reference file
    std::string coordinates;            // the latitude and longitude variables, space-separated; or empty
    std::string url;                    // where its bytes are, through the templates ("{{d}}/NAME.dat")
    std::string grid_mapping;           // its grid's grid_mapping variable; or empty
};

/// The rows of the first dimension each chunk of a contiguous array holds: a divisor of `rows` (Zarr
/// reads only whole chunks of uncompressed data), chunks of 4 to 16 MiB where one exists.
std::uint64_t band_rows(std::uint64_t rows, std::uint64_t row_bytes);

/// `value` as a JSON number of the stored type (`dtype` as numpy writes it): integers exactly, floats
/// in the shortest text that reads back as the same value of that type, NaN and infinities as Zarr
/// spells them; false when the type cannot hold it.
bool stored_number(const std::string& dtype, double value, std::string& text);

/// The array's members of the reference file ("KEY":VALUE, each), metadata and chunks; its values'
/// scale, fill and missing values by the rule decided for the file (display_rule).
void array_references(const ReferenceArray& array, std::vector<std::string>& refs);
