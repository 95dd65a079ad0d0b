// How many data rows a swath's instrument scans at a time, where that number comes from, and the
// words that say so in the documents.
#pragma once

#include <string>

#include <hdf.h>

/// Where a swath's rows per scan come from.
enum class ScanRowsFrom : int32 {
    unknown = 0,          // no instrument known: interpolated along the whole dimension
    option = 1,           // --scan-rows=N
    across = 2,           // --scan-rows=0: interpolated across scans on purpose
    dimension = 3,        // a MODIS dimension name (Cell_Along_Swath_1km, 10*nscans, ...)
    instrument_scans = 4, // a MODIS product whose Number_of_Instrument_Scans divides the rows
    disagree = 5,         // the dimension name and Number_of_Instrument_Scans tell different sizes
};

/// The rows per scan chosen for one pair of data dimensions, and why.
struct ScanRows {
    int32 rows = 0;                    // 0: no scans, interpolation along the whole dimension
    ScanRowsFrom from = ScanRowsFrom::unknown;
    int32 instrument_scans = -1;       // the file's Number_of_Instrument_Scans; -1: none
    int32 data_rows = 0;               // the data dimension's rows
};

/// The rows per scan MODIS's name of an along-track dimension tells (10 for Cell_Along_Swath_1km or
/// 10*nscans, 20 at 500 m, 40 at 250 m); 0 for any other name.
int32 modis_dimension_scan_rows(const std::string& dimension);

/// The rows per scan of data dimension `dimension` of `data_rows` rows, when the command line does
/// not give them (`modis_product`: the granule's ShortName is a MODIS one; `instrument_scans`: the
/// file's Number_of_Instrument_Scans, -1 when it has none). A count of scans equal to the rows is
/// a count of rows (MOD35) and tells nothing.
ScanRows known_scan_rows(const std::string& dimension, int32 data_rows, bool modis_product, int32 instrument_scans);

/// Whether an ECS ShortName names a MODIS product (MOD*, MYD*, MCD*).
bool is_modis_short_name(const std::string& short_name);

/// Why the rows per scan are what they are, for the manifest and the page ("MODIS dimension
/// Cell_Along_Swath_1km: 10 rows a scan, Number_of_Instrument_Scans 203 agrees").
std::string scan_rows_reason(const ScanRows& s, const std::string& dimension);
