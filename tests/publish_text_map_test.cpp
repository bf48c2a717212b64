// The flat map of texts the walks look codes up in.
#include <string>

#include <gtest/gtest.h>

#include "publish/pages/TextKeyed.h"

namespace veldra::testing {
namespace {

TEST(TextMap, KeepsTheFirstValueOfEveryKeyThroughGrowth) {
    TextMap<int> map;
    EXPECT_EQ(map.Find("A"), nullptr);
    EXPECT_TRUE(map.Insert("", 0).inserted); // the empty code is a key like any other
    for (int i = 1; i <= 5000; ++i) EXPECT_TRUE(map.Insert("C" + std::to_string(i), i).inserted);
    const auto again = map.Insert("C42", -1);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.value, 42);
    again.value = 43; // the value is the map's own
    EXPECT_EQ(map.Size(), 5001u);
    ASSERT_NE(map.Find(""), nullptr);
    EXPECT_EQ(*map.Find(""), 0);
    EXPECT_EQ(*map.Find("C42"), 43);
    for (int i = 1; i <= 5000; i += 499) EXPECT_EQ(*map.Find("C" + std::to_string(i)), i == 42 ? 43 : i);
    EXPECT_EQ(map.Find("c42"), nullptr); // letter case counts
    EXPECT_EQ(map.Find("C42 "), nullptr);
    EXPECT_EQ(map.Find(std::string("C4\0"
                                   "2",
                                   4)),
              nullptr);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find("C1"), nullptr);
}

} // namespace
} // namespace veldra::testing
