/*
 * Tests GenerationalArena, which stores values in slots and names each one by a GenerationalIndex
 * packed into 64 bits, with the generation in the high 32 and the slot in the low 32. Freed slots
 * are reused last freed first, one generation up, so a removed index no longer finds the new
 * value. Generations run from 1 to 4294967295 and wrap to 1, so a zero generation is never an id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anvil/util/generational_arena.hpp"

using anvil::util::GenerationalArena;
using anvil::util::GenerationalIndex;

namespace {

// Generation 1 at slot 0, so kGen1 * g + s is the id for generation g and slot s.
constexpr uint64_t kGen1 = uint64_t{1} << 32;

TEST(GenerationalArena, FirstIdsAndReuseOfTheLastFreedSlot) {
    GenerationalArena<std::string> arena;
    const GenerationalIndex a = arena.insert("a");
    // 4294967296 is 1 shifted left by 32.
    EXPECT_EQ(a.to_bits(), 4294967296u);  // generation 1, slot 0
    const GenerationalIndex b = arena.insert("b");
    const GenerationalIndex c = arena.insert("c");
    EXPECT_EQ(b.to_bits(), kGen1 + 1);
    EXPECT_EQ(c.to_bits(), kGen1 + 2);

    ASSERT_EQ(arena.remove(a), std::optional<std::string>("a"));
    ASSERT_EQ(arena.remove(c), std::optional<std::string>("c"));
    EXPECT_EQ(arena.size(), 1u);
    // Last freed first: slot 2, then slot 0, each one generation up; then a new slot 3.
    EXPECT_EQ(arena.insert("d").to_bits(), 2 * kGen1 + 2);
    EXPECT_EQ(arena.insert("e").to_bits(), 2 * kGen1 + 0);
    EXPECT_EQ(arena.insert("f").to_bits(), kGen1 + 3);
    EXPECT_EQ(arena.size(), 4u);
}

TEST(GenerationalArena, RemovedIdsNeverNameAValueAgain) {
    GenerationalArena<int> arena;
    const GenerationalIndex first = arena.insert(1);
    ASSERT_TRUE(arena.remove(first));
    EXPECT_FALSE(arena.contains(first));   // free slot
    EXPECT_FALSE(arena.remove(first));     // removing twice
    const GenerationalIndex second = arena.insert(2);
    // 8589934592 is generation 2 at slot 0, the freed slot back one generation up.
    EXPECT_EQ(second.to_bits(), 8589934592u);
    EXPECT_EQ(arena.get(first), nullptr);  // reused slot, other generation
    ASSERT_NE(arena.get(second), nullptr);
    EXPECT_EQ(*arena.get(second), 2);
    // The first field is the slot and the second the generation, as the from_bits cases below
    // show.
    EXPECT_EQ(arena.get(GenerationalIndex{7, 1}), nullptr);  // slot beyond the end
}

TEST(GenerationalArena, GenerationWrapsToOneAndZeroIsNeverAnId) {
    using Arena = GenerationalArena<int>;
    EXPECT_EQ(Arena::next_generation(1), 2u);
    EXPECT_EQ(Arena::next_generation(4294967294u), 4294967295u);
    EXPECT_EQ(Arena::next_generation(4294967295u), 1u);

    struct Case { uint64_t bits; std::optional<GenerationalIndex> index; };
    // from_bits rejects any pattern whose high 32 bits are zero, such as 4294967295 (slot
    // 0xFFFFFFFF, generation 0), while a pattern of all ones is a valid id.
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {4294967295u, std::nullopt},
        {4294967296u, GenerationalIndex{0, 1}},
        {0xFFFFFFFFFFFFFFFFu, GenerationalIndex{0xFFFFFFFFu, 0xFFFFFFFFu}},
        {(uint64_t{3} << 32) | 17, GenerationalIndex{17, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GenerationalIndex::from_bits(c.bits), c.index) << c.bits;
        if (c.index) {
            EXPECT_EQ(c.index->to_bits(), c.bits);
        }
    }
}

TEST(GenerationalArena, ClearRemovesInSlotOrderAndDropsValues) {
    GenerationalArena<std::shared_ptr<int>> arena;
    auto held = std::make_shared<int>(5);
    std::vector<GenerationalIndex> ids;
    // Each insert stores another owner of held, giving a use count of 4; after clear only the
    // local one is left.
    for (int i = 0; i < 3; ++i) ids.push_back(arena.insert(held));
    EXPECT_EQ(held.use_count(), 4);
    arena.clear();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(arena.empty());
    for (GenerationalIndex id : ids) EXPECT_FALSE(arena.contains(id));
    // Slot 2 was freed last, so it comes back first.
    EXPECT_EQ(arena.insert(held).to_bits(), 2 * kGen1 + 2);
}

TEST(GenerationalArena, ForEachVisitsLiveValuesInSlotOrder) {
    GenerationalArena<int> arena;
    const GenerationalIndex a = arena.insert(10);
    arena.insert(11);
    arena.insert(12);
    ASSERT_TRUE(arena.remove(a));
    std::vector<uint64_t> seen;
    // for_each passes each live value by mutable reference, so the += 1 changes what is stored: 12
    // in slot 2 becomes 13.
    arena.for_each([&](GenerationalIndex id, int& v) {
        seen.push_back(id.to_bits());
        v += 1;
    });
    EXPECT_EQ(seen, (std::vector<uint64_t>{kGen1 + 1, kGen1 + 2}));
    EXPECT_EQ(*arena.get({2, 1}), 13);
}

TEST(GenerationalArena, AFreeSlotAtTheLastGenerationComesBackAtGenerationOne) {
    GenerationalArena<int> arena;
    const GenerationalIndex a = arena.insert(1);
    ASSERT_TRUE(arena.remove(a));
    // Sets free slot 0 to the last generation, so the next insert wraps it to 1, the generation a
    // had.
    arena.set_free_slot_generation(0, 4294967295u);
    const GenerationalIndex b = arena.insert(2);
    EXPECT_EQ(b.to_bits(), kGen1 * 1 + 0);
    EXPECT_EQ(b.generation, 1u);
    // After a full turn of the generation the slot's first id names the new value.
    EXPECT_EQ(b.to_bits(), a.to_bits());
    EXPECT_EQ(*arena.get(a), 2);
    EXPECT_FALSE(arena.full());
}

}  // namespace
