/*
 * Prints what the program says about itself, each function writing only to `out` and leaving the
 * exit status to its caller. The usage and help texts take the program name from the caller, so
 * every text names the command as it was invoked. The original help text ends with a contact block
 * assembled from four macros at compile time. The version line joins the program's version with
 * the version strings of the HDF4 and HDF-EOS2 libraries.
 */
#include "cli/texts.h"

#include "core/hdf_libraries.h"
#include <hfile.h>

#ifndef HDFRAW_CONTACT_NAME
#define HDFRAW_CONTACT_NAME "hdfraw maintainers"
#define HDFRAW_CONTACT_ORGANISATION "hdfraw project"
#define HDFRAW_CONTACT_PHONE "none"
#define HDFRAW_CONTACT_EMAIL "hdfraw-maintainers@example.org"
#endif

void print_usage(std::FILE* out, const char* program)
{
    // The second line points to -h, whose text is print_help's.
    std::fprintf(out, "   Usage:   %s  HDFfileName\n", program);
    std::fprintf(out, "            or  %s -h   for help\n", program);
}

// Fixed text goes through fputs, so nothing in it can be read as a format directive. Only the line
// that names the program goes through fprintf.
void print_help(std::FILE* out, const char* program)
{
    // The wording, misspellings included, is what users' scripts and habits know.
    std::fputs("\nFunction: This program converts HDF(EOS) file to binary format.\n\n"
               "Each data filed in the input HDF or HDFEOS file will be written out in one\n"
               "file.  The output file name will be SWATH_ + swath name + filed name + .dat\n"
               "for HDFEOS swath data, GRID + grid name + filed name + .dat for HDFEOS grid \n"
               "data, and SDS_ + sds name + .dat for HDF science data sets.  For example,\n"
               "     SWATH_KESTA_SWATH_Type_L1B_EV_1KM_Emissive.dat\n"
               "     GRID_KESTA_SWATH_Type_L1B_EV_1KM_Emissive.dat\n"
               "     SDS_L1B_EV_1KM_Emissive.dat\n"
               "The reason to add prefix SWATH_, GRID_, SDS_ and swath/grid name is that one\n"
               "HDF(EOS) file can contain more than one data sets with the same field name as\n"
               "long as the fileds are not in the same swath/grid.  The prefix is used to \n"
               "distinguish those data sets.  The suffix .dat is used to indicate that the file\n"
               "is a binary data file.  In addition, white space, ' ', in a file name is changed\n"
               "to underscore, '_'.\n"
               "\nThe program also writes out information about the output file(s) on standard\n"
               "output device (screen).  If you want to write this information to an ASCII\n"
               "text file, use the following:\n\n",
               out);
    // The one place in this text that needs the program name, in the example of redirecting the
    // report into a file.
    std::fprintf(out, "   %s HDFfileName > logFile.txt\n\n", program);
    std::fputs("This logFile.txt contains information about each output file's data type, number\n"
               "of dimensions, dimension sizes, and projection and coordinate parameters.\n\n"
               "Person to contact:\n",
               out);
    // The macros are joined to the surrounding literals by string-literal concatenation, which
    // works only if each expands to a string literal.
    std::fputs("  " HDFRAW_CONTACT_NAME "\n"
               "  " HDFRAW_CONTACT_ORGANISATION "\n"
               "  Phone: " HDFRAW_CONTACT_PHONE "\n"
               "  email: " HDFRAW_CONTACT_EMAIL "\n\n",
               out);
}

// Shows every option on a line of its own, for --help. The exit statuses it lists include 255,
// which is usage_status in texts.h.
void print_options(std::FILE* out, const char* program)
{
    std::fprintf(out, "Usage: %s [OPTION]... HDFfileName\n", program);
    // The text is one concatenated literal written unformatted, so it may hold any character
    // without escaping for printf.
    std::fputs("Writes every field of an HDF4 / HDF-EOS2 file to a raw binary file of its own and prints a\n"
               "report of every output file on standard output.\n\n"
               "  -o, --output-dir=DIR   write the output files into DIR (created when missing)\n"
               "  -f, --only=PATTERN     convert only output files whose name matches the shell PATTERN;\n"
               "                         may be given more than once\n"
               "  -j, --jobs=N           N converting worker processes; 0: one per processor (default 1)\n"
               "  -m, --manifest=PATH    also write a JSON description of the run to PATH\n"
               "  -g, --geolocation      also write the latitude and longitude of every grid pixel and of\n"
               "                         every swath pixel whose dimensions map onto the geolocation's\n"
               "      --scan-rows=N      with -g: a swath's data rows are scanned N (1 to 1024) at a time\n"
               "                         (MODIS 1 km: 10); no interpolation across scans; 0: across\n"
               "                         scans (default: a MODIS swath's own, none for others)\n"
               "      --html             also write index.html with a quick-look of every numeric file\n"
               "      --scale-convention=hdf4|cf|divide|range|auto  physical values (-m, --html,\n"
               "                         --references, --vrt) by one rule for every field: scale_factor *\n"
               "                         (stored - add_offset) (hdf4), stored * scale_factor + add_offset\n"
               "                         (cf), (stored - add_offset) / scale_factor (divide), SCALED_MIN..\n"
               "                         SCALED_MAX onto RANGE_MIN..RANGE_MAX (range); or each field's own\n"
               "                         rule, stated or its product's (auto, default)\n"
               "      --references=PATH  also write an fsspec reference file (JSON) to PATH that opens\n"
               "                         every numeric output file as one Zarr group (xarray, dask)\n"
               "      --virtual          with --references: data sets the input file stores uncompressed\n"
               "                         or as zlib chunks are referenced there, not written\n"
               "      --vrt              also write a GDAL VRT beside every output file of two or more\n"
               "                         dimensions (bands, fill, scale, a grid's geotransform and\n"
               "                         projection; with -g, a swath's geolocation)\n"
               "      --netcdf=PATH      also write one netCDF-4 file (CF) to PATH holding the variables,\n"
               "                         coordinates and grid mappings of the reference file\n"
               "      --netcdf-level=N   with --netcdf: its zlib level, 0 to 9 (default 4; shuffled)\n"
               "      --no-dat           with --netcdf: once the netCDF file is complete, remove the\n"
               "                         .dat files it holds (not with --references or --vrt)\n"
               "  -a, --all              also write every raster image and palette, Vdata table field and\n"
               "                         HDF-EOS point level field; annotations go into the manifest\n"
               "  -q, --quiet            print no report lines, only failures and stop messages\n"
               "      --progress         show a progress line on standard error\n"
               "      --no-progress      never show it (default: only when standard error is a terminal)\n"
               "  -h, -H                 the original help text\n"
               "      --help             this text\n"
               "  -V, --version          the program's and the HDF libraries' versions\n\n"
               "With one argument, that argument is the input file, even when it starts with '-'.\n"
               "Exit status: 0 all written, 1 a field failed or the run stopped, 255 usage,\n"
               "128+N ended by signal N.\n",
               out);
}

// Declared with C linkage so that the name refers to the HDF-EOS2 library's symbol as the C
// library exports it, without C++ mangling.
extern "C" const char* hdfeosg_LibraryVersionString02;

void print_version(std::FILE* out)
{
    // Three lines: HDFRAW_VERSION, which the build must define as a string; LIBVER_STRING from the
    // HDF4 headers; then the HDF-EOS2 string.
    std::fprintf(out, "hdfraw %s\n%s\n%s\n", HDFRAW_VERSION, LIBVER_STRING, hdfeosg_LibraryVersionString02);
}
