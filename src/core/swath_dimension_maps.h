// What a swath's expanded geolocation files are computed from, as the plan carries it: how each of
// the two data dimensions maps onto the geolocation field's dimensions.
#pragma once

#include <vector>

#include <hdf.h>

#include "core/scan_rows.h"

/// How data indexes lie among the geolocation field's (the tie points) along one dimension.
struct AxisMap {
    enum Kind { same = 0, regular = 1, indexed = 2 };
    int32 kind = same;
    int32 offset = 0, increment = 1;   // regular: data index = offset + increment x tie index
                                       // (a negative increment: tie index = offset + |increment| x data index)
    std::vector<int32> index;          // indexed: the data index of every tie
    int32 data_size = 0, geo_size = 0;
    /// The data coordinate of tie `k`.
    double tie(int32 k) const;
};

struct SwathGeolocation {
    bool latitude = true;        // the latitude file; false: the longitude file
    AxisMap along, across;       // the data field's last two dimensions
    bool has_fill = false;       // the geolocation fields' _FillValue
    double fill = 0;
    int32 scan_rows = 0;         // along: rows scanned at a time, no interpolation across scans; 0: none
    ScanRowsFrom scan_rows_from = ScanRowsFrom::unknown;   // and why
    int32 instrument_scans = -1; // the file's Number_of_Instrument_Scans; -1: none
    /// The rows per scan with their reasons.
    ScanRows scans() const;
};

/// The plan's numbers for it, and back (false when they are not such numbers).
std::vector<double> pack_swath_geolocation(const SwathGeolocation& g);
bool unpack_swath_geolocation(const std::vector<double>& numbers, SwathGeolocation& g);

/// Whether `numbers` describe a swath's geolocation (rather than a grid's).
bool is_swath_geolocation(const std::vector<double>& numbers);
