// The quadtree: splitting, quadrant choice, removal and queries against brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "kiln/kle/collision_detection/quadtree.hpp"

using namespace kiln::kle;
using anvil::util::Id;

namespace {

using S = CollisionShape;

// Totals the entries of a node and all its descendants, so a split or removal that loses or
// duplicates an entry changes the count.
std::size_t count_entries(const Quadtree& node) {
    std::size_t n = node.entries().size();
    for (const Quadtree& child : node.children()) n += count_entries(child);
    return n;
}

// A leaf has depth 0, and each level of children adds one: a root whose children are all leaves
// gives 1.
std::size_t depth_of(const Quadtree& node) {
    std::size_t d = 0;
    for (const Quadtree& child : node.children()) d = std::max(d, 1 + depth_of(child));
    return d;
}

// Small rectangles strictly inside (0, 0, 12, 5).
QuadtreeEntry small_entry(std::uint32_t i) {
    // The entries sit on a grid 10 wide. For example, i = 7 gives the rectangle (8, 1, 9, 2) with
    // key Id(7, 1), and i = 32 gives (3, 4, 4, 5). All of the first 33 fall inside the upper-left
    // quarter of a 100 × 100 root.
    const auto x = static_cast<std::int32_t>(1 + i % 10);
    const auto y = static_cast<std::int32_t>(1 + i / 10);
    return {S::rectangle(x, y, x + 1, y + 1), Id(i, 1)};
}

// Sorting the collected indices makes the comparison independent of the order in which the tree
// visits nodes.
std::vector<std::uint32_t> query_keys(const Quadtree& tree, const S& shape) {
    std::vector<std::uint32_t> keys;
    tree.query(shape, [&](const QuadtreeEntry& e) { keys.push_back(e.key.index); });
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Checks the overlap of every entry directly and sorts the same way, so its result is the
// reference for query_keys.
std::vector<std::uint32_t> brute_force_keys(const std::vector<QuadtreeEntry>& entries, const S& shape) {
    std::vector<std::uint32_t> keys;
    for (const QuadtreeEntry& e : entries)
        if (e.shape.overlaps(shape)) keys.push_back(e.key.index);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Roughly 10% of shapes are points, 10% are empty, 20% are circles of radius up to max_size / 2,
// and 60% are rectangles. Width and height are drawn separately from 0, so rectangles with zero
// width or zero area also occur.
S random_shape(std::mt19937& rng, std::int32_t lo, std::int32_t hi, std::int32_t max_size) {
    std::uniform_int_distribution<std::int32_t> coord(lo, hi);
    std::uniform_int_distribution<std::int32_t> size(0, max_size);
    std::uniform_int_distribution<int> kind(0, 9);
    const std::int32_t x = coord(rng), y = coord(rng);
    switch (kind(rng)) {
        case 0: return S::point(x, y);
        case 1: return S::empty();
        case 2:
        case 3: return S::circle(x, y, static_cast<std::uint32_t>(size(rng) / 2));
        default: return S::rectangle(x, y, x + size(rng), y + size(rng));
    }
}

}  // namespace

TEST(Quadtree, TheThirtyThirdEntrySplitsAndEntriesMoveDown) {
    // The capacity is 32 and the maximum depth is 5.
    Quadtree root(Rect{0, 0, 100, 100}, 32, 5);
    for (std::uint32_t i = 0; i < 32; ++i) root.insert(small_entry(i));
    EXPECT_TRUE(root.children().empty());
    EXPECT_EQ(root.entries().size(), 32u);

    root.insert(small_entry(32));
    ASSERT_EQ(root.children().size(), 4u);
    // The children are ordered upper right, upper left, lower left, lower right, and they share
    // the midpoint 50 as an edge.
    EXPECT_EQ(root.children()[0].rect(), (Rect{50, 0, 100, 50}));
    EXPECT_EQ(root.children()[1].rect(), (Rect{0, 0, 50, 50}));
    EXPECT_EQ(root.children()[2].rect(), (Rect{0, 50, 50, 100}));
    EXPECT_EQ(root.children()[3].rect(), (Rect{50, 50, 100, 100}));
    // After the split the root keeps nothing, because every small entry lies wholly inside child
    // 1.
    EXPECT_TRUE(root.entries().empty());
    // All 33 went to child 1, which split in turn on its 33rd.
    const Quadtree& upper_left = root.children()[1];
    EXPECT_EQ(count_entries(upper_left), 33u);
    // Child 1 received all 33, one over capacity, so it split in its turn.
    EXPECT_EQ(upper_left.children().size(), 4u);
    EXPECT_EQ(count_entries(root.children()[0]) + count_entries(root.children()[2]) +
                  count_entries(root.children()[3]),
              0u);
    EXPECT_EQ(query_keys(root, S::rectangle(0, 0, 100, 100)).size(), 33u);
}

TEST(Quadtree, AShapeOnADividingLineStaysInTheParent) {
    Quadtree root(Rect{0, 0, 100, 100}, 32, 5);
    for (std::uint32_t i = 0; i < 33; ++i) root.insert(small_entry(i));
    ASSERT_FALSE(root.children().empty());
    // A rectangle ending exactly on x = 50 touches two quadrants, so it is kept by the parent.
    // Only entry 102 lies wholly inside one child.
    root.insert({S::rectangle(40, 10, 50, 20), Id(100, 1)});  // x2 on the vertical line
    root.insert({S::rectangle(60, 40, 70, 50), Id(101, 1)});  // y2 on the horizontal line
    root.insert({S::rectangle(60, 10, 70, 20), Id(102, 1)});  // wholly in the upper right
    root.insert({S::rectangle(-5, 10, 5, 20), Id(103, 1)});   // partly outside the root
    root.insert({S::empty(), Id(104, 1)});
    std::vector<std::uint32_t> kept;
    for (const QuadtreeEntry& e : root.entries()) kept.push_back(e.key.index);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{100, 101, 103, 104}));
    ASSERT_EQ(root.children()[0].entries().size(), 1u);
    EXPECT_EQ(root.children()[0].entries()[0].key, Id(102, 1));
}

TEST(Quadtree, ALeafAtMaximumDepthNeverSplits) {
    Quadtree leaf(Rect{0, 0, 1000, 1000}, 32, 5);
    // The second argument inserts as if already at depth 5, the maximum, so the node holds all 200
    // despite a capacity of 32.
    for (std::uint32_t i = 0; i < 200; ++i) leaf.insert(small_entry(i), 5);
    EXPECT_TRUE(leaf.children().empty());
    EXPECT_EQ(leaf.entries().size(), 200u);

    // From the root, the deepest nodes sit at depth 5.
    Quadtree root(Rect{0, 0, 1 << 20, 1 << 20}, 32, 5);
    for (std::uint32_t i = 0; i < 500; ++i) root.insert(small_entry(i));
    EXPECT_EQ(depth_of(root), 5u);
    EXPECT_EQ(count_entries(root), 500u);
}

TEST(Quadtree, RemovalSearchesOnlyWhereTheGivenRectangleReaches) {
    Quadtree root(Rect{0, 0, 100, 100}, 32, 5);
    for (std::uint32_t i = 0; i < 33; ++i) root.insert(small_entry(i));
    const QuadtreeEntry target = small_entry(7);  // deep in the upper-left corner

    // A stale rectangle far from the entry's node finds nothing and removes nothing.
    EXPECT_FALSE(root.remove(target.key, Rect{60, 60, 70, 70}));
    EXPECT_EQ(count_entries(root), 33u);
    // A key that is not stored removes nothing either.
    EXPECT_FALSE(root.remove(Id(999, 1), Rect{0, 0, 100, 100}));

    // A successful removal returns the removed entry itself, key and shape.
    const auto removed = root.remove(target.key, target.shape.as_rectangle());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->key, target.key);
    EXPECT_EQ(removed->shape, target.shape);
    EXPECT_EQ(count_entries(root), 32u);
    EXPECT_FALSE(root.remove(target.key, target.shape.as_rectangle()));
}

TEST(Quadtree, EntriesWithoutAreaAreRemovedWithTheirOwnRectangle) {
    Quadtree root(Rect{0, 0, 100, 100}, 32, 5);
    for (std::uint32_t i = 0; i < 33; ++i) root.insert(small_entry(i));
    // Both rectangles lie wholly inside one child despite having no area, and each is removed
    // using that same rectangle. The reach test of removal therefore has to accept rectangles
    // without area.
    const Rect line{70, 10, 70, 20};   // zero width, stored in child 0
    const Rect dot{80, 80, 80, 80};    // zero area, stored in child 3
    root.insert({S(line), Id(200, 1)});
    root.insert({S(dot), Id(201, 1)});
    ASSERT_EQ(root.children()[0].entries().size(), 1u);
    EXPECT_TRUE(root.remove(Id(200, 1), line));
    EXPECT_TRUE(root.remove(Id(201, 1), dot));
    EXPECT_EQ(count_entries(root), 33u);
}

TEST(Quadtree, ShapesOutsideTheRootStayThereAndCanBeRemoved) {
    Quadtree root(Rect{0, 0, 100, 100}, 32, 5);
    for (std::uint32_t i = 0; i < 33; ++i) root.insert(small_entry(i));
    const Rect outside{-50, -50, -10, -10};
    // A shape wholly outside the root's rectangle cannot go to any child, so the root's own list
    // holds it and queries still find it.
    root.insert({S(outside), Id(300, 1)});
    ASSERT_EQ(root.entries().size(), 1u);
    EXPECT_EQ(query_keys(root, S::point(-20, -20)), (std::vector<std::uint32_t>{300}));
    EXPECT_TRUE(root.remove(Id(300, 1), outside));
    EXPECT_TRUE(root.entries().empty());
}

TEST(Quadtree, QueriesMatchBruteForceAmongTenThousandShapes) {
    std::mt19937 rng(1234);
    // The shapes range from -100 to 4200, so some lie partly or wholly outside the room.
    Quadtree root = Quadtree::for_room(4096, 4096);
    std::vector<QuadtreeEntry> entries;
    for (std::uint32_t i = 0; i < 10'000; ++i) {
        QuadtreeEntry e{random_shape(rng, -100, 4200, 64), Id(i, 1)};
        root.insert(e);
        entries.push_back(e);
    }
    EXPECT_EQ(count_entries(root), entries.size());
    for (int q = 0; q < 300; ++q) {
        const S shape = random_shape(rng, -200, 4300, 400);
        ASSERT_EQ(query_keys(root, shape), brute_force_keys(entries, shape)) << "query " << q;
    }

    // Remove every third entry by the rectangle it was inserted with (its bounds for others).
    std::vector<QuadtreeEntry> kept;
    for (const QuadtreeEntry& e : entries) {
        if (e.key.index % 3 != 0) {
            kept.push_back(e);
            continue;
        }
        // Non-rectangle shapes are removed with a rectangle spanning the whole int32 range, which
        // lets the search reach every node.
        Rect bounds{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        if (e.shape.kind() == S::Kind::Rectangle) bounds = e.shape.as_rectangle();
        ASSERT_TRUE(root.remove(e.key, bounds)) << e.key.index;
    }
    for (int q = 0; q < 100; ++q) {
        const S shape = random_shape(rng, -200, 4300, 400);
        ASSERT_EQ(query_keys(root, shape), brute_force_keys(kept, shape)) << "query " << q;
    }
}

TEST(Quadtree, RootsNearTheIntegerLimitsSplitWithoutOverflow) {
    // A root over the full int32 range with capacity 2 splits after a few inserts. The test
    // expects the midpoint at -1 and the lower-right child to end at INT32_MAX - 1.
    Quadtree root(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 2, 5);
    std::mt19937 rng(99);
    std::vector<QuadtreeEntry> entries;
    for (std::uint32_t i = 0; i < 400; ++i) {
        // INT32_MIN is even, so the low bound is INT32_MIN + 1000. The high bound leaves room for
        // sizes up to 10^6, so x + size reaches at most INT32_MAX without overflow.
        QuadtreeEntry e{random_shape(rng, INT32_MIN / 2 * 2 + 1000, INT32_MAX - 1'000'000, 1'000'000), Id(i, 1)};
        root.insert(e);
        entries.push_back(e);
    }
    ASSERT_EQ(root.children().size(), 4u);
    EXPECT_EQ(root.children()[1].rect(), (Rect{INT32_MIN, INT32_MIN, -1, -1}));
    EXPECT_EQ(root.children()[3].rect(), (Rect{-1, -1, INT32_MAX - 1, INT32_MAX - 1}));
    for (int q = 0; q < 100; ++q) {
        const S shape = random_shape(rng, INT32_MIN + 10, INT32_MAX - 100'000'000, 100'000'000);
        ASSERT_EQ(query_keys(root, shape), brute_force_keys(entries, shape)) << "query " << q;
    }
}

namespace {

// Every node's own entries, depth first, in their order.
void node_entries(const Quadtree& node, std::vector<std::vector<std::pair<std::uint32_t, S>>>& out) {
    // Each node appends its own list in depth-first order. Comparing these lists checks both where
    // each entry sits and its order inside its node.
    auto& mine = out.emplace_back();
    for (const QuadtreeEntry& e : node.entries()) mine.emplace_back(e.key.index, e.shape);
    for (const Quadtree& child : node.children()) node_entries(child, out);
}

}  // namespace

// Removing many keys in one walk leaves every node exactly as removing them one at a time in
// order of rank does, whatever the ranks' order against the keys and the entries' places (shapes
// on dividing lines and outside the root included).
TEST(Quadtree, RemovingByRankInOneWalkMatchesRemovingOneAtATime) {
    struct Case {
        const char* name;
        std::uint32_t entries;
        int remove_one_in;  // every n-th key goes
    };
    // Removing one in 1 clears every entry. The cases also vary how many go and how small the tree
    // is.
    const Case cases[] = {{"every entry", 3000, 1}, {"every third", 3000, 3}, {"a few", 3000, 97}, {"one node", 20, 2}};
    for (const Case& c : cases) {
        std::mt19937 rng(77);
        Quadtree one_by_one = Quadtree::for_room(1024, 1024), at_once = Quadtree::for_room(1024, 1024);
        std::vector<QuadtreeEntry> entries;
        for (std::uint32_t i = 0; i < c.entries; ++i) {
            QuadtreeEntry e{random_shape(rng, -50, 1100, 40), Id(i, 1)};
            one_by_one.insert(e);
            at_once.insert(e);
            entries.push_back(e);
        }
        // Ranks in a shuffled order, so the rank order is not the key order.
        std::vector<std::uint64_t> rank(c.entries, UINT64_MAX);
        std::vector<QuadtreeEntry> going;
        for (const QuadtreeEntry& e : entries)
            if (e.key.index % c.remove_one_in == 0) going.push_back(e);
        // Shuffling before assigning ranks makes rank r the position in going. Kept keys keep
        // UINT64_MAX as a marker.
        std::shuffle(going.begin(), going.end(), rng);
        for (std::size_t r = 0; r < going.size(); ++r) rank[going[r].key.index] = r;

        // The reference removal goes through the entries in going order, which is rank order.
        for (const QuadtreeEntry& e : going) {
            Rect bounds{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
            if (e.shape.kind() == S::Kind::Rectangle) bounds = e.shape.as_rectangle();
            ASSERT_TRUE(one_by_one.remove(e.key, bounds)) << c.name;
        }
        // Returning nullopt keeps an entry, and a value gives the rank that orders its removal
        // against the others.
        at_once.remove_ranked([&](Id key) -> std::optional<std::uint64_t> {
            if (rank[key.index] == UINT64_MAX) return std::nullopt;
            return rank[key.index];
        });

        std::vector<std::vector<std::pair<std::uint32_t, S>>> expected, got;
        node_entries(one_by_one, expected);
        node_entries(at_once, got);
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(count_entries(at_once), entries.size() - going.size()) << c.name;
    }
}
