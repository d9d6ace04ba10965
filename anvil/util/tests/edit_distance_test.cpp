#include <gtest/gtest.h>

#include <algorithm>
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

// The plain table, cell by cell, as the reference for the word-parallel form used on ASCII texts.
uint64_t reference_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<uint64_t>> d(a.size() + 1, std::vector<uint64_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

TEST(EditDistance, AsciiTextsOfEveryLengthAroundOneWordMatchTheTable) {
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    // Few letters, so that texts share pieces; lengths on both sides of 64.
    auto text = [&](size_t length) {
        std::string t;
        for (size_t i = 0; i < length; ++i) t += char('a' + next() % 4);
        return t;
    };
    const size_t lengths[] = {1, 2, 7, 31, 63, 64, 65, 66, 100, 129};
    for (size_t la : lengths)
        for (size_t lb : lengths)
            for (int round = 0; round < 4; ++round) {
                // A shared start and end are trimmed first: give some pairs one.
                std::string a = text(la), b = text(lb);
                if (round == 3) {
                    a = "xy" + a + "zz";
                    b = "xy" + b + "zz";
                }
                ASSERT_EQ(levenshtein(a, b), reference_distance(a, b)) << a << " / " << b;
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
