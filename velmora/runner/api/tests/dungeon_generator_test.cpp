#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "velmora/runner/api/dungeon_generator.hpp"
#include "velmora/runner/api/random_source.hpp"

namespace velmora::runner::api::dungeon {
namespace {

// A kind grid from rows of digits ('a' for 10).
struct Kinds {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> cells;
};
Kinds kinds(std::initializer_list<const char*> rows) {
    Kinds k;
    for (const char* row : rows) {
        const std::string r(row);
        k.width = uint32_t(r.size());
        ++k.height;
        for (char c : r) k.cells.push_back(c == 'a' ? 10 : uint8_t(c - '0'));
    }
    return k;
}

// Every layer that has a value other than 0, then the quarter grids: collideable ('#' jumpable,
// 'X' not, '.' free), terrain ('.' none, 'G', 'W', 'L') and ground kinds other than 1.
std::string dump(const DungeonOutput& out) {
    std::string s;
    for (size_t l = 0; l < kDungeonLayerCount; ++l) {
        const auto& layer = out.layers[l];
        bool any = false;
        for (uint32_t v : layer) any |= v != 0;
        if (!any) continue;
        s += std::string(kDungeonLayerNames[l]) + ":\n";
        for (uint32_t y = 0; y < out.height; ++y) {
            for (uint32_t x = 0; x < out.width; ++x) {
                const std::string v = std::to_string(layer[size_t(y) * out.width + x]);
                s += std::string(4 - v.size(), ' ') + v;
            }
            s += '\n';
        }
    }
    const uint32_t qw = 2 * out.width, qh = 2 * out.height;
    s += "collision:\n";
    for (uint32_t y = 0; y < qh; ++y) {
        for (uint32_t x = 0; x < qw; ++x) {
            const size_t q = size_t(y) * qw + x;
            s += out.collideable[q] ? (out.can_jump_over[q] ? '#' : 'X') : '.';
        }
        s += '\n';
    }
    s += "terrain:\n";
    for (uint32_t y = 0; y < qh; ++y) {
        for (uint32_t x = 0; x < qw; ++x) {
            const uint8_t t = out.terrain[size_t(y) * qw + x];
            s += t == kNoTerrain ? '.' : "GWL"[t];
        }
        s += '\n';
    }
    for (size_t q = 0; q < out.ground_kind.size(); ++q)
        if (out.ground_kind[q] != 1) s += "ground kind " + std::to_string(out.ground_kind[q]) + " at " + std::to_string(q) + "\n";
    return s;
}

DungeonOutput run(const Kinds& k, uint64_t seed = 1) {
    SeededRandom random(seed);
    return generate_dungeon(k.cells, k.width, k.height, random);
}

void expect_golden(const std::string& name, const DungeonOutput& out) {
    anvil::test_support::expect_golden("tests/golden/dungeon/" + name + ".txt", dump(out));
}

// At most one wall row matches any block around a wall or void tile: a second match would mean a
// row was copied wrongly. The lookup table agrees with scanning the rows.
TEST(DungeonTables, AtMostOneWallRowMatchesEveryBlock) {
    std::set<uint8_t> codes;
    for (uint32_t block = 0; block < 19683; ++block) {
        std::array<uint8_t, 9> classes{};
        uint32_t rest = block;
        for (auto& c : classes) {
            c = uint8_t(rest % 3);
            rest /= 3;
        }
        if (classes[4] == 1) continue;
        int matches = 0;
        uint8_t code = 0;
        for (const WallRow& row : wall_rows()) {
            bool match = true;
            for (size_t i = 0; i < 9; ++i) match &= ((row.allowed[i] >> classes[i]) & 1) != 0;
            if (match) {
                ++matches;
                code = row.code;
            }
        }
        ASSERT_LE(matches, 1) << "block " << block;
        EXPECT_EQ(wall_code(classes), code) << "block " << block;
        if (matches) codes.insert(code);
    }
    EXPECT_EQ(wall_rows().size(), 39u);
    EXPECT_EQ(codes.size(), 39u);  // every row is reachable
    for (uint8_t never : {26, 31, 37, 41}) EXPECT_EQ(codes.count(never), 0u);
}

// The 47 masks are exactly those the corner rule lets occur.
TEST(DungeonTables, BlobMasksAreTheReachableOnes) {
    std::set<int> reachable;
    for (int n = 0; n < 256; ++n) {
        const bool nw = n & 1, N = n & 2, ne = n & 4, w = n & 8, e = n & 16, sw = n & 32, s = n & 64, se = n & 128;
        int m = (N ? 2 : 0) | (w ? 8 : 0) | (e ? 16 : 0) | (s ? 64 : 0);
        if (nw && N && w) m |= 1;
        if (ne && N && e) m |= 4;
        if (sw && s && w) m |= 32;
        if (se && s && e) m |= 128;
        reachable.insert(m);
    }
    EXPECT_EQ(reachable.size(), 47u);
    std::set<int> listed(blob_masks().begin(), blob_masks().end());
    EXPECT_EQ(listed, reachable);
    EXPECT_EQ(blob_index(0), 0);
    EXPECT_EQ(blob_index(255), 46);
    EXPECT_EQ(blob_index(1), -1);
}

TEST(DungeonGenerator, ASingleWaterTile) {
    const DungeonOutput out = run(kinds({"11111", "11111", "11611", "11111", "11111"}));
    EXPECT_EQ(out.layer(DungeonLayer::Water)[2 * 5 + 2], 0u);
    EXPECT_EQ(out.layer(DungeonLayer::Water)[1 * 5 + 1], 48u);
    expect_golden("single_water", out);
}

TEST(DungeonGenerator, AWaterBlock) {
    const DungeonOutput out = run(kinds({"11111", "16661", "16661", "16661", "11111"}));
    EXPECT_EQ(out.layer(DungeonLayer::Water)[2 * 5 + 2], 46u);
    expect_golden("water_block", out);
}

TEST(DungeonGenerator, AVoidTileWithoutAWallRow) {
    const DungeonOutput out = run(kinds({"111", "111", "101", "111"}));
    EXPECT_EQ(out.layer(DungeonLayer::Walls)[2 * 3 + 1], 0u);
    EXPECT_EQ(out.layer(DungeonLayer::BlackOverlay)[0 * 3 + 1], 9u);
    expect_golden("void_code_0", out);
}

TEST(DungeonGenerator, DarkWaterBesideWater) {
    expect_golden("dark_water_beside_water", run(kinds({"111111", "116911", "116911", "111111"})));
}

TEST(DungeonGenerator, AGroundRoomWithRandomVariants) {
    const DungeonOutput out = run(kinds({"11111", "11111", "11111", "11111", "11111"}), 7);
    for (uint32_t y = 1; y < 4; ++y)
        for (uint32_t x = 1; x < 4; ++x) {
            const uint32_t v = out.layer(DungeonLayer::GroundBase)[y * 5 + x];
            EXPECT_TRUE(v == 46 || v == 48 || v == 49 || v == 50) << v;
        }
    expect_golden("ground_room_5x5", out);
}

TEST(DungeonGenerator, RoomsNarrowerThanThreeTilesStayEmpty) {
    const DungeonOutput out = run(kinds({"16", "22", "08", "37", "11"}));
    for (const auto& l : out.layers) EXPECT_EQ(l, std::vector<uint32_t>(10, 0));
    EXPECT_EQ(out.collideable, std::vector<uint8_t>(40, 0));
    EXPECT_EQ(out.terrain, std::vector<uint8_t>(40, kNoTerrain));
    EXPECT_EQ(out.ground_kind, std::vector<uint8_t>(40, 1));
    expect_golden("room_2x5", out);
}

// A wall's collision reaches the quarter row above it, written after that row was processed: it
// takes away the jump an obstacle or a liquid left there.
TEST(DungeonGenerator, AWallBelowALiquidOverridesItsJump) {
    const DungeonOutput control = run(kinds({"11111", "11611", "11111", "11111", "11111"}));
    const DungeonOutput out = run(kinds({"11111", "11611", "11211", "11111", "11111"}));
    const uint32_t qw = 10;
    // The water tile (2, 1) covers quarter rows 2 and 3, jumpable at its edges; the wall at (2, 2)
    // writes its collision into the tile above it afterwards.
    for (uint32_t q : {2 * qw + 4, 2 * qw + 5, 3 * qw + 4, 3 * qw + 5}) {
        EXPECT_EQ(control.collideable[q], 1u) << q;
        EXPECT_EQ(control.can_jump_over[q], 1u) << q;
        EXPECT_EQ(out.collideable[q], 1u) << q;
        EXPECT_EQ(out.can_jump_over[q], 0u) << q;
    }
    expect_golden("wall_below_water", out);
}

TEST(DungeonGenerator, TheSameSeedGivesTheSameRoom) {
    const Kinds k = kinds({"0000000", "0211120", "0134510", "0167890", "01a1110", "0222220", "0000000"});
    EXPECT_EQ(dump(run(k, 3)), dump(run(k, 3)));
    expect_golden("mixed_7x7", run(k, 3));
}

// A reused output holds what a fresh one would, whatever it held before (a larger room, other
// kinds, a smaller room).
TEST(DungeonGenerator, AReusedOutputMatchesAFreshOne) {
    const Kinds big = kinds({"0000000", "0211120", "0134510", "0167890", "01a1110", "0222220", "0000000"});
    const Kinds rooms[] = {kinds({"111111", "116911", "116911", "111111"}), big,
                           kinds({"11111", "11611", "11211", "11111", "11111"}), kinds({"16", "22", "08", "37", "11"})};
    DungeonOutput reused;
    SeededRandom warm(9);
    generate_dungeon_into(reused, big.cells, big.width, big.height, warm);
    for (const Kinds& k : rooms) {
        SeededRandom random(3);
        generate_dungeon_into(reused, k.cells, k.width, k.height, random);
        EXPECT_EQ(dump(reused), dump(run(k, 3)));
        for (const auto& l : reused.layers) EXPECT_EQ(l.size(), size_t(k.width) * k.height);
        EXPECT_EQ(reused.collideable.size(), size_t(4) * k.width * k.height);
    }
}

}  // namespace
}  // namespace velmora::runner::api::dungeon
