/*
 * Checks that line_starts records, for each line break, the character index just after it,
 * treating \r\n and \n\r as one break. It also checks that ChunkSourceMap::line_number maps a
 * position to its zero-based line.
 */
#include <gtest/gtest.h>

#include "anvil/vm/chunk_source_map.hpp"

using namespace anvil::vm;

TEST(LineStarts, BreaksCountCharactersAndPairCrLf) {
    struct Case {
        const char* text;
        std::vector<uint64_t> starts;
    };
    Case cases[] = {
        {"abc", {}},
        {"a\r\nb", {2}},
        {"a\n\rb", {2}},
        {"a\n\nb", {2, 3}},
        {"a\r\rb", {2, 3}},
        {"a\n", {2}},
        {"\xC3\xA9\xE2\x82\xAC\nx", {3}},  // two multi-byte characters, then the break
    };
    for (const Case& c : cases) EXPECT_EQ(line_starts(c.text), c.starts) << c.text;
}

TEST(ChunkSourceMap, LineOfPosition) {
    ChunkSourceMap map(BytesRef("c"), line_starts("a\r\nb"));
    EXPECT_EQ(map.line_number(0), 0u);
    EXPECT_EQ(map.line_number(1), 0u);  // the break itself
    EXPECT_EQ(map.line_number(3), 1u);
    ChunkSourceMap flat(BytesRef("flat"), {});
    EXPECT_EQ(flat.line_number(1000), 0u);
    EXPECT_EQ(flat.name_view(), "flat");
}
