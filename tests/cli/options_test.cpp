// The options around the one-argument command line: each alone, in combinations, and the mistakes.
#include "cli/harness.h"

namespace {

const std::string usage = "   Usage:   hdfraw  HDFfileName\n"
                          "            or  hdfraw -h   for help\n";

// The report block of output file `file` within `report`: its empty line and its indented lines.
std::string field_block(const std::string& report, const std::string& file)
{
    const std::size_t name = report.find("  " + file + " (");
    if (name == std::string::npos)
        return "<no report of " + file + ">";
    const std::size_t begin = report.rfind('\n', name);
    std::size_t end = report.find('\n', name) + 1;
    while (end < report.size() && report.compare(end, 2, "  ") == 0)
        end = report.find('\n', end) + 1;
    return report.substr(begin, end - begin);
}

class Options : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        demo_ = input("demo.hdf").string();
        build_file(demo_, demo_file());
        plain_ = golden("demo.txt");
    }
    std::string demo_, plain_;
};

const std::vector<std::string> all_demo_files = {"GRID_Demo_Grid_Temperature.dat", "SDS_row.dat", "SDS_sea_temp.dat",
                                                 "SWATH_Demo_Swath_Latitude.dat", "SWATH_Demo_Swath_Longitude.dat",
                                                 "SWATH_Demo_Swath_Radiance.dat"};

TEST_F(Options, TheOutputDirectoryIsCreatedAndTheCurrentOneStaysEmpty)
{
    for (const std::string& flag : {std::string("-o"), std::string("--output-dir=")}) {
        const fs::path dir = root_ / "made" / flag.substr(0, 3) / "nested";
        const std::vector<std::string> args = flag == "-o" ? std::vector<std::string>{"-o", dir.string(), demo_}
                                                            : std::vector<std::string>{flag + dir.string(), demo_};
        const RunResult r = run_hdfraw(out_dir(), args);
        EXPECT_EQ(r.out, plain_);
        EXPECT_EQ(r.status, 0);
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
    const std::string swath_heading = plain_.substr(0, plain_.find("\n float32  SWATH_Demo_Swath_Latitude.dat"));
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> files;
        std::string out;
    };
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
    const std::string missing = "Open HDFEOS/HDF file -x.hdf failed or file doesn't exist.\n";
    const std::vector<Case> cases = {
        {{"-q", "DEMO"}, 0, "", false, true},
        {{"--quiet", "-j", "2", "DEMO"}, 0, "", false, true},
        {{"-j2", "DEMO"}, 0, "PLAIN", false, true},
        {{"DEMO", "--no-progress"}, 0, "PLAIN", false, true},
        {{"-x.hdf"}, 1, missing + "\n", false, false, "hdfraw: -x.hdf: no such file\n"},
        {{"--", "-x.hdf"}, 1, missing + "\n", false, false, "hdfraw: -x.hdf: no such file\n"},
        {{"-q", "--", "-x.hdf"}, 1, missing, false, false, "hdfraw: -x.hdf: no such file\n"},
        {{"--bogus", "DEMO"}, 255, "hdfraw: unknown option --bogus\n" + usage},
        {{"-z", "DEMO"}, 255, "hdfraw: unknown option -z\n" + usage},
        {{"DEMO", "-j"}, 255, "hdfraw: option -j needs a value\n" + usage},
        {{"-j", "many", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j many\n" + usage},
        {{"-j", "1025", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j 1025\n" + usage},
        {{"-j", "-1", "DEMO"}, 255, "hdfraw: the number of workers must be 0 to 1024: -j -1\n" + usage},
        {{"-g", "--scan-rows=1025", "DEMO"}, 255, "hdfraw: the rows of a scan must be 1 to 1024: --scan-rows=1025\n" + usage},
        {{"--scan-rows=10", "DEMO"}, 255,
         "hdfraw: --scan-rows needs -g: it tells how a swath's geolocation is expanded\n" + usage},
        {{"--scale-convention=divide", "DEMO"}, 255,
         "hdfraw: --scale-convention needs -m, --html, --references or --vrt: only they give physical values\n" + usage},
        {{"--html", "--scale-convention=add", "DEMO"}, 255,
         "hdfraw: the scale convention must be hdf4, cf, divide, range or auto: --scale-convention=add\n" + usage},
        {{"-q", "-j", "2"}, 255, "hdfraw: no input file given\n" + usage},
        {{"-q", "DEMO", "DEMO"}, 255, "hdfraw: more than one input file given: DEMO, DEMO\n" + usage},
        {{"-g", "--scan-rows=0", "DEMO"}, 255, "hdfraw: the rows of a scan must be 1 to 1024: --scan-rows=0\n" + usage},
        {{"--help"}, 0, "Usage: hdfraw [OPTION]... HDFfileName\n", true},
        {{"-q", "--help"}, 0, "Usage: hdfraw [OPTION]... HDFfileName\n", true},
        {{"-V"}, 0, "hdfraw 0.2.0\nHDF Version 4.2", true},
        {{"--version"}, 0, "hdfraw 0.2.0\nHDF Version 4.2", true},
        {{"-q", "-h"}, 255, "\nFunction: This program converts HDF(EOS) file to binary format.\n", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::string expected = c.out == "PLAIN" ? plain_ : c.out;
        for (std::string& a : args)
            if (a == "DEMO")
                a = demo_;
        for (std::size_t at; (at = expected.find("DEMO")) != std::string::npos;)
            expected.replace(at, 4, demo_);
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        const RunResult r = run_hdfraw(out_dir(), args);
        const std::string line = c.args.front() + " ... (" + std::to_string(c.args.size()) + " arguments)";
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(c.prefix ? r.out.substr(0, expected.size()) : r.out, expected) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(file_names(r), c.files ? all_demo_files : std::vector<std::string>{}) << line;
    }
}

TEST_F(Options, TheHelpNamesEveryOption)
{
    const RunResult r = run_hdfraw(out_dir(), {"--help"});
    for (const char* option : {"--output-dir", "--only", "--jobs", "--manifest", "--quiet", "--progress",
                               "--no-progress", "--help", "--version", "--geolocation", "--scan-rows", "-o,", "-f,", "-j,",
                               "-m,", "-g,", "-q,", "-V,"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

} // namespace
