// The options around the one-argument command line: each alone, in combinations, and the mistakes.
#include "cli/harness.h"

namespace {

// The short usage printed after every command-line mistake, right after the line naming it.
const std::string usage = "   Usage:   hdfraw  HDFfileName\n"
                          "            or  hdfraw -h   for help\n";

// The report block of output file `file` within `report`: its empty line and its indented lines.
std::string field_block(const std::string& report, const std::string& file)
{
    // The search includes the two leading blanks and the " (" after the name, so one file name
    // inside another does not match. A missing name returns a marker text, which makes the failed
    // comparison say what was absent.
    const std::size_t name = report.find("  " + file + " (");
    if (name == std::string::npos)
        return "<no report of " + file + ">";
    // The block starts at the newline before the name's line, so it begins with the empty line
    // that precedes each field in the report.
    const std::size_t begin = report.rfind('\n', name);
    std::size_t end = report.find('\n', name) + 1;
    // The block grows over each following line that starts with two blanks, which are the field's
    // indented detail lines.
    while (end < report.size() && report.compare(end, 2, "  ") == 0)
        end = report.find('\n', end) + 1;
    return report.substr(begin, end - begin);
}

class Options : public CliTest {
protected:
    // Each test gets a fresh demo input and, in plain_, the golden report of an unfiltered run,
    // which a correct run must print unchanged.
    void SetUp() override
    {
        CliTest::SetUp();
        demo_ = input("demo.hdf").string();
        build_file(demo_, demo_file());
        plain_ = golden("demo.txt");
    }
    std::string demo_, plain_;
};

// Kept sorted, matching both file_names and the sorted directory listing below.
const std::vector<std::string> all_demo_files = {"GRID_Demo_Grid_Temperature.dat", "SDS_row.dat", "SDS_sea_temp.dat",
                                                 "SWATH_Demo_Swath_Latitude.dat", "SWATH_Demo_Swath_Longitude.dat",
                                                 "SWATH_Demo_Swath_Radiance.dat"};

TEST_F(Options, TheOutputDirectoryIsCreatedAndTheCurrentOneStaysEmpty)
{
    // Both spellings go into separate nested paths that do not exist yet, so the converter must
    // create the missing parents. substr(0, 3) gives "-o" and "--o" as the middle directory.
    for (const std::string& flag : {std::string("-o"), std::string("--output-dir=")}) {
        const fs::path dir = root_ / "made" / flag.substr(0, 3) / "nested";
        const std::vector<std::string> args = flag == "-o" ? std::vector<std::string>{"-o", dir.string(), demo_}
                                                            : std::vector<std::string>{flag + dir.string(), demo_};
        const RunResult r = run_hdfraw(out_dir(), args);
        EXPECT_EQ(r.out, plain_);
        EXPECT_EQ(r.status, 0);
        // With an output directory given, the current directory stays empty even though the report
        // is unchanged.
        EXPECT_TRUE(r.files.empty()) << "nothing in the current directory";
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(dir))
            made.push_back(entry.path().filename().string());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, all_demo_files);
    }
}

TEST_F(Options, OnlySelectedFilesAreConvertedAndReported)
{
    // The report text before the first swath field's line is the swath's heading. A filtered
    // report still prints it when a swath field is kept.
    const std::string swath_heading = plain_.substr(0, plain_.find("\n float32  SWATH_Demo_Swath_Latitude.dat"));
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> files;
        std::string out;
    };
    // Each case gives the -f patterns, the files expected and the exact report: the heading if a
    // swath field is kept, each kept field's block in report order, then one final newline. Two -f
    // options select the union of their matches. A pattern that matches nothing leaves just the
    // newline and no files.
    const std::vector<Case> cases = {
        {{"SWATH_*_Latitude.dat"}, {"SWATH_Demo_Swath_Latitude.dat"},
         swath_heading + field_block(plain_, "SWATH_Demo_Swath_Latitude.dat") + "\n"},
        {{"SDS_row.dat"}, {"SDS_row.dat"}, field_block(plain_, "SDS_row.dat") + "\n"},
        {{"*Radiance*", "SDS_s*"}, {"SDS_sea_temp.dat", "SWATH_Demo_Swath_Radiance.dat"},
         swath_heading + field_block(plain_, "SWATH_Demo_Swath_Radiance.dat") + field_block(plain_, "SDS_sea_temp.dat") +
             "\n"},
        {{"*nothing*"}, {}, "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& p : c.patterns)
            args.insert(args.end(), {"-f", p});
        args.push_back(demo_);
        // The output directory is emptied before each case, so each case sees only its own files.
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        const RunResult r = run_hdfraw(out_dir(), args);
        EXPECT_EQ(r.out, c.out) << c.patterns.front();
        EXPECT_EQ(file_names(r), c.files) << c.patterns.front();
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Options, CommandLinesAndWhatTheyGive)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;            // exact, or the start when `prefix`
        bool prefix = false;
        bool files = false;         // the demo's files are written
        std::string err = "";       // standard error, exact
    };
    // The report's line for an input that cannot be opened, here one whose name starts with a
    // dash.
    const std::string missing = "Open HDFEOS/HDF file -x.hdf failed or file doesn't exist.\n";
    // Before each run, "DEMO" in arguments and texts is replaced by the demo input's path, and
    // "PLAIN" by the whole golden report. -q empties a good run's report but keeps the
    // open-failure line, dropping only the empty line after it. "--" lets a name starting with a
    // dash be the input. Every mistake exits 255, writes no files, and puts its own wording on
    // standard output and on standard error.
    const std::vector<Case> cases = {
        {{"-q", "DEMO"}, 0, "", false, true},
        {{"--quiet", "-j", "2", "DEMO"}, 0, "", false, true},
        {{"-j2", "DEMO"}, 0, "PLAIN", false, true},
        {{"DEMO", "--no-progress"}, 0, "PLAIN", false, true},
        {{"-x.hdf"}, 1, missing + "\n", false, false, "hdfraw: -x.hdf: no such file\n"},
        {{"--", "-x.hdf"}, 1, missing + "\n", false, false, "hdfraw: -x.hdf: no such file\n"},
        {{"-q", "--", "-x.hdf"}, 1, missing, false, false, "hdfraw: -x.hdf: no such file\n"},
        // A mistake: the report's line and the usage on standard output, what and why on standard error.
        {{"--bogus", "DEMO"}, 255, "hdfraw: unknown option --bogus\n" + usage, false, false,
         "hdfraw: --bogus: unknown option\n"},
        {{"-z", "DEMO"}, 255, "hdfraw: unknown option -z\n" + usage, false, false, "hdfraw: -z: unknown option\n"},
        {{"DEMO", "-j"}, 255, "hdfraw: option -j needs a value\n" + usage, false, false, "hdfraw: -j: needs a value\n"},
        {{"-j", "abc", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j abc\n" + usage, false, false,
         "hdfraw: -j abc: the number of workers must be 0 to 1024\n"},
        {{"-j", "1025", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j 1025\n" + usage, false, false,
         "hdfraw: -j 1025: the number of workers must be 0 to 1024\n"},
        {{"-j", "-1", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j -1\n" + usage, false, false,
         "hdfraw: -j -1: the number of workers must be 0 to 1024\n"},
        {{"-g", "--scan-rows=1025", "DEMO"}, 255, "hdfraw: the rows of a scan must be 0 to 1024: --scan-rows=1025\n" + usage,
         false, false, "hdfraw: --scan-rows=1025: the rows of a scan must be 0 to 1024\n"},
        {{"--scan-rows=10", "DEMO"}, 255,
         "hdfraw: --scan-rows needs -g: it tells how a swath's geolocation is expanded\n" + usage, false, false,
         "hdfraw: --scan-rows: needs -g, as it tells how a swath's geolocation is expanded\n"},
        {{"--scale-convention=divide", "DEMO"}, 255,
         "hdfraw: --scale-convention needs -m, --html, --references or --vrt: only they give physical values\n" + usage,
         false, false, "hdfraw: --scale-convention: needs -m, --html, --references or --vrt, as only they give physical values\n"},
        {{"--html", "--scale-convention=foo", "DEMO"}, 255,
         "hdfraw: the scale convention must be hdf4, cf, divide, range or auto: --scale-convention=foo\n" + usage, false, false,
         "hdfraw: --scale-convention=foo: must be hdf4, cf, divide, range or auto\n"},
        {{"-q", "-j", "2"}, 255, "hdfraw: no input file given\n" + usage, false, false,
         "hdfraw: no input file: name one HDF file after the options\n"},
        {{"-o", "out"}, 255, "hdfraw: no input file given\n" + usage, false, false,
         "hdfraw: no input file: name one HDF file after the options\n"},
        {{"-q", "DEMO", "DEMO"}, 255, "hdfraw: more than one input file given: DEMO, DEMO\n" + usage, false, false,
         "hdfraw: DEMO, DEMO: more than one input file given\n"},
        {{"--virtual", "DEMO"}, 255, "hdfraw: --virtual needs --references=PATH\n" + usage, false, false,
         "hdfraw: --virtual: needs --references=PATH\n"},
        {{"--references=", "DEMO"}, 255, "hdfraw: the reference file's path must not be empty: --references=\n" + usage,
         false, false, "hdfraw: --references=: the reference file's path must not be empty\n"},
        {{"-o", "", "DEMO"}, 255, "hdfraw: the output directory must not be empty\n" + usage, false, false,
         "hdfraw: -o: the output directory must not be empty\n"},
        {{"-g", "--scan-rows=-1", "DEMO"}, 255, "hdfraw: the rows of a scan must be 0 to 1024: --scan-rows=-1\n" + usage,
         false, false, "hdfraw: --scan-rows=-1: the rows of a scan must be 0 to 1024\n"},
        {{"--scan-rows=0", "DEMO"}, 255,
         "hdfraw: --scan-rows needs -g: it tells how a swath's geolocation is expanded\n" + usage, false, false,
         "hdfraw: --scan-rows: needs -g, as it tells how a swath's geolocation is expanded\n"},

        {{"--help"}, 0, "Usage: hdfraw [OPTION]... HDFfileName\n", true},
        {{"-q", "--help"}, 0, "Usage: hdfraw [OPTION]... HDFfileName\n", true},
        {{"-V"}, 0, "hdfraw 0.2.0\nHDF Version 4.2", true},
        {{"--version"}, 0, "hdfraw 0.2.0\nHDF Version 4.2", true},
        {{"-q", "-h"}, 255, "\nFunction: This program converts HDF(EOS) file to binary format.\n", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::string expected = c.out == "PLAIN" ? plain_ : c.out;
        // Only whole arguments equal to "DEMO" are replaced here, so --output-dir=... style
        // arguments are untouched.
        for (std::string& a : args)
            if (a == "DEMO")
                a = demo_;
        std::string expected_err = c.err;
        // Replaces every occurrence, as in "DEMO, DEMO" of the duplicate-input message, in both
        // the expected output and error.
        for (std::string* text : {&expected, &expected_err})
            for (std::size_t at; (at = text->find("DEMO")) != std::string::npos;)
                text->replace(at, 4, demo_);
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        const RunResult r = run_hdfraw(out_dir(), args);
        // Several cases share a first argument, so the argument count tells them apart in failure
        // messages, for example -q with 2, 3 or 4 arguments.
        const std::string line = c.args.front() + " ... (" + std::to_string(c.args.size()) + " arguments)";
        EXPECT_EQ(r.status, c.status) << line;
        // With prefix set, only the first expected.size() characters are compared, so help and
        // version text may run on past what is listed.
        EXPECT_EQ(c.prefix ? r.out.substr(0, expected.size()) : r.out, expected) << line;
        EXPECT_EQ(r.err, expected_err) << line;
        // A run writes either all six demo files or none.
        EXPECT_EQ(file_names(r), c.files ? all_demo_files : std::vector<std::string>{}) << line;
    }
}

TEST_F(Options, TheHelpNamesEveryOption)
{
    const RunResult r = run_hdfraw(out_dir(), {"--help"});
    // Long names are searched bare. Short ones carry a trailing comma, so "-o" matching inside
    // "--only" or "--output-dir" does not count.
    for (const char* option : {"--output-dir", "--only", "--jobs", "--manifest", "--quiet", "--progress",
                               "--no-progress", "--help", "--version", "--geolocation", "--scan-rows", "-o,", "-f,", "-j,",
                               "-m,", "-g,", "-q,", "-V,"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

} // namespace

namespace {

TEST_F(Options, AnOutputDirectoryThatCannotBeMadeIsNamedWithItsReason)
{
    // Owner-only mode shuts nobody out of this directory, while the test process itself can still
    // create it.
    const fs::path locked = root_ / "root-only";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_all);
    const fs::path plain_file = root_ / "plain-file";
    // A regular HDF file that stands where a directory would be needed.
    build_file(plain_file.string(), demo_file());
    struct Case {
        std::string dir;
        bool as_nobody;
        std::string err;
    };
    // The error names the first path component that could not be made, not the requested leaf,
    // together with the system's reason: locked/new is named for locked/new/deeper, and plain-file
    // for plain-file/sub.
    const std::vector<Case> cases = {
        {(locked / "new").string(), true, "hdfraw: cannot create " + (locked / "new").string() + ": Permission denied\n"},
        {(locked / "new" / "deeper").string(), true,
         "hdfraw: cannot create " + (locked / "new").string() + ": Permission denied\n"},
        {"/proc/x", false, "hdfraw: cannot create /proc/x: No such file or directory\n"},
        {(plain_file / "sub").string(), false, "hdfraw: cannot create " + plain_file.string() + ": File exists\n"},
        {plain_file.string(), false, "hdfraw: cannot create " + plain_file.string() + ": File exists\n"},
    };
    for (const Case& c : cases) {
        RunOptions as;
        as.as_nobody = c.as_nobody;
        // -q leaves only the open-failure line on standard output. The as_nobody flag decides
        // whether permissions block the creation.
        const RunResult r = run_hdfraw(out_dir(), {"-q", "-o", c.dir, demo_}, as);
        EXPECT_EQ(r.status, 1) << c.dir;
        EXPECT_EQ(r.err, c.err) << c.dir;
        // The report's own line is as it always was: the first file that could not be created.
        EXPECT_EQ(r.out, "open output file SWATH_Demo_Swath_Latitude.dat failed.\n") << c.dir;
        EXPECT_TRUE(r.files.empty()) << c.dir;
    }
    // Even the first missing component was not created inside locked.
    EXPECT_FALSE(fs::exists(locked / "new"));
}

} // namespace
