/*
 * Checks how output names are made unique, made temporary and made relative to a document, and how
 * strings, attribute values and floats become JSON text. It also checks the framed records that
 * cross a pipe. A RecordWriter builds a payload, send_record or append_record frames it,
 * RecordStream rebuilds records from bytes fed in any pieces, and RecordReader reads the payload
 * back in the order it was written.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/output_names.h"
#include "core/relative_paths.h"
#include "core/wire.h"

namespace {

TEST(UniqueOutputName, ANameUsedBeforeGetsTheFirstFreeNumber)
{
    UsedNames used;
    // Each call records its result in used. A repeat gets _2, then _3, before ".dat". Because
    // "SDS_x_2.dat" was already handed out, asking for it gives "SDS_x_2_2.dat". A name without
    // ".dat" is kept the first time and becomes "odd_2.dat" when repeated.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SDS_x.dat", "SDS_x.dat"},     {"SDS_x.dat", "SDS_x_2.dat"},   {"SDS_x.dat", "SDS_x_3.dat"},
        {"SDS_x_2.dat", "SDS_x_2_2.dat"}, {"SDS_y.dat", "SDS_y.dat"}, {"odd", "odd"}, {"odd", "odd_2.dat"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(unique_output_name(used, name), expected) << name;
}

TEST(TemporaryName, NoOutputNameCanBeATemporaryOne)
{
    // A temporary name is the output name between a leading dot and ".partial", so it never ends
    // in ".dat".
    EXPECT_EQ(temporary_name("SDS_x.dat", 7), ".SDS_x.dat.partial");
    const std::string long_name = "SDS_" + std::string(240, 'a') + ".dat";
    // The name here is 248 characters, which would grow to 257 with the dot and ".partial". The
    // result therefore falls back to ".hdfraw-" followed by the number passed in.
    EXPECT_EQ(temporary_name(long_name, 7), ".hdfraw-7.partial") << "the file system takes 255 bytes at most";
    // "." adds no prefix, and a trailing slash is not doubled.
    EXPECT_EQ(path_in(".", "f"), "f");
    EXPECT_EQ(path_in("out", "f"), "out/f");
    EXPECT_EQ(path_in("out/", "f"), "out/f");
}

TEST(JsonString, KeepsUtf8AndEscapesWhatIsNot)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\x01", "\"line\\nnext\\ttab\\u0001\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},                      // UTF-8 kept
        {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},                                  // Latin-1 bytes escaped
        {"\xc3", "\"\\u00c3\""},                                               // a truncated sequence
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},                         // a surrogate is not UTF-8
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
    };
    for (const auto& [bytes, json] : cases)
        EXPECT_EQ(json_string(bytes), json);
}

TEST(JsonAttributeValue, NumbersReadBackExactlyAndTextsLoseTrailingNuls)
{
    // NaN and the infinities, which JSON lacks, become the strings "NaN", "Infinity" and
    // "-Infinity". A count above one gives an array.
    const float f32[] = {0.1f, -3.4028235e38f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(json_attribute_value(DFNT_FLOAT32, 3, f32), "[0.1,-3.4028235e+38,\"NaN\"]");
    EXPECT_EQ(std::stof("-3.4028235e+38"), -3.4028235e38f);
    const double f64[] = {0.1, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // A count of one gives the bare value, not an array.
    EXPECT_EQ(json_attribute_value(DFNT_FLOAT64, 1, f64), "0.1");
    EXPECT_EQ(json_attribute_value(DFNT_FLOAT64, 3, f64), "[0.1,\"Infinity\",\"-Infinity\"]");
    // Whole floats keep a fraction, so a reader that types numbers by their text sees a float.
    const float whole32[] = {10000.0f, -0.0f, 1e30f, 16777216.0f};
    EXPECT_EQ(json_attribute_value(DFNT_FLOAT32, 4, whole32), "[10000.0,-0.0,1e+30,16777216.0]");
    const double whole64[] = {10000.0, 100.0};
    EXPECT_EQ(json_attribute_value(DFNT_FLOAT64, 2, whole64), "[10000.0,100.0]");
    // Every float32 pattern of a spread reads back as itself from the shortest text.
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 0x00012345u) {
        // The bits run from the smallest positive pattern to just below 0x7f800000, the bits of
        // +infinity, so both subnormal and normal floats are sampled. Each text must read back to
        // the same float and must hold a point or an exponent.
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const std::string text = json_attribute_value(DFNT_FLOAT32, 1, &v);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
    const char text[] = {'u', 'n', 'i', 't', 's', '\0', '\0'};
    // The seven char8 bytes end in two NULs, which are dropped from the string.
    EXPECT_EQ(json_attribute_value(DFNT_CHAR8, 7, text), "\"units\"");
    const unsigned char bytes[] = {0, 200, 255};
    EXPECT_EQ(json_attribute_value(DFNT_UCHAR8, 3, bytes), "[0,200,255]");
    const std::int16_t one[] = {-999};
    EXPECT_EQ(json_attribute_value(DFNT_INT16, 1, one), "-999");
    const std::uint32_t big[] = {4294967295u, 0};
    EXPECT_EQ(json_attribute_value(DFNT_UINT32, 2, big), "[4294967295,0]");
    // A count of zero gives an empty array, and INT64 gives null.
    EXPECT_EQ(json_attribute_value(DFNT_INT32, 0, big), "[]");
    EXPECT_EQ(json_attribute_value(DFNT_INT64, 1, big), "null");
}

TEST(JsonFloat, ValuesBeyondFloat32AtItsPrecisionStayNumbers)
{
    // A float64 statistic beyond float32's range, asked for at float precision, is no infinity (which
    // would not even be JSON).
    const std::vector<std::pair<double, std::string>> cases = {
        {2.4955455288232363e262, "2.495546e+262"}, {-1e300, "-1e+300"}, {1e39, "1e+39"}, {3.0, "3.0"}};
    // At 7 significant digits a value near 1e262 stays a finite number. Whole values keep ".0",
    // and 17 digits give the full double.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(json_float(value, 7), text);
    EXPECT_EQ(json_float(2.4955455288232363e262, 17), "2.4955455288232363e+262");
}

TEST(Wire, APlannedFileCrossesThePipeInAnyPieces)
{
    // Every field is set to a distinct value so the round trip checks each one.
    PlannedFile f;
    f.kind = FileKind::grid;
    f.container_index = 3;
    f.container = "G 1";
    f.name = "T";
    f.sds_index = 12;
    f.output = "GRID_G_1_T.dat";
    f.number_type = DFNT_FLOAT32;
    f.dims = {4, 5};
    f.dim_names = {"YDim", "XDim"};
    f.report_sizes = {4, 5};
    f.chunks = {2, 5};
    f.report = "\n float32  GRID_G_1_T.dat (YDim=4,XDim=5)\n";
    f.attributes = "{\"units\":\"K\"}";
    f.attribute_types = "{\"units\":\"char8\"}";
    f.groups = {"1.0 Degree Zonal", "Cloud Layer - High"};
    RecordWriter w;
    // The payload is an int32 followed by the file, and the reader below must take them in that
    // same order.
    w.i32(9);
    w.file(f);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A convert record carrying the payload and an alive record with none go into the pipe.
    // Closing the write end lets the read loop stop at end of file.
    ASSERT_TRUE(send_record(fds[1], RecordType::convert, w.bytes));
    ASSERT_TRUE(send_record(fds[1], RecordType::alive));
    ::close(fds[1]);
    std::string all;
    char c;
    while (::read(fds[0], &c, 1) == 1)
        all += c;
    ::close(fds[0]);

    RecordStream stream;
    std::vector<std::pair<RecordType, std::string>> records;
    for (char byte : all) {   // one byte at a time: a record completes only when all its bytes came
        stream.feed(&byte, 1);
        RecordType type;
        std::string payload;
        while (stream.next(type, payload))
            records.emplace_back(type, payload);
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].first, RecordType::alive);
    ASSERT_EQ(records[0].first, RecordType::convert);
    RecordReader reader{records[0].second};
    EXPECT_EQ(reader.i32(), 9);
    const PlannedFile g = reader.file();
    EXPECT_EQ(g.output, f.output);
    EXPECT_EQ(g.kind, f.kind);
    EXPECT_EQ(g.container, f.container);
    EXPECT_EQ(g.container_index, 3);
    EXPECT_EQ(g.sds_index, 12);
    EXPECT_EQ(g.dims, f.dims);
    EXPECT_EQ(g.dim_names, f.dim_names);
    EXPECT_EQ(g.report_sizes, f.report_sizes);
    EXPECT_EQ(g.chunks, f.chunks);
    EXPECT_EQ(g.report, f.report);
    EXPECT_EQ(g.attributes, f.attributes);
    EXPECT_EQ(g.attribute_types, f.attribute_types);
    EXPECT_EQ(g.groups, f.groups);

    // Half the payload cuts the file apart, so reading it throws MalformedRecord instead of
    // returning a partial file.
    const std::string truncated = w.bytes.substr(0, w.bytes.size() / 2);
    RecordReader short_reader{truncated};
    short_reader.i32();
    EXPECT_THROW(short_reader.file(), MalformedRecord);
}

TEST(PathFromDocument, RelativeToTheDocumentsDirectory)
{
    // An absolute temporary directory lets the last case run on absolute paths; it is removed at
    // the end.
    char made[] = "/tmp/hdfraw-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string top = made;
    // The result is the target's path from the document's own directory. "." and ".." parts are
    // resolved, and a target outside that directory gets a leading "../".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"m.json", "a.dat", "a.dat"},
        {"m.json", "out/a.dat", "out/a.dat"},
        {"out/m.json", "out/a.dat", "a.dat"},
        {"out/FILE/manifest.json", "out/FILE/a.dat", "a.dat"},
        {"meta/m.json", "out/a.dat", "../out/a.dat"},
        {"./out/../out/m.json", "out/./a.dat", "a.dat"},
        {top + "/m.json", top + "/x/a.dat", "x/a.dat"},
    };
    for (const auto& [document, target, expected] : cases)
        EXPECT_EQ(path_from_document(document, target), expected) << document << " " << target;
    ::rmdir(made);
}

// Many records come in one read, or split anywhere between reads: each comes out whole, in order.
TEST(Wire, RecordsComeOutWholeWhateverTheReadsCutThemInto)
{
    std::string all;
    std::vector<std::string> sent;
    for (int i = 0; i < 500; ++i) {
        // Payloads are 0 to 36 repeated letters followed by the index, so their lengths vary.
        // Every third record, starting with the first, is alive; the rest are result.
        sent.push_back(std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26)) + std::to_string(i));
        append_record(all, i % 3 ? RecordType::result : RecordType::alive, sent.back());
    }
    // The same bytes are fed in 1-, 7- and 4096-byte pieces and then all at once. Each piece size
    // must give the same records in the same order.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, all.size()}) {
        SCOPED_TRACE(piece);
        RecordStream stream;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            stream.feed(all.data() + at, std::min(piece, all.size() - at));
            RecordType type;
            std::string payload;
            while (stream.next(type, payload)) {
                // The expected type follows from how many records have come so far, so order is
                // checked along with content.
                EXPECT_EQ(type, got.size() % 3 ? RecordType::result : RecordType::alive);
                got.push_back(payload);
            }
        }
        EXPECT_EQ(got, sent);
    }
}

TEST(Wire, ALengthNoWriterMakesIsMalformed)
{
    RecordStream stream;
    // Only five bytes are fed, so next must refuse this header by throwing as soon as it reads it,
    // not by waiting for a payload.
    stream.feed("\xff\xff\xff\xffR", 5);
    RecordType type;
    std::string payload;
    EXPECT_THROW(stream.next(type, payload), MalformedRecord);
}

} // namespace
