/*
 * Tests the written-field list. append_written_field adds each name followed by a comma to
 * list.text and keeps duplicates. is_written_field reports whether a name equals one whole entry,
 * with case counting.
 */
#include <gtest/gtest.h>

#include "plan/written_fields.h"

namespace {

TEST(WrittenFields, AnEmptyListHoldsNothingNotEvenTheEmptyName)
{
    const WrittenFields list;
    EXPECT_FALSE(is_written_field(list, ""));
    EXPECT_FALSE(is_written_field(list, "Latitude"));
}

TEST(WrittenFields, OnlyWholeEntriesMatchWithCase)
{
    WrittenFields list;
    append_written_field(list, "Latitude");
    append_written_field(list, "Cloud Mask");
    append_written_field(list, "Latitude");
    EXPECT_EQ(list.text, "Latitude,Cloud Mask,Latitude,");

    struct Case {
        std::string name;
        bool listed;
    };
    // The empty name counts as listed here, unlike on the new list above. Prefixes, two entries
    // joined, other case and other spelling do not match.
    for (const Case& c : {Case{"Latitude", true}, Case{"Cloud Mask", true}, Case{"", true}, Case{"latitude", false},
                          Case{"Lat", false}, Case{"Latitude,Cloud Mask", false}, Case{"Cloud_Mask", false},
                          Case{"Latitudes", false}})
        EXPECT_EQ(is_written_field(list, c.name), c.listed) << '"' << c.name << '"';
}

TEST(WrittenFields, LongEntriesAndLongListsHaveNoLimit)
{
    WrittenFields list;
    const std::string long_name(3000, 'x');
    for (int i = 0; i < 5000; ++i)
        append_written_field(list, long_name + std::to_string(i));
    EXPECT_GT(list.text.size(), 20480u);
    EXPECT_TRUE(is_written_field(list, long_name + "4999"));
    EXPECT_TRUE(is_written_field(list, long_name + "0"));
    // The prefix shared by all 5000 entries must match none of them.
    EXPECT_FALSE(is_written_field(list, long_name));
}

} // namespace
