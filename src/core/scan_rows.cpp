/*
 * Chooses how many data rows one instrument scan covers along a swath's data dimension, and puts
 * the choice into words for the manifest and the page. known_scan_rows prefers a MODIS dimension
 * name and checks it against the file's scan count. It falls back on that count only for MODIS
 * products. scan_rows_reason explains the resulting ScanRows from its source and numbers.
 */
#include "core/scan_rows.h"

#include <cctype>
#include <cstdint>

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Number_of_Instrument_Scans 203".
std::string scans_note(const ScanRows& s)
{
    return "Number_of_Instrument_Scans " + std::to_string(s.instrument_scans);
}

} // namespace

int32 modis_dimension_scan_rows(const std::string& dimension)
{
    const std::string d = lower(dimension);
    // Names are compared in lower case, so "Cell_Along_Swath_1km" matches.
    if (d == "cell_along_swath_1km" || d == "10*nscans")
        return 10;
    if (d == "cell_along_swath_500m" || d == "20*nscans")
        return 20;
    if (d == "cell_along_swath_250m" || d == "40*nscans")
        return 40;
    return 0;
}

bool is_modis_short_name(const std::string& short_name)
{
    const std::string s = lower(short_name);
    // Needs more than the three-letter prefix, so "MOD" alone is not a product name.
    return s.size() > 3 && (s.compare(0, 3, "mod") == 0 || s.compare(0, 3, "myd") == 0 || s.compare(0, 3, "mcd") == 0);
}

ScanRows known_scan_rows(const std::string& dimension, int32 data_rows, bool modis_product, int32 instrument_scans)
{
    ScanRows s;
    s.instrument_scans = instrument_scans;
    s.data_rows = data_rows;
    // A count equal to the rows (MOD35 states its 2030 rows) or not dividing them counts no scans.
    const bool counts_scans = instrument_scans > 0 && instrument_scans != data_rows && data_rows % instrument_scans == 0;
    const int32 per_scan = counts_scans ? data_rows / instrument_scans : 0;
    const int32 named = modis_dimension_scan_rows(dimension);
    if (named > 0) {
        // For example, 4060 rows with 203 scans gives 20 against a 1 km name's 10: the count
        // disagrees, and rows stays 0.
        if (per_scan > 0 && per_scan != named)
            s.from = ScanRowsFrom::disagree;   // two sources at odds: the geolocation is left as it was
        else
            s.rows = named, s.from = ScanRowsFrom::dimension;
        return s;
    }
    // Without a known dimension name, only a count giving MODIS's own 10, 20 or 40 rows a scan is
    // trusted.
    if (modis_product && (per_scan == 10 || per_scan == 20 || per_scan == 40))
        s.rows = per_scan, s.from = ScanRowsFrom::instrument_scans;
    return s;
}

std::string scan_rows_reason(const ScanRows& s, const std::string& dimension)
{
    const std::string rows = std::to_string(s.rows) + " rows a scan";
    switch (s.from) {
    case ScanRowsFrom::option: return "--scan-rows=" + std::to_string(s.rows);
    case ScanRowsFrom::across: return "--scan-rows=0: interpolated across scans";
    case ScanRowsFrom::dimension: {
        std::string why = "MODIS dimension " + dimension + ": " + rows;
        if (s.instrument_scans <= 0)
            return why;
        // The product is formed in 64 bits, so large counts cannot overflow int32.
        if (static_cast<std::int64_t>(s.instrument_scans) * s.rows == s.data_rows)
            return why + ", as " + scans_note(s) + " confirms";
        if (s.instrument_scans == s.data_rows)
            return why + "; " + scans_note(s) + " counts the rows, not the scans: ignored";
        return why + "; " + scans_note(s) + " does not divide the " + std::to_string(s.data_rows) + " rows: ignored";
    }
    case ScanRowsFrom::instrument_scans:
        return "MODIS product with " + scans_note(s) + ": " + rows;
    case ScanRowsFrom::disagree:
        return "MODIS dimension " + dimension + " and " + scans_note(s) +
               " tell different rows a scan: interpolated along the whole dimension";
    // unknown, and any value outside the enumeration, ends on the final sentence.
    case ScanRowsFrom::unknown: break;
    }
    return "no scans known: interpolated along the whole dimension";
}
