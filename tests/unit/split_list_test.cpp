/*
 * Checks split_list against a table of inputs and against limits. The parameterised suite passes
 * each case's text through split_list with its default separators and compares the tokens. Two
 * plain tests cover a very long input and a separator set passed as the second argument.
 */
#include <gtest/gtest.h>

#include "core/split_list.h"

namespace {

struct SplitCase {
    std::string text;
    std::vector<std::string> tokens;
};

// gtest finds this overload through the namespace, so a failing case is named by its quoted input
// text instead of by the struct's raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SplitList : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitList, GivesTheNonEmptyRunsBetweenSeparators)
{
    EXPECT_EQ(split_list(GetParam().text), GetParam().tokens);
}

// Doubled, leading and trailing commas, an all-comma string and the empty string all give no empty
// tokens. Spaces and slashes stay inside a token.
INSTANTIATE_TEST_SUITE_P(Cases, SplitList,
                         ::testing::Values(SplitCase{"a,,b,", {"a", "b"}}, SplitCase{"", {}}, SplitCase{",,,", {}},
                                           SplitCase{",x", {"x"}}, SplitCase{"x", {"x"}},
                                           SplitCase{"Time,Longitude,Latitude", {"Time", "Longitude", "Latitude"}},
                                           SplitCase{"Cloud Mask,GeoTrack/DataTrack", {"Cloud Mask", "GeoTrack/DataTrack"}}));

TEST(SplitListLimits, NoTokenOrCountLimit)
{
    const std::string long_name(5000, 'n');
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += long_name + std::to_string(i) + ",";
    const std::vector<std::string> tokens = split_list(text);
    ASSERT_EQ(tokens.size(), 1000u);
    EXPECT_EQ(tokens[999], long_name + "999");
}

TEST(SplitListLimits, EverySeparatorOfTheSetSplits)
{
    EXPECT_EQ(split_list("a,b;c", ",;"), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
