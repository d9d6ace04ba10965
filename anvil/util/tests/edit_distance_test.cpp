#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/edit_distance.hpp"

using anvil::util::closest_match;
using anvil::util::levenshtein;
using anvil::util::similarity;

TEST(EditDistance, CountsCharactersNotBytes) {
    struct Case {
        std::string_view a, b;
        uint64_t distance;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"kitten", "sitting", 3},
        {"Shopkeper", "Shopkeeper", 1},
        {"flaw", "lawn", 2},
        {"same", "same", 0},
        {"é", "e", 1},                      // two bytes, one character
        {"日本", "日本語", 1},
        {"naïve café", "naive cafe", 2},
        {"\xff", "\xfe", 1},                // ill-formed bytes are distinct characters
        {"\xff", "\xEF\xBF\xBD", 1},        // and unequal to a written U+FFFD
        {"a\xffz", "a\xffz", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levenshtein(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(levenshtein(c.b, c.a), c.distance) << "symmetric: " << c.a << " / " << c.b;
    }
}

TEST(EditDistance, SimilarityUsesTheLongerByteLength) {
    EXPECT_FLOAT_EQ(similarity("Shopkeper", "Shopkeeper"), 0.9f);
    EXPECT_FLOAT_EQ(similarity("abc", "abc"), 1.0f);
    EXPECT_FLOAT_EQ(similarity("abc", "xyz"), 0.0f);
    // "é" against "e": one edit over two bytes.
    EXPECT_FLOAT_EQ(similarity("é", "e"), 0.5f);
    EXPECT_TRUE(std::isnan(similarity("", "")));
}

TEST(EditDistance, ClosestMatchKeepsTheLastOfEqualScoresAtOrAboveTheFloor) {
    std::vector<std::string> names = {"Shopkeeper", "Smith"};
    EXPECT_EQ(closest_match("Shopkeper", names, 0.5f), 0u);
    EXPECT_EQ(closest_match("zzzzzzzz", names, 0.5f), std::nullopt);
    // Ties go to the later candidate.
    std::vector<std::string_view> tied = {"cat", "bat"};
    EXPECT_EQ(closest_match("hat", tied, 0.5f), 1u);
    // With a floor of 0 the first candidate is always kept.
    EXPECT_EQ(closest_match("q", std::vector<std::string>{"abc"}, 0.0f), 0u);
    EXPECT_EQ(closest_match("x", std::vector<std::string>{}, 0.0f), std::nullopt);
}
