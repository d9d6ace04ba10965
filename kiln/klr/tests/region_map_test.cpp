// The texture store's id map against a reference map over long random runs of inserts and
// removals, with ids crowded into few home slots so that probe runs wrap and shift.

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "kiln/klr/region_map.hpp"

namespace kiln::klr {
namespace {

// Each step draws an id from a range set by the spread and one of four frames, then either erases
// it from both maps or inserts it into both, and the results must agree. The reference is an
// std::unordered_map given the same calls. A seeded generator makes every run repeatable. Sizes
// are compared after every step, and every stored entry is looked up at intervals.
kla::TextureId id(std::uint64_t asset, std::uint32_t frame) { return {static_cast<kla::AssetId>(asset), frame}; }

// Each step gives a different position, so a matching position shows which insert's value the map
// kept.
Region region(std::uint32_t n) { return Region{kUntrimmed, {n, n + 1}, {1, 1}, {64, 64}, TextureKey(n, 1 + 2 * (n % 7))}; }

TEST(RegionMap, MatchesAReferenceMapOverRandomInsertsAndRemovals) {
    // With spread 8 there are only 8 × 4 = 32 distinct ids, so most steps hit ids already present;
    // 1 << 40 makes nearly every insert new.
    for (const std::uint64_t spread : {8ull, 300ull, 1ull << 40}) {
        SCOPED_TRACE(spread);
        std::mt19937_64 rng(spread);
        RegionMap map;
        std::unordered_map<kla::TextureId, Region> reference;
        for (std::uint32_t step = 0; step < 40'000; ++step) {
            const kla::TextureId key = id(rng() % spread, static_cast<std::uint32_t>(rng() % 4));
            // About one step in three erases; the rest insert.
            if (rng() % 3 == 0) {
                ASSERT_EQ(map.erase(key), reference.erase(key) == 1);
            } else {
                const Region r = region(step);
                // try_emplace keeps an existing entry, so for a repeated id both maps must return
                // the first insert's position.
                const auto [at, inserted] = map.try_emplace(key, r);
                const auto [ref_at, ref_inserted] = reference.try_emplace(key, r);
                ASSERT_EQ(inserted, ref_inserted);
                ASSERT_EQ(at->position, ref_at->second.position);
            }
            ASSERT_EQ(map.size(), reference.size());
            // The full scan runs only every 97 steps to keep 40'000 steps affordable.
            if (step % 97 == 0) {
                for (const auto& [k, v] : reference) {
                    const Region* found = map.find(k);
                    ASSERT_NE(found, nullptr);
                    ASSERT_EQ(found->key, v.key);
                }
            }
        }
        for (const auto& [k, v] : reference) ASSERT_EQ(map.find(k)->position, v.position);
        // Assets are drawn below the spread, so asset spread + 1 is never inserted.
        EXPECT_FALSE(map.contains(id(spread + 1, 0)));
    }
}

TEST(RegionMap, AnEmptyMapFindsNothingAndErasesNothing) {
    RegionMap map;
    EXPECT_EQ(map.find(id(1, 0)), nullptr);
    EXPECT_FALSE(map.erase(id(1, 0)));
    EXPECT_TRUE(map.empty());
    map.try_emplace(id(1, 0), region(3));
    EXPECT_TRUE(map.erase(id(1, 0)));
    // A second erase of the same id must report nothing removed.
    EXPECT_FALSE(map.erase(id(1, 0)));
    EXPECT_EQ(map.find(id(1, 0)), nullptr);
}

}  // namespace
}  // namespace kiln::klr
