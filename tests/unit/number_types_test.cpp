/*
 * Runs number_type_name and number_type_description over a table of codes. Named codes give their
 * short name and description, gaps inside the table give empty strings, and codes outside it give
 * "unknown" for both.
 */
#include <gtest/gtest.h>

#include "core/number_types.h"

namespace {

struct NameCase {
    int32 code;
    std::string name, description;
};

// gtest prints each parameter through this function, so a failing case is labelled by its code.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.code; }

class NumberTypeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(NumberTypeNames, NameAndDescription)
{
    EXPECT_EQ(number_type_name(GetParam().code), GetParam().name) << GetParam().code;
    EXPECT_EQ(number_type_description(GetParam().code), GetParam().description) << GetParam().code;
}

// Codes 2, 8, 19, 29, 31 and 41 are gaps and give "". Codes 0, -1 and 44 lie outside the table and
// give "unknown", as do 4101 and 16389.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberTypeNames,
    ::testing::Values(NameCase{1, "version", "version"}, NameCase{2, "", ""},
                      NameCase{3, "uchar8", "unsigned 8-bit character"}, NameCase{4, "char8", "signed 8-bit character"},
                      NameCase{5, "float32", "32-bit floating point"}, NameCase{6, "float64", "64-bit floating point"},
                      NameCase{7, "float128", "128-bit floating point"}, NameCase{8, "", ""}, NameCase{19, "", ""},
                      NameCase{20, "int8", "signed 8-bit integer"}, NameCase{21, "uint8", "unsigned 8-bit integer"},
                      NameCase{22, "int16", "signed 16-bit integer"}, NameCase{23, "uint16", "unsigned 16-bit integer"},
                      NameCase{24, "int32", "signed 32-bit integer"}, NameCase{25, "uint32", "unsigned 32-bit integer"},
                      NameCase{26, "int64", "signed 64-bit integer"}, NameCase{27, "uint64", "unsigned 64-bit integer"},
                      NameCase{28, "int128", "signed 128-bit integer"}, NameCase{29, "", ""},
                      NameCase{30, "uint128", "unsigned 128-bit integer"}, NameCase{31, "", ""}, NameCase{41, "", ""},
                      NameCase{42, "char16", "signed 16-bit character"},
                      NameCase{43, "uchar16", "unsigned 16-bit character"}, NameCase{0, "unknown", "unknown"},
                      NameCase{-1, "unknown", "unknown"}, NameCase{44, "unknown", "unknown"},
                      NameCase{4101, "unknown", "unknown"}, NameCase{16389, "unknown", "unknown"}));

} // namespace
