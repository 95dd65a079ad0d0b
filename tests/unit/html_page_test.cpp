// The page written from a run's record made here: the granule's summary when the record has one and
// nothing of it when not, the coverage of a swath, the containers' attributes, the annotations, and
// a page that stays UTF-8 whatever bytes the names and attributes hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "documents/html_page.h"

namespace {

// Each test gets a RunRecord set to write HTML into its own fresh directory. The test adds entries
// and reads the page back through page().
class HtmlPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place and needs a writable buffer, so afterwards
        // pattern holds the directory it made.
        std::string pattern = (std::filesystem::temp_directory_path() / "hdfraw-page-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        run_.options.html = true;
        run_.options.output_dir = dir_.string();
        run_.options.input = "granule.hdf";
        // The record's out stream is an anonymous temporary file, closed in TearDown.
        run_.out = std::tmpfile();
    }
    void TearDown() override
    {
        std::fclose(run_.out);
        std::filesystem::remove_all(dir_);
    }
    std::string page()
    {
        // Writes the page, then reads index.html back whole and in binary, so the bytes are
        // compared exactly as written.
        write_html_page(run_);
        std::ifstream in(dir_ / "index.html", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Adds one written float32 (type 5) entry of 4 by 3. An empty container gives container index
    // -1 and an "SDS_" name. Any other container gives index 0 and a "SWATH_<container>_" name,
    // whatever the kind. quicklook is JSON text stored as is, "null" when there is none.
    void add_file(FileKind kind, const std::string& container, const std::string& name, const std::string& quicklook)
    {
        Entry e;
        e.is_file = true;
        e.container = container.empty() ? -1 : 0;
        e.file.kind = kind;
        e.file.container_index = e.container;
        e.file.container = container;
        e.file.name = name;
        e.file.output = (container.empty() ? "SDS_" : "SWATH_" + container + "_") + name + ".dat";
        e.file.number_type = 5;
        e.file.dims = {4, 3};
        e.file.dim_names = {"Track", "Xtrack"};
        e.file.report_sizes = {4, 3};
        e.outcome = Outcome::written;
        e.quicklook = quicklook;
        run_.entries.push_back(e);
    }
    std::filesystem::path dir_;
    RunRecord run_;
};

// Whether `text` is UTF-8 throughout.
bool is_utf8(const std::string& text)
{
    // The lead byte sets the length: below 0x80 one byte, C2 to DF two, E0 to EF three, F0 to F4
    // four. Any other lead byte fails, as does a sequence that runs past the end or a following
    // byte not of the form 10xxxxxx.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

TEST_F(HtmlPageTest, TheGranuleSummaryWhenTheRecordHasOne)
{
    // With no granule member in the manifest, the page has no granule section at all.
    add_file(FileKind::sds, "", "x", "null");
    EXPECT_EQ(page().find("Granule"), std::string::npos);
    // Manifest members are raw JSON "key":value texts; the granule member supplies the summary
    // rows.
    run_.manifest_members.push_back(
        "\"granule\":{\"ShortName\":\"MOD35_L2\",\"VersionID\":5,\"LocalGranuleID\":\"MOD35_L2.A2005001.1100.005.hdf\","
        "\"RangeBeginningDate\":\"2005-01-01\",\"RangeBeginningTime\":\"11:00:00.000000\",\"DayNightFlag\":\"Day\","
        "\"WestBoundingCoordinate\":-15.72,\"GRing\":{\"latitude\":[41.1,63.2],\"longitude\":[-15.7,26.4]}}");
    const std::string html = page();
    EXPECT_NE(html.find("<h2 id=\"granule\">Granule</h2>"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>ShortName</th><td>MOD35_L2</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>VersionID</th><td>5</td></tr>"), std::string::npos);
    // An object value is shown as its members' lists, each "key: a, b", joined by "; ".
    EXPECT_NE(html.find("<tr><th>GRing</th><td>latitude: 41.1, 63.2; longitude: -15.7, 26.4</td></tr>"), std::string::npos);
    // The granule summary comes before the contents, and the contents come before the first
    // section.
    EXPECT_LT(html.find("id=\"granule\""), html.find("id=\"contents\""));
    EXPECT_LT(html.find("id=\"contents\""), html.find("<section"));
}

TEST_F(HtmlPageTest, CoverageContainersAttributesAndAnnotations)
{
    const std::string statistics = "\"valid\":12,\"fills\":0,\"invalid\":0,";
    add_file(FileKind::swath, "S", "Latitude", "{" + statistics + "\"minimum\":10,\"maximum\":18}");
    // With these bin, east_lowest and west_highest values, the coverage row shows the minimum, the
    // maximum, 172 and -171, and the page says the longitudes cross the antimeridian.
    add_file(FileKind::swath, "S", "Longitude",
             "{" + statistics + "\"minimum\":-179,\"maximum\":179,\"longitude_bins\":" +
                 std::to_string((1ull << 35) | (1ull << 34) | 1ull) + ",\"east_lowest\":172,\"west_highest\":-171}");
    run_.containers_json = "{\"kind\":\"swath\",\"name\":\"S\",\"attributes\":{\"StartDate\":19970701,\"Note\":\"a\\u00b5b\"}}";
    run_.manifest_members.push_back("\"annotations\":{\"file_labels\":[\"label <one>\"],\"file_descriptions\":[],"
                                    "\"objects\":[{\"tag\":720,\"ref\":2,\"kind\":\"data set\",\"name\":\"plain\","
                                    "\"labels\":[\"of plain\"],\"descriptions\":[]}]}");
    const std::string html = page();
    EXPECT_NE(html.find("<td>10</td><td>18</td><td>172</td><td>-171</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("crosses the antimeridian"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>StartDate</th><td>19970701</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>Note</th><td>a\\xB5b</td></tr>"), std::string::npos);
    // Annotation texts go into pre blocks with < and > escaped.
    EXPECT_NE(html.find("<pre>label &lt;one&gt;</pre>"), std::string::npos);
    EXPECT_NE(html.find("<pre>of plain</pre>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"#container-0\">Swath S</a> (2 files)"), std::string::npos);
    EXPECT_TRUE(is_utf8(html));
}

TEST_F(HtmlPageTest, NamesAndAttributeBytesThatAreNotUtf8StayEscaped)
{
    // FF followed by C3 is not valid UTF-8, so the output name shows those bytes as \xFF and \xC3.
    add_file(FileKind::sds, "", "x\xff\xc3", "null");
    run_.entries.back().file.attributes = "{\"t\\u00e9xt\":\"caf\\u00e9 \\u0001 \xc3\xa9\"}";
    run_.globals_json = "{\"g\":\"\\u00ff\"}";
    const std::string html = page();
    EXPECT_TRUE(is_utf8(html));
    EXPECT_NE(html.find("SDS_x\\xFF\\xC3.dat"), std::string::npos);
    EXPECT_NE(html.find("caf\\xE9 \\x01 \xc3\xa9"), std::string::npos);   // real UTF-8 stays as it is
    EXPECT_NE(html.find("<td>\\xFF</td>"), std::string::npos);
}

} // namespace
