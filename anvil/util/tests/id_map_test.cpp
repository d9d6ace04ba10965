/*
 * Tests the id containers. IdMap hands out Id(index, generation) values whose generation is odd
 * while a slot is occupied and is bumped on each removal, so an id kept from before no longer
 * matches. SecondaryMap keys extra data by such ids and replaces an entry whose generation
 * differs. IndexMap keys by a bare index. A stale or absent key makes lookups return false or
 * null, makes erase refuse, and makes operator[] stop the process with a fixed message.
 */
#include <gtest/gtest.h>

#include <string>

#include "anvil/util/id_map.hpp"
#include "anvil/util/index_containers.hpp"

using anvil::util::BitSlice;
using anvil::util::Id;
using anvil::util::IdMap;
using anvil::util::IndexMap;
using anvil::util::SecondaryMap;

ANVIL_DEFINE_ID(TestId);

// Removing slot 0 at generation 1 bumps it to 2. The next insert reuses the same slot and bumps it
// again to 3, so Id(0,1) matches nothing while Id(0,3) reads "b".
TEST(IdMap, ReusedSlotGetsNextOddGenerationAndOldIdIsStale) {
    IdMap<std::string> map;
    Id first = map.insert("a");
    EXPECT_EQ(first, Id(0, 1));
    EXPECT_EQ(map.remove(first), "a");
    Id second = map.insert("b");
    EXPECT_EQ(second, Id(0, 3));
    EXPECT_FALSE(map.contains(first));
    EXPECT_EQ(map.get(first), nullptr);
    EXPECT_EQ(map[second], "b");
    EXPECT_EQ(map.size(), 1u);
}

// The second erase of `a` fails because the slot's generation has moved on. Id(1,3) names b's slot
// with a generation it never had, so it is refused and b stays.
TEST(IdMap, EraseDestroysInPlaceAndRefusesStaleIds) {
    IdMap<std::string> map;
    Id a = map.insert("a");
    Id b = map.insert("b");
    EXPECT_TRUE(map.erase(a));
    EXPECT_FALSE(map.erase(a));
    EXPECT_FALSE(map.erase(Id(1, 3)));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.insert("c"), Id(0, 3));
    EXPECT_EQ(map[b], "b");
}

// retain_bits walks slots 0..6 and removes 2, then 5. The free list gives back 5 first, then 2,
// and only once it is empty does a new slot 7 get made.
TEST(IdMap, FreeListIsLastRemovedFirst) {
    IdMap<int> map;
    for (int i = 0; i < 7; ++i) map.insert(i);
    BitSlice keep;
    for (int i : {0, 1, 3, 4, 6}) keep.set(size_t(i));
    map.retain_bits(keep);  // removes 2, then 5
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(map.insert(50).index, 5u);
    EXPECT_EQ(map.insert(20).index, 2u);
    EXPECT_EQ(map.insert(70).index, 7u);
}

// An empty BitSlice keeps nothing. The ten slots stay allocated (slot_count 10) but are all
// vacant.
TEST(IdMap, RetainBitsWithEmptyOrFullSet) {
    IdMap<int> map;
    std::vector<Id> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(map.insert(i));

    BitSlice all;
    for (size_t i = 0; i < 10; ++i) all.set(i);
    map.retain_bits(all);
    EXPECT_EQ(map.size(), 10u);
    for (Id id : ids) EXPECT_TRUE(map.contains(id));

    map.retain_bits(BitSlice{});
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.slot_count(), 10u);
    for (Id id : ids) EXPECT_FALSE(map.contains(id));
    // Every slot is vacant with an incremented (even) generation: reuse gives generation 3.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(map.insert(i).generation, 3u);
}

// Iteration yields (id, value) pairs and skips the removed middle slot. With ANVIL_DEFINE_ID the
// map hands out TestId instead of Id.
TEST(IdMap, IteratesOccupiedSlotsInIndexOrder) {
    IdMap<int, TestId> map;
    TestId a = map.insert(1);
    TestId b = map.insert(2);
    TestId c = map.insert(3);
    map.remove(b);
    std::vector<std::pair<TestId, int>> seen;
    for (auto [id, v] : map) seen.emplace_back(id, v);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, a);
    EXPECT_EQ(seen[1].first, c);
    EXPECT_EQ(seen[1].second, 3);
    EXPECT_EQ(map.ids(), (std::vector<TestId>{a, c}));
}

// A stale generation and an index past every slot both stop with the same message.
TEST(IdMapDeathTest, StaleIdStops) {
    IdMap<int> map;
    Id id = map.insert(1);
    map.remove(id);
    map.insert(2);
    EXPECT_DEATH((void)map[id], "no such id in `IdMap`");
    EXPECT_DEATH((void)map[Id(99, 1)], "no such id in `IdMap`");
}

// Inserting at index 10 grows storage to 11 slots. A second insert there with generation 3 returns
// the old Id(10,1) and "x" and replaces them, so size stays 1. retain_absent then drops from the
// vector the one id the map holds.
TEST(SecondaryMap, InsertGrowsAndReturnsPrevious) {
    SecondaryMap<Id, std::string> map;
    EXPECT_FALSE(map.insert(Id(10, 1), "x").has_value());
    EXPECT_EQ(map.slot_count(), 11u);
    EXPECT_EQ(map.size(), 1u);
    auto previous = map.insert(Id(10, 3), "y");
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->first, Id(10, 1));
    EXPECT_EQ(previous->second, "x");
    EXPECT_FALSE(map.contains(Id(10, 1)));
    EXPECT_TRUE(map.contains(Id(10, 3)));
    EXPECT_EQ(map.size(), 1u);

    std::vector<Id> ids{Id(1, 1), Id(10, 3), Id(2, 1)};
    map.retain_absent(ids);
    EXPECT_EQ(ids, (std::vector<Id>{Id(1, 1), Id(2, 1)}));
}

TEST(SecondaryMapDeathTest, MissingIdStops) {
    SecondaryMap<Id, int> map;
    EXPECT_DEATH((void)map[Id(0, 1)], "no such id in `SecondaryMap`");
}

// Index 3 holds 7. Index 2 was never set, so contains is false and operator[] stops.
TEST(IndexMapDeathTest, MissingIndexStops) {
    IndexMap<int> map;
    map.insert(3, 7);
    EXPECT_EQ(map[3], 7);
    EXPECT_FALSE(map.contains(2));
    EXPECT_DEATH((void)map[2], "no such index in `IndexMap`");
}
