/*
 * Turns argv into an Options value. Exactly one argument is a special form: help, version, or the
 * input file itself. Otherwise getopt_long reads the options, and the one argument left over must
 * be the input. Any bad value or combination returns an Options whose action is error, carrying
 * the two messages built by fail. Arguments with no real option return the default-constructed
 * Options unchanged.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scale_convention.h"

namespace {

// -h and -H ask for the short help.
bool is_part_help(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-H") == 0; }

// `problem` is the report's line, as scripts know it; standard error gets what is wrong and why.
Options fail(const std::string& problem, const std::string& what, const std::string& why)
{
    Options o;
    o.action = Action::error;
    o.problem = "hdfraw: " + problem;
    o.reason = "hdfraw: " + what + ": " + why;
    return o;
}

// Used for both -j and --scan-rows. It accepts a whole decimal string from 0 to 1024 and rejects
// "", "12x", "-1", "2000" and values out of long's range. A rejected value leaves the target
// unchanged.
bool parse_jobs(const char* text, int& jobs)
{
    char* end = nullptr;
    // Cleared so that only an ERANGE set by this strtol call rejects the value.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 1024)
        return false;
    jobs = static_cast<int>(value);
    return true;
}

// Starting at 1000 keeps the long-only codes apart from every short option letter getopt_long can
// return.
enum LongOnly { help_option = 1000, progress_option, no_progress_option, scan_rows_option, html_option, scale_option, references_option, virtual_option, vrt_option,
               netcdf_option, netcdf_level_option, no_dat_option };

// Ends in the all-zero entry that getopt_long needs to find the table's end.
const option long_options[] = {
    {"output-dir", required_argument, nullptr, 'o'},
    {"only", required_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"jobs", required_argument, nullptr, 'j'},
    {"manifest", required_argument, nullptr, 'm'},
    {"geolocation", no_argument, nullptr, 'g'},
    {"all", no_argument, nullptr, 'a'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, help_option},
    {"progress", no_argument, nullptr, progress_option},
    {"no-progress", no_argument, nullptr, no_progress_option},
    {"scan-rows", required_argument, nullptr, scan_rows_option},
    {"html", no_argument, nullptr, html_option},
    {"scale-convention", required_argument, nullptr, scale_option},
    {"references", required_argument, nullptr, references_option},
    {"virtual", no_argument, nullptr, virtual_option},
    {"vrt", no_argument, nullptr, vrt_option},
    {"netcdf", required_argument, nullptr, netcdf_option},
    {"netcdf-level", required_argument, nullptr, netcdf_level_option},
    {"no-dat", no_argument, nullptr, no_dat_option},
    {nullptr, 0, nullptr, 0},
};

} // namespace

Options parse_command_line(int argc, char** argv)
{
    Options o;
    // With one argument nothing is parsed as an option, so "hdfraw -x" converts a file named "-x".
    if (argc == 2) {
        const char* arg = argv[1];
        if (is_part_help(arg))
            o.action = Action::part_help;
        else if (std::strcmp(arg, "--help") == 0)
            o.action = Action::help;
        else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0)
            o.action = Action::version;
        else
            o.action = Action::convert, o.input = arg;
        return o;
    }
    bool any_option = false, scale_given = false, level_given = false;
    // Any argument starting with '-' counts, except a bare "-" and -h/-H, so "hdfraw a b" and
    // "hdfraw -h a" both give the usage lines.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0' && !is_part_help(argv[i]))
            any_option = true;
    if (!any_option)
        return o;   // the usage lines, and nothing else, as the one-argument form always gave

    opterr = 0;     // every message is this program's own, in its words
    // Restarts the scan at argv[1].
    optind = 1;
    for (;;) {
        // The leading ':' makes a missing value return ':' instead of '?', so it can be told apart
        // from an unknown option.
        const int c = ::getopt_long(argc, argv, ":o:f:qj:m:gaVhH", long_options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'o': o.output_dir = optarg; break;
        case 'f': o.patterns.push_back(optarg); break;
        case 'q': o.quiet = true; break;
        case 'j':
            if (!parse_jobs(optarg, o.jobs))
                return fail(std::string("the number of workers must be 0 to 1024: -j ") + optarg,
                            std::string("-j ") + optarg, "the number of workers must be 0 to 1024");
            break;
        case 'm': o.manifest = optarg; break;
        case 'g': o.geolocation = true; break;
        case 'a': o.all = true; break;
        // -V, -h, -H and --help return at once, ignoring everything after them on the line.
        case 'V': o.action = Action::version; return o;
        case 'h': case 'H': o.action = Action::part_help; return o;
        case help_option: o.action = Action::help; return o;
        case progress_option: o.progress = ProgressChoice::on; break;
        case no_progress_option: o.progress = ProgressChoice::off; break;
        case scan_rows_option:
            if (!parse_jobs(optarg, o.scan_rows))
                return fail(std::string("the rows of a scan must be 0 to 1024: --scan-rows=") + optarg,
                            std::string("--scan-rows=") + optarg, "the rows of a scan must be 0 to 1024");
            break;
        case html_option: o.html = true; break;
        case vrt_option: o.vrt = true; break;
        case scale_option:
            if (!parse_convention(optarg, o.scale_convention))
                return fail(std::string("the scale convention must be hdf4, cf, divide, range or auto: --scale-convention=") +
                                optarg,
                            std::string("--scale-convention=") + optarg, "must be hdf4, cf, divide, range or auto");
            scale_given = true;
            break;
        case references_option:
            if (*optarg == '\0')
                return fail("the reference file's path must not be empty: --references=", "--references=",
                            "the reference file's path must not be empty");
            o.references = optarg;
            break;
        case virtual_option: o.virtual_refs = true; break;
        case netcdf_option:
            if (*optarg == '\0')
                return fail("the netCDF file's path must not be empty: --netcdf=", "--netcdf=",
                            "the netCDF file's path must not be empty");
            o.netcdf = optarg;
            break;
        case netcdf_level_option:
            // Exactly one digit: "10", "" and "x" are rejected.
            if (optarg[0] < '0' || optarg[0] > '9' || optarg[1] != '\0')
                return fail(std::string("the netCDF compression level must be 0 to 9: --netcdf-level=") + optarg,
                            std::string("--netcdf-level=") + optarg, "the compression level must be 0 to 9");
            o.netcdf_level = optarg[0] - '0';
            level_given = true;
            break;
        case no_dat_option: o.no_dat = true; break;
        case ':':
            // After a missing value, argv[optind - 1] is the option that needed it.
            return fail(std::string("option ") + argv[optind - 1] + " needs a value", argv[optind - 1], "needs a value");
        default: {
            // optopt holds the letter of an unknown short option; for an unknown long option it is
            // 0, so the argument text is named instead.
            const std::string option = optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
            return fail("unknown option " + option, option, "unknown option");
        }
        }
    }
    // The operands begin at optind, and exactly one is required.
    if (optind >= argc)
        return fail("no input file given", "no input file", "name one HDF file after the options");
    if (argc - optind > 1)
        return fail(std::string("more than one input file given: ") + argv[optind] + ", " + argv[optind + 1],
                    std::string(argv[optind]) + ", " + argv[optind + 1], "more than one input file given");
    if (o.virtual_refs && o.references.empty())
        return fail("--virtual needs --references=PATH", "--virtual", "needs --references=PATH");
    if (o.output_dir.empty())
        return fail("the output directory must not be empty", "-o", "the output directory must not be empty");
    // An option that would change nothing is a mistake the user should hear of.
    if (o.scan_rows >= 0 && !o.geolocation)
        return fail("--scan-rows needs -g: it tells how a swath's geolocation is expanded", "--scan-rows",
                    "needs -g, as it tells how a swath's geolocation is expanded");
    // The scale convention is only used when some output gives physical values, so at least one of
    // these must be requested.
    if (scale_given && !o.html && o.references.empty() && !o.vrt && o.manifest.empty())
        return fail("--scale-convention needs -m, --html, --references or --vrt: only they give physical values",
                    "--scale-convention", "needs -m, --html, --references or --vrt, as only they give physical values");
    if (level_given && o.netcdf.empty())
        return fail("--netcdf-level needs --netcdf=PATH", "--netcdf-level", "needs --netcdf=PATH");
    if (o.no_dat && o.netcdf.empty())
        return fail("--no-dat needs --netcdf=PATH", "--no-dat", "needs --netcdf=PATH");
    // Both read the .dat files, which --no-dat removes: they would point at nothing.
    if (o.no_dat && !o.references.empty())
        return fail("--no-dat cannot go with --references: the reference file reads the .dat files", "--no-dat",
                    "cannot go with --references, as the reference file reads the .dat files");
    if (o.no_dat && o.vrt)
        return fail("--no-dat cannot go with --vrt: the VRTs read the .dat files", "--no-dat",
                    "cannot go with --vrt, as the VRTs read the .dat files");
    // Reached only after every check has passed.
    o.action = Action::convert;
    o.input = argv[optind];
    return o;
}
