// The ODL parser and its JSON: typed values, nesting, repeated names, TRMM's form, and text that
// does not parse (an error naming the line, never a crash or a loop).
#include <gtest/gtest.h>

#include "core/odl.h"
#include "core/odl_json.h"
#include "plan/granule.h"
#include "plan/struct_metadata.h"

namespace {

// One case: a label for the test output, the ODL text, and either the expected JSON or the
// expected error.
struct OdlCase {
    const char* what;
    std::string text;
    std::string json;    // the tree as JSON, or "" when the text must not parse
    std::string error;   // "line N: what" when it must not
};

// Labels each parameter by its what text in gtest's output.
void PrintTo(const OdlCase& c, std::ostream* os) { *os << c.what; }

class OdlTexts : public ::testing::TestWithParam<OdlCase> {};

TEST_P(OdlTexts, ParseToTheirTreeOrTheirError)
{
    // An empty expected JSON means the text must fail with exactly the given error. Otherwise it
    // must parse and convert to exactly that JSON.
    const OdlParse parse = parse_odl(GetParam().text);
    if (GetParam().json.empty()) {
        EXPECT_FALSE(parse.ok);
        EXPECT_EQ(parse.error, GetParam().error);
    } else {
        ASSERT_TRUE(parse.ok) << parse.error;
        EXPECT_EQ(odl_node_json(parse.tree), GetParam().json);
    }
}

// Numbers become JSON numbers close to their text: 007 gives 7, +1. gives 1.0, .5e3 and 1E+05 keep
// their exponents, and -0 stays -0. Dates, times, hex and malformed numbers stay strings. Repeated
// object names gather into an array in their order. A ";" with no value before it gives null.
// END_GROUP and END_OBJECT may omit the name, and keywords also match in lower case. Errors count
// lines from 1, so a text ending in a newline reports its missing END on the line after the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdlTexts,
    ::testing::Values(
        OdlCase{"tuples of strings and numbers",
                "GROUP = G\n  OBJECT = O\n    NUM_VAL = 4\n    VALUE = (\"a\", 1, -2.5, (3, \"b\"), ())\n"
                "  END_OBJECT = O\nEND_GROUP = G\nEND\n",
                R"({"G":{"O":{"NUM_VAL":4,"VALUE":["a",1,-2.5,[3,"b"],[]]}}})", ""},
        OdlCase{"quoted strings holding =, ( and quotes",
                "OBJECT = O\n  URL = \"see http://x.org/?a=b (c)\"\n  Q = 'say \"hi\"'\n  E = \"\"\nEND_OBJECT = O\nEND",
                R"J({"O":{"URL":"see http://x.org/?a=b (c)","Q":"say \"hi\"","E":""}})J", ""},
        OdlCase{"comments dropped, also between name and value",
                "/* head */\nGROUP = G /* in */\n  A /* x */ = /* y */ 1 /* after */\n  B = \"/* kept */\"\n"
                "END_GROUP = G\nEND /* tail */",
                R"({"G":{"A":1,"B":"/* kept */"}})", ""},
        OdlCase{"a value continued on the next lines",
                "GROUP = G\n  A = (1,\n       2,\n\n       3)\n  B =\n    \"two\n lines\"\nEND_GROUP = G\nEND",
                R"({"G":{"A":[1,2,3],"B":"two\n lines"}})", ""},
        OdlCase{"a break right after an opening quote is not text",
                "OBJECT = I\n  VALUE = (\"a.dat\", \"\n          b.dat\", \"c\")\nEND_OBJECT = I\nEND",
                R"({"I":{"VALUE":["a.dat","b.dat","c"]}})", ""},
        OdlCase{"repeated objects as an array, CLASS kept",
                "GROUP = P\n  OBJECT = C\n    CLASS = \"1\"\n    V = 1\n  END_OBJECT = C\n"
                "  OBJECT = C\n    CLASS = \"2\"\n    V = 2\n  END_OBJECT = C\n  X = y\nEND_GROUP = P\nEND",
                R"({"P":{"C":[{"CLASS":"1","V":1},{"CLASS":"2","V":2}],"X":"y"}})", ""},
        OdlCase{"numbers as JSON numbers, other words as strings",
                "GROUP = N\n A = 007\n B = +1.\n C = .5e3\n D = 1999/09/06\n E = 12:00:00\n F = -0\n G = 1E+05\n"
                " H = 1.2.3\n I = e5\n J = -\n K = 0x1F\nEND_GROUP = N\nEND",
                R"({"N":{"A":7,"B":1.0,"C":0.5e3,"D":"1999/09/06","E":"12:00:00","F":-0,"G":1e05,"H":"1.2.3","I":"e5","J":"-","K":"0x1F"}})",
                ""},
        OdlCase{"TRMM's form: statements ended by ;, an empty value",
                "OBJECT=OrbitNumber;\n\tValue=10217;\n\tData_Location=PGE;\nEND_OBJECT=OrbitNumber;\n\n"
                "OBJECT=ProductVersion;\n\tValue= ;\n\tNote= /* none */ ;\nEND_OBJECT=ProductVersion;\n\nEND;\n",
                R"({"OrbitNumber":{"Value":10217,"Data_Location":"PGE"},"ProductVersion":{"Value":null,"Note":null}})", ""},
        OdlCase{"END_GROUP and END_OBJECT without names, lower case keywords",
                "group = G\n object = O\n  a = 1\n end_object\nend_group\nend",
                R"({"G":{"O":{"a":1}}})", ""},
        OdlCase{"a missing END", "GROUP = G\n  A = 1\nEND_GROUP = G\n", "", "line 4: missing END"},
        OdlCase{"text ending inside a group", "GROUP = G\n  A = 1\n", "", "line 3: text ends inside GROUP G"},
        OdlCase{"an unbalanced END_GROUP", "GROUP = G\nEND_GROUP = G\nEND_GROUP = G\nEND", "",
                "line 3: END_GROUP without GROUP"},
        OdlCase{"END_GROUP closing another group", "GROUP = A\n GROUP = B\n END_GROUP = A\nEND", "",
                "line 3: END_GROUP = A closes GROUP B"},
        OdlCase{"END_OBJECT closing a group", "GROUP = A\nEND_OBJECT = A\nEND", "", "line 2: END_OBJECT = A closes GROUP A"},
        OdlCase{"END inside a group", "GROUP = A\n  X = 1\nEND\n", "", "line 3: END inside GROUP A"},
        OdlCase{"a truncated text", "GROUP = G\n  VALUE = (\"one\", \"tw", "", "line 2: unterminated string"},
        OdlCase{"a truncated list", "GROUP = G\n  VALUE = (1, 2", "", "line 2: unclosed list"},
        OdlCase{"an unterminated comment", "GROUP = G\n/* never closed\nEND_GROUP = G\nEND", "",
                "line 2: unterminated comment"},
        OdlCase{"a statement without =", "GROUP = G\n  LOOSE\nEND_GROUP = G\nEND", "", "line 2: LOOSE without '='"},
        OdlCase{"a list without commas", "GROUP = G\n  A = (1 2)\nEND_GROUP = G\nEND", "",
                "line 2: unexpected '2' in a list"},
        OdlCase{"an empty text", "", "", "line 1: missing END"}));

// GROUP nested `depth` deep, each level with a member.
std::string nested(std::size_t depth)
{
    // Level i opens with GROUP = Li and a member A = i on the next line, so each level takes two
    // lines. The END_GROUP lines then close the levels innermost first.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "GROUP = L" + std::to_string(i) + "\n  A = " + std::to_string(i) + "\n";
    for (std::size_t i = depth; i-- > 0;)
        text += "END_GROUP = L" + std::to_string(i) + "\n";
    return text + "END\n";
}

TEST(OdlLimits, NestingUpToTheLimitParsesDeeperIsRefusedWithoutRecursion)
{
    // Exactly odl_max_depth levels still parse, and the tree holds one node more than there are
    // levels.
    const OdlParse fits = parse_odl(nested(odl_max_depth));
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.tree.nodes.size(), odl_max_depth + 1);
    // 200,000 and more characters of nesting: refused at the first level too deep.
    const std::string deep = nested(20000);
    ASSERT_GT(deep.size(), 200000u);
    const OdlParse refused = parse_odl(deep);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "line " + std::to_string(2 * odl_max_depth + 1) + ": GROUP and OBJECT nested deeper than " +
                                 std::to_string(odl_max_depth));
    const OdlParse lists = parse_odl("A = " + std::string(100000, '(') + "\nEND");
    EXPECT_FALSE(lists.ok);
    EXPECT_EQ(lists.error, "line 1: lists nested deeper than " + std::to_string(odl_max_depth));
}

TEST(OdlLimits, EveryTruncationOfARealTextEndsWithoutACrash)
{
    const std::string text = "GROUP = INVENTORYMETADATA\n  OBJECT = X /* c */\n    VALUE = (\"a\", 2.5e1, (3))\n"
                             "  END_OBJECT = X\n  OBJECT=Y;\n    Value= ;\n  END_OBJECT=Y;\nEND_GROUP = INVENTORYMETADATA\nEND\n";
    // Every proper prefix is parsed. Only the prefix lacking just the final newline succeeds, and
    // each failure gives an error starting "line ".
    for (std::size_t n = 0; n < text.size(); ++n) {
        const OdlParse parse = parse_odl(text.substr(0, n));
        EXPECT_EQ(parse.ok, n >= text.size() - 1) << n;
        if (!parse.ok) {
            EXPECT_EQ(parse.error.rfind("line ", 0), 0u) << n;
        }
    }
}

TEST(OdlLimits, TextsWithBytesChangedEndWithATreeOrALine)
{
    const std::string text = "GROUP = G\n  OBJECT = O\n    CLASS = \"1\"\n    VALUE = (\"a\", 2.5e1, (3, {4}))\n"
                             "  END_OBJECT = O\n  /* c */ A=B;\nEND_GROUP = G\nEND\n";
    // The replacement characters are ODL punctuation, blanks, and letters of its keywords and
    // numbers, so the changes mostly land on syntax.
    const std::string alphabet = "=(){},;\"'/* \n\tGROUPEND_OBJECT1.e-";
    // A linear congruential generator with a fixed seed, so every run changes the same bytes in
    // the same places.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string changed = text;
        // Each round changes 1 to 4 bytes of a fresh copy of the text.
        for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k)
            changed[next() % changed.size()] = alphabet[next() % alphabet.size()];
        const OdlParse parse = parse_odl(changed);
        if (parse.ok) {
            // Any changed text that still parses must give a JSON object; any that fails must name
            // a line.
            EXPECT_EQ(odl_node_json(parse.tree).front(), '{');
        } else {
            EXPECT_EQ(parse.error.rfind("line ", 0), 0u) << changed;
        }
    }
}

TEST(OdlDetection, OnlyTextsThatOpenWithGroupOrObject)
{
    // Blank lines and comments before the first word are skipped, and the ";" form counts. The
    // first word must be GROUP or OBJECT exactly, so a text opening with another statement, a
    // longer word such as GROUPS, or nothing at all is not ODL.
    EXPECT_TRUE(looks_like_odl("\n/* c */ GROUP = X\nEND"));
    EXPECT_TRUE(looks_like_odl("OBJECT=OrbitNumber;\n"));
    EXPECT_FALSE(looks_like_odl("AlgorithmID=3B42;\nEND;"));
    EXPECT_FALSE(looks_like_odl("GROUPS are fun"));
    EXPECT_FALSE(looks_like_odl(""));
}

TEST(StructuralMetadata, FieldsAgreeOnlyWithTheirTypeNamesAndSizes)
{
    // Swath S has dimensions Track of 4 and XDim of 3, a geolocation field Lat, and data fields
    // Wide (DFNT_INT64) and Lat again. Grid G is 2 by 5 with fields T and P, and P is listed in
    // the merged field MRGFLD_P.
    const OdlParse parse = parse_odl(
        "GROUP=SwathStructure\n\tGROUP=SWATH_1\n\t\tSwathName=\"S\"\n\t\tGROUP=Dimension\n"
        "\t\t\tOBJECT=Dimension_1\n\t\t\t\tDimensionName=\"Track\"\n\t\t\t\tSize=4\n\t\t\tEND_OBJECT=Dimension_1\n"
        "\t\t\tOBJECT=Dimension_2\n\t\t\t\tDimensionName=\"XDim\"\n\t\t\t\tSize=3\n\t\t\tEND_OBJECT=Dimension_2\n"
        "\t\tEND_GROUP=Dimension\n\t\tGROUP=GeoField\n\t\t\tOBJECT=GeoField_1\n\t\t\t\tGeoFieldName=\"Lat\"\n"
        "\t\t\t\tDataType=DFNT_FLOAT32\n\t\t\t\tDimList=(\"Track\",\"XDim\")\n\t\t\tEND_OBJECT=GeoField_1\n"
        "\t\tEND_GROUP=GeoField\n\t\tGROUP=DataField\n\t\t\tOBJECT=DataField_1\n\t\t\t\tDataFieldName=\"Wide\"\n"
        "\t\t\t\tDataType=DFNT_INT64\n\t\t\t\tDimList=(\"Track\")\n\t\t\tEND_OBJECT=DataField_1\n"
        "\t\t\tOBJECT=DataField_2\n\t\t\t\tDataFieldName=\"Lat\"\n\t\t\t\tDataType=DFNT_FLOAT32\n"
        "\t\t\t\tDimList=(\"Track\")\n\t\t\tEND_OBJECT=DataField_2\n\t\tEND_GROUP=DataField\n"
        "\tEND_GROUP=SWATH_1\nEND_GROUP=SwathStructure\nGROUP=GridStructure\n\tGROUP=GRID_1\n\t\tGridName=\"G\"\n"
        "\t\tXDim=5\n\t\tYDim=2\n\t\tGROUP=DataField\n\t\t\tOBJECT=DataField_1\n\t\t\t\tDataFieldName=\"T\"\n"
        "\t\t\t\tDataType=DFNT_UINT16\n\t\t\t\tDimList=(\"YDim\",\"XDim\")\n\t\t\tEND_OBJECT=DataField_1\n"
        "\t\t\tOBJECT=DataField_2\n\t\t\t\tDataFieldName=\"P\"\n\t\t\t\tDataType=DFNT_UINT16\n"
        "\t\t\t\tDimList=(\"YDim\",\"XDim\")\n\t\t\tEND_OBJECT=DataField_2\n"
        "\t\tEND_GROUP=DataField\n\t\tGROUP=MergedFields\n\t\t\tOBJECT=MergedFields_1\n"
        "\t\t\t\tMergedFieldName=\"MRGFLD_P\"\n\t\t\t\tFieldList=(\"P\")\n\t\t\tEND_OBJECT=MergedFields_1\n"
        "\t\tEND_GROUP=MergedFields\n\tEND_GROUP=GRID_1\nEND_GROUP=GridStructure\nEND\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    // metadata_agrees holds only when the kind, container, field, number type, sizes and dimension
    // names all match one field of the metadata.
    const StructuralMetadata m = structural_metadata(parse.tree);
    const std::vector<std::string> yx = {"YDim", "XDim"};
    EXPECT_TRUE(metadata_agrees(m, FileKind::grid, "G", "T", DFNT_UINT16, {2, 5}, yx));
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "T", DFNT_INT16, {2, 5}, yx));             // type
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "T", DFNT_UINT16, {2, 4}, yx));            // size
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "T", DFNT_UINT16, {2, 5}, {"Y", "XDim"})); // name
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "T", DFNT_UINT16, {2}, {"YDim"}));         // rank
    EXPECT_FALSE(metadata_agrees(m, FileKind::swath, "G", "T", DFNT_UINT16, {2, 5}, yx));           // kind
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "U", DFNT_UINT16, {2, 5}, yx));            // no field
    // P matches in every other respect but belongs to a merged field, so it does not agree.
    EXPECT_FALSE(metadata_agrees(m, FileKind::grid, "G", "P", DFNT_UINT16, {2, 5}, yx));            // merged
    // merged maps a field name to the merged field that holds it.
    EXPECT_EQ(m.grids.at("G").front().merged.at("P"), "MRGFLD_P");
    // A swath's XDim is one of its own dimensions.
    EXPECT_FALSE(metadata_agrees(m, FileKind::swath, "S", "Lat", DFNT_FLOAT32, {4, 3}, {"Track", "XDim"}));  // twice
    // metadata_number_type gives -1 for DFNT_INT64, so Wide agrees with no type, DFNT_INT32
    // included.
    EXPECT_FALSE(metadata_agrees(m, FileKind::swath, "S", "Wide", DFNT_INT32, {4}, {"Track"}));
    EXPECT_EQ(metadata_number_type("DFNT_INT64"), -1);
    EXPECT_EQ(metadata_number_type("DFNT_UCHAR8"), DFNT_UCHAR8);
}

TEST(Granule, CoreMetadataFirstThenArchiveMetadata)
{
    // The core text nests some objects inside a group and gives ShortName, VersionID, the
    // beginning date and only the west coordinate.
    const OdlParse core = parse_odl(
        "GROUP = INVENTORYMETADATA\n GROUP = COLLECTIONDESCRIPTIONCLASS\n  OBJECT = SHORTNAME\n   NUM_VAL = 1\n"
        "   VALUE = \"MOD35_L2\"\n  END_OBJECT = SHORTNAME\n  OBJECT = VERSIONID\n   VALUE = 5\n  END_OBJECT = VERSIONID\n"
        " END_GROUP = COLLECTIONDESCRIPTIONCLASS\n OBJECT = RANGEBEGINNINGDATE\n  VALUE = \"2005-01-01\"\n"
        " END_OBJECT = RANGEBEGINNINGDATE\n OBJECT = WESTBOUNDINGCOORDINATE\n  VALUE = -15.5\n"
        " END_OBJECT = WESTBOUNDINGCOORDINATE\nEND_GROUP = INVENTORYMETADATA\nEND\n");
    // The archive text repeats ShortName with another value and gives all four sides and both
    // G-ring lists. It also gives the day/night flag in the ";" form with a "Value" member.
    const OdlParse archive = parse_odl(
        "GROUP = ARCHIVEDMETADATA\n OBJECT = SHORTNAME\n  VALUE = \"other\"\n END_OBJECT = SHORTNAME\n"
        " OBJECT = WESTBOUNDINGCOORDINATE\n  VALUE = 1\n END_OBJECT = WESTBOUNDINGCOORDINATE\n"
        " OBJECT = EASTBOUNDINGCOORDINATE\n  VALUE = 2\n END_OBJECT = EASTBOUNDINGCOORDINATE\n"
        " OBJECT = NORTHBOUNDINGCOORDINATE\n  VALUE = 3\n END_OBJECT = NORTHBOUNDINGCOORDINATE\n"
        " OBJECT = SOUTHBOUNDINGCOORDINATE\n  VALUE = 4\n END_OBJECT = SOUTHBOUNDINGCOORDINATE\n"
        " OBJECT = GRINGPOINTLONGITUDE\n  VALUE = (10.5, 11)\n END_OBJECT = GRINGPOINTLONGITUDE\n"
        " OBJECT = GRINGPOINTLATITUDE\n  VALUE = (-1, 2.25)\n END_OBJECT = GRINGPOINTLATITUDE\n"
        " OBJECT=DayNightFlag;\n  Value=\"Day\";\n END_OBJECT=DayNightFlag;\nEND_GROUP = ARCHIVEDMETADATA\nEND\n");
    ASSERT_TRUE(core.ok && archive.ok) << core.error << archive.error;
    // Core values come first, so ShortName is MOD35_L2. The rectangle, however, comes wholly from
    // the archive text, the only one with all four sides, so core's -15.5 is not used. G-ring
    // points pair latitude i with longitude i, and fields found in neither text are null.
    EXPECT_EQ(granule_json({&core.tree, &archive.tree}),
              R"({"ShortName":"MOD35_L2","VersionID":5,"LocalGranuleID":null,"RangeBeginningDate":"2005-01-01",)"
              R"("RangeBeginningTime":null,"RangeEndingDate":null,"RangeEndingTime":null,"DayNightFlag":"Day",)"
              R"("bounding_rectangle":{"west":1,"east":2,"north":3,"south":4},"gring":[[-1,10.5],[2.25,11]]})");
    // A rectangle is never pieced together from sides of two texts, nor given with a side missing.
    EXPECT_NE(granule_json({&core.tree}).find("\"bounding_rectangle\":null"), std::string::npos);
    const OdlParse none = parse_odl("GROUP = X\nEND_GROUP = X\nEND");
    // A text with none of these fields gives an empty string, not an object of nulls.
    EXPECT_EQ(granule_json({&none.tree}), "");
}

} // namespace
