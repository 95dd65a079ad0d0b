/*
 * Table-driven checks of four helpers. band_rows picks rows per chunk, stored_number picks the
 * text of a number in a dtype, and json_members, base64 and json_path_string turn values into JSON
 * text. The last test is a RecordWriter to RecordReader round trip of a planned file's in-place
 * data. The tests share no state.
 */
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/planned_file.h"
#include "core/wire.h"
#include "core/json_parts.h"
#include "documents/reference_arrays.h"
#include "documents/reference_json.h"

namespace {

// 1u << 20 is 1048576 and fits in 32 bits before widening.
constexpr std::uint64_t MiB = 1u << 20;

// The expected counts match the largest divisor of the row count whose band stays within 16 MiB,
// with 1 as the floor. For 4800 rows of 9600 bytes: 1600 rows make 15,360,000 bytes, which fits
// under 16,777,216. The next divisor, 2400 rows, makes 23,040,000 bytes and does not fit. A prime
// row count of 2029 has only 1 and 2029 as divisors, so the answer is 1.
TEST(BandRows, WholeRowsThatDivideTheFirstDimensionUpTo16MiB)
{
    // rows, bytes per row, rows per chunk
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> cases = {
        {1200, 1200, 1200},             // 1.4 MB: one chunk
        {4800, 9600, 1600},             // 46 MB: 1600 rows of 15 MB divide 4800
        {2029, 4 * MiB, 1},             // a prime number of rows: one row a chunk
        {2030, 1354 * 4, 2030},         // 11 MB: one chunk
        {10, 20 * MiB, 1},              // a row above 16 MiB: a row a chunk still
        {0, 100, 1},                    // empty: Zarr's chunks are never empty
    };
    for (const auto& [rows, row_bytes, expected] : cases) {
        const std::uint64_t band = band_rows(rows, row_bytes);
        EXPECT_EQ(band, expected) << rows << " x " << row_bytes;
        // Skipping empty fields also keeps a zero band from ever being used as a divisor.
        if (rows) {
            EXPECT_EQ(rows % band, 0u) << "Zarr reads only whole chunks of uncompressed data";
        }
    }
}

// stored_number returns false when the dtype cannot hold the value: out of range, fractional for
// an integer, or above the float32 range. Otherwise it writes the shortest text that parses back
// to the same value in that type. For example, -0.1f widened to a double prints -0.1 because
// parsing "-0.1" as float32 gives the same float. NaN and infinities become quoted JSON strings.
TEST(StoredNumber, TheShortestTextThatReadsBackInTheStoredType)
{
    // dtype, value, text ("" when the type cannot hold it)
    const std::vector<std::tuple<std::string, double, std::string>> cases = {
        {"<f4", static_cast<double>(-0.1f), "-0.1"},    // not -0.10000000149011612, the float64 round trip
        {">f4", static_cast<double>(1e20f), "1e+20"},
        {"<f4", 70, "70"},
        {"<f8", -9999, "-9999"},
        {"<f4", static_cast<double>(1.5e-7f), "1.5e-07"},
        {"<f8", -0.1, "-0.1"},
        {"<f8", 0.1 + 0.2, "0.30000000000000004"},
        {"<f4", std::nan(""), "\"NaN\""},
        {"<f8", -INFINITY, "\"-Infinity\""},
        {"<i2", -32767, "-32767"},
        {"<i2", 40000, ""},
        {"|u1", 255, "255"},
        {"|u1", -1, ""},
        {"|i1", -128, "-128"},
        {">u4", 4294967295.0, "4294967295"},
        {"<i4", 1.5, ""},
        // The largest float32 as its attribute's shortest text reads back (above FLT_MAX as a double)
        {"<f4", 3.4028235e38, "3.4028235e+38"},
        {"<f4", -3.4028234663852886e38, "-3.4028235e+38"},
        {"<f4", 3.5e38, ""},
    };
    for (const auto& [dtype, value, expected] : cases) {
        std::string text;
        const bool held = stored_number(dtype, value, text);
        // When held is false, the text is ignored and compared as "", which is what the table
        // marks as not holdable.
        EXPECT_EQ(held ? text : "", expected) << dtype << " " << value;
    }
}

// json_members splits a top-level object into unescaped names and raw value text kept as written,
// including nested arrays and a brace inside a string. Non-objects, empty objects and truncated
// input all give no members.
TEST(ReferenceJson, MembersAsWrittenBase64AndPathsPythonOpens)
{
    const std::vector<std::pair<std::string, std::string>> members =
        json_members(R"({"a":1, "b\"c" : [1,{"x":"}"}], "d":"e,f" ,"g":null})");
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(members[0].second, "1");
    // The name is stored unescaped, as b"c, and json_string escapes it again.
    EXPECT_EQ(json_string(members[1].first), R"("b\"c")");
    EXPECT_EQ(members[1].first, "b\"c");
    EXPECT_EQ(members[1].second, R"([1,{"x":"}"}])");
    EXPECT_EQ(members[2].second, R"("e,f")");
    EXPECT_EQ(members[3].second, "null");
    EXPECT_TRUE(json_members("{}").empty());
    EXPECT_TRUE(json_members("[1]").empty());
    EXPECT_TRUE(json_members(R"({"a":)").empty());

    // The padding follows the input length modulo 3: one byte gives "==", two give "=", and three
    // give none.
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // The length 3 is given explicitly so the embedded NUL byte is kept.
    EXPECT_EQ(base64(std::string("\xff\x00\x01", 3)), "/wAB");

    EXPECT_EQ(json_path_string("caf\xe9.dat"), R"("caf\udce9.dat")");
    EXPECT_EQ(json_path_string("caf\xc3\xa9\t\\u00e9"), "\"caf\xc3\xa9\\t\\\\u00e9\"") << "valid UTF-8 and escapes kept";
}

// Every in-place member must survive the write and read. fill_chunk holds a NUL, so the round trip
// must be binary-safe. A default PlannedFile must read back as not referenced.
TEST(InPlace, TravelsOnTheWireWithItsFile)
{
    PlannedFile f;
    f.output = "SDS_x.dat";
    f.in_place.referenced = true;
    f.in_place.zlib = true;
    f.in_place.dtype = ">f4";
    f.in_place.chunks = {5, 5};
    f.in_place.blocks = {100, 20, 0, 0};
    f.in_place.fill_chunk = std::string("\x78\x9c\0", 3);
    RecordWriter w;
    w.file(f);
    RecordReader r{w.bytes};
    const PlannedFile back = r.file();
    EXPECT_TRUE(back.in_place.referenced && back.in_place.zlib);
    EXPECT_EQ(back.in_place.dtype, ">f4");
    EXPECT_EQ(back.in_place.chunks, f.in_place.chunks);
    EXPECT_EQ(back.in_place.blocks, f.in_place.blocks);
    EXPECT_EQ(back.in_place.fill_chunk, f.in_place.fill_chunk);
    RecordWriter plain;
    plain.file(PlannedFile{});
    RecordReader p{plain.bytes};
    EXPECT_FALSE(p.file().in_place.referenced);
}

} // namespace
