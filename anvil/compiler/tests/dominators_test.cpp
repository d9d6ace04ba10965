/*
 * Tests the generic depth-first walks and the dominator computation on small adjacency-list
 * graphs. Node wraps a vertex number. Succ turns a Graph into the successor function the templates
 * take, returning successors in list order. That order fixes which arm of a branch the walk
 * explores first, and with it the post-order positions. The checks cover visit order, failure
 * handling, very deep chains, and immediate dominators, frontiers, children and intervals. For
 * nodes the start cannot reach, queries return empty results or false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/graph/dominators.hpp"

namespace {

struct Node {
    uint32_t v;
    friend bool operator==(Node, Node) = default;
};
// Maps a node to its vertex number, which is also its index in the Graph.
size_t dense_index(Node n) { return n.v; }

using Graph = std::vector<std::vector<uint32_t>>;
using anvil::compiler::graph::Dominators;

struct Succ {
    const Graph* g;
    // A fresh vector is built on each call, in the order of the adjacency list.
    std::vector<Node> operator()(Node n) const {
        std::vector<Node> out;
        for (uint32_t s : (*g)[n.v]) out.push_back({s});
        return out;
    }
};

std::vector<uint32_t> values(const std::vector<Node>& nodes) {
    std::vector<uint32_t> out;
    for (Node n : nodes) out.push_back(n.v);
    return out;
}

// The start defaults to vertex 0; the tests rely on it being the first entry of the Graph.
Dominators<Node> doms(const Graph& g, uint32_t start = 0) { return Dominators<Node>::compute(Node{start}, Succ{&g}); }

}  // namespace

TEST(DepthFirst, PostOrderTakesSuccessorsInOrderAndStartsLast) {
    // 0 -> (1 false, 2 true); both -> 3: the false arm is explored first.
    Graph g{{1, 2}, {3}, {3}, {}};
    // Node 1 is reached first and finishes after 3, then 2 finds 3 already visited. That gives 3,
    // 1, 2, 0, and the reverse order is 0, 2, 1, 3.
    auto po = anvil::compiler::graph::dfs_post_order(Node{0}, Succ{&g});
    EXPECT_EQ(values(po), (std::vector<uint32_t>{3, 1, 2, 0}));
    auto rpo = anvil::compiler::graph::dfs_reverse_post_order(Node{0}, Succ{&g});
    EXPECT_EQ(values(rpo), (std::vector<uint32_t>{0, 2, 1, 3}));
}

TEST(DepthFirst, FallibleWalkStopsAtTheFirstFailure) {
    Graph g{{1, 2}, {}, {}};
    std::vector<uint32_t> entered, left;
    // The second callback runs as each node finishes. The walk ends on the first error from the
    // successor callback and returns that error.
    auto r = anvil::compiler::graph::try_dfs_walk(
        Node{0},
        [&](Node n) -> anvil::Result<std::vector<Node>, uint32_t> {
            entered.push_back(n.v);
            if (n.v == 2) return anvil::unexpected(n.v);
            return Succ{&g}(n);
        },
        [&](Node n) { left.push_back(n.v); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), 2u);
    // Node 2 fails while 0 is still open, so only node 1 ever finishes.
    EXPECT_EQ(entered, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(left, (std::vector<uint32_t>{1}));
}

TEST(DepthFirst, DeepChainDoesNotUseTheNativeStack) {
    // A chain of 100,000 nodes; a walk that recursed once per node would need that many native
    // frames.
    const uint32_t n = 100'000;
    Graph g(n);
    for (uint32_t i = 0; i + 1 < n; ++i) g[i] = {i + 1};
    auto po = anvil::compiler::graph::dfs_post_order(Node{0}, Succ{&g});
    ASSERT_EQ(po.size(), n);
    // The deepest node finishes first. Each node's immediate dominator is its predecessor in the
    // chain.
    EXPECT_EQ(po.front().v, n - 1);
    auto d = doms(g);
    EXPECT_EQ(d.immediate_dominator(Node{n - 1}), Node{n - 2});
    EXPECT_EQ(d.dominates(Node{0}, Node{n - 1}), true);
}

TEST(Dominators, SingleNode) {
    Graph g{{}};
    auto d = doms(g);
    EXPECT_EQ(values(d.post_order()), (std::vector<uint32_t>{0}));
    // The start is its own immediate dominator, and its interval covers only its own position, 0.
    EXPECT_EQ(d.immediate_dominator(Node{0}), Node{0});
    EXPECT_EQ(d.interval(0), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_EQ(d.dominance_frontier(Node{0})->size(), 0u);
    EXPECT_EQ(d.dominance_children(Node{0})->size(), 0u);
    EXPECT_EQ(d.dominates(Node{0}, Node{0}), true);
}

TEST(Dominators, Diamond) {
    // A=0 branches to B=1 (false) and C=2 (true); both jump to D=3.
    Graph g{{1, 2}, {3}, {3}, {}};
    auto d = doms(g);
    for (uint32_t n : {1u, 2u, 3u}) EXPECT_EQ(d.immediate_dominator(Node{n}), Node{0}) << n;
    EXPECT_EQ(values(*d.dominance_frontier(Node{1})), (std::vector<uint32_t>{3}));
    EXPECT_EQ(values(*d.dominance_frontier(Node{2})), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(d.dominance_frontier(Node{0})->empty());
    EXPECT_EQ(d.dominates(Node{0}, Node{3}), true);
    EXPECT_EQ(d.dominates(Node{1}, Node{3}), false);
    EXPECT_EQ(d.dominates(Node{3}, Node{1}), false);
    // Children in ascending position: D (position 0), B (1), C (2).
    EXPECT_EQ(values(*d.dominance_children(Node{0})), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_LT(*d.position(Node{1}), *d.position(Node{2}));  // false arm first in post-order
}

TEST(Dominators, SelfLoopAndUnreachableNodes) {
    // 0 -> 1; 1 -> 1 (self edge) and 2; 3 only reaches itself.
    Graph g{{1}, {1, 2}, {}, {3}};
    auto d = doms(g);
    EXPECT_EQ(d.immediate_dominator(Node{1}), Node{0});
    // The self edge puts node 1 in its own frontier. It also gives node 1 two predecessors: node 0
    // and node 1 itself.
    EXPECT_EQ(values(*d.dominance_frontier(Node{1})), (std::vector<uint32_t>{1}));
    EXPECT_EQ(d.predecessor_positions(*d.position(Node{1})).size(), 2u);
    // Node 3 is unreachable, so it has no position, and every query about it returns empty or
    // false, including whether it dominates itself.
    EXPECT_FALSE(d.position(Node{3}));
    EXPECT_FALSE(d.dominates(Node{3}, Node{3}));
    EXPECT_FALSE(d.dominates(Node{0}, Node{3}));
    EXPECT_FALSE(d.dominance_frontier(Node{3}));
    EXPECT_FALSE(d.dominance_children(Node{3}));
    EXPECT_FALSE(d.immediate_dominator(Node{3}));
}

TEST(Dominators, DuplicateEdgeCountsTwiceButAddsNoFrontier) {
    Graph g{{1, 1}, {}};
    auto d = doms(g);
    EXPECT_EQ(d.immediate_dominator(Node{1}), Node{0});
    // Post-order here is 1, 0, so node 0 sits at position 1, and the two parallel edges give two
    // entries for that position. The frontiers stay empty because 0 dominates 1.
    auto preds = d.predecessor_positions(*d.position(Node{1}));
    EXPECT_EQ(std::vector<uint32_t>(preds.begin(), preds.end()), (std::vector<uint32_t>{1, 1}));
    EXPECT_TRUE(d.dominance_frontier(Node{0})->empty());
    EXPECT_TRUE(d.dominance_frontier(Node{1})->empty());
}

TEST(Dominators, StartTargetedByBackEdges) {
    // A single back edge into the start adds no frontier entry; two do.
    Graph one{{1}, {0}};
    auto d1 = doms(one);
    // With only a back edge coming in, the start remains its own immediate dominator.
    EXPECT_EQ(d1.immediate_dominator(Node{0}), Node{0});
    EXPECT_TRUE(d1.dominance_frontier(Node{1})->empty());
    Graph two{{1, 2}, {0}, {0}};
    auto d2 = doms(two);
    EXPECT_EQ(values(*d2.dominance_frontier(Node{1})), (std::vector<uint32_t>{0}));
    EXPECT_EQ(values(*d2.dominance_frontier(Node{2})), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(d2.dominance_frontier(Node{0})->empty());
}

TEST(Dominators, LoopIntervalsAndFrontiers) {
    // 0 -> 1 (header); 1 -> 2 (exit, false) and 3 (body, true); 3 -> 4; 4 -> 1.
    Graph g{{1}, {2, 3}, {}, {4}, {1}};
    auto d = doms(g);
    EXPECT_EQ(d.immediate_dominator(Node{4}), Node{3});
    EXPECT_EQ(d.immediate_dominator(Node{2}), Node{1});
    // The back edge puts header 1 in the frontier of the body nodes 3 and 4, and of the header
    // itself.
    EXPECT_EQ(values(*d.dominance_frontier(Node{4})), (std::vector<uint32_t>{1}));
    EXPECT_EQ(values(*d.dominance_frontier(Node{3})), (std::vector<uint32_t>{1}));
    EXPECT_EQ(values(*d.dominance_frontier(Node{1})), (std::vector<uint32_t>{1}));
    // The start finishes last, so its interval covers positions 0 to 4: all five nodes, since it
    // dominates each one.
    EXPECT_EQ(d.interval(d.start_position()), (std::pair<uint32_t, uint32_t>{0, 4}));
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(d.dominates(Node{0}, Node{n}), true);
    EXPECT_EQ(d.dominates(Node{3}, Node{1}), false);
    EXPECT_EQ(d.dominates(Node{1}, Node{4}), true);
}
