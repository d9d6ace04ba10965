#pragma once
// The dominator tree of the nodes reachable from a start node, computed with the iterative scheme
// of Cooper, Harvey and Kennedy on depth-first post-order positions, with dominance intervals for
// constant-time dominance tests, dominator-tree children and dominance frontiers.
//
// Every table is indexed by a node's post-order position; the start has the highest position.
// Nodes follow the conventions of dfs.hpp (`dense_index(node)`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/util/bit_containers.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::graph {

template <class Node>
class Dominators {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Builds the tables for the nodes reachable from `start`. `succ(node)` is called once for
    // every reachable node and yields its successors in their fixed order.
    template <class Succ>
    static Dominators compute(Node start, Succ&& succ);

    // Reachable nodes in post-order; the last one is the start.
    const std::vector<Node>& post_order() const { return post_order_; }
    size_t size() const { return post_order_.size(); }
    Node node_at(uint32_t position) const { return post_order_[position]; }
    uint32_t start_position() const { return uint32_t(post_order_.size() - 1); }

    // A node's post-order position, or nothing for a node the start does not reach.
    std::optional<uint32_t> position(Node n) const {
        size_t d = dense_index(n);
        if (d >= positions_.size() || positions_[d] == kNone) return std::nullopt;
        return positions_[d];
    }
    bool reachable(Node n) const { return position(n).has_value(); }
    // The position of a node that must be reachable.
    uint32_t position_of(Node n) const {
        auto p = position(n);
        if (!p) fatal("no such index in `IndexMap`");
        return *p;
    }

    std::optional<Node> immediate_dominator(Node n) const {
        auto p = position(n);
        if (!p) return std::nullopt;
        return post_order_[idom_[*p]];
    }
    // Whether `a` dominates `b` (every path from the start to `b` passes `a`); a node dominates
    // itself. Nothing when either node is unreachable.
    std::optional<bool> dominates(Node a, Node b) const {
        auto pa = position(a), pb = position(b);
        if (!pa || !pb) return std::nullopt;
        return dominates_position(*pa, *pb);
    }
    bool dominates_position(uint32_t a, uint32_t b) const {
        return intervals_[a].first <= intervals_[b].first && intervals_[b].second <= intervals_[a].second;
    }

    // The dominance frontier and the dominator-tree children, as nodes in ascending position;
    // nothing for an unreachable node.
    std::optional<std::vector<Node>> dominance_frontier(Node n) const {
        auto p = position(n);
        if (!p) return std::nullopt;
        return nodes_of(frontier_positions(*p));
    }
    std::optional<std::vector<Node>> dominance_children(Node n) const {
        auto p = position(n);
        if (!p) return std::nullopt;
        return nodes_of(children_positions(*p));
    }

    // Position-level tables.
    uint32_t idom_position(uint32_t position) const { return idom_[position]; }
    std::pair<uint32_t, uint32_t> interval(uint32_t position) const { return intervals_[position]; }
    std::span<const uint32_t> frontier_positions(uint32_t position) const {
        return {frontiers_.data() + frontier_start_[position], frontiers_.data() + frontier_start_[position + 1]};
    }
    std::span<const uint32_t> children_positions(uint32_t position) const {
        return {children_.data() + children_start_[position],
                children_.data() + children_start_[position + 1]};
    }
    // Predecessor positions in ascending order, one entry per edge.
    std::span<const uint32_t> predecessor_positions(uint32_t position) const {
        return {preds_.data() + preds_start_[position], preds_.data() + preds_start_[position + 1]};
    }

private:
    std::vector<Node> nodes_of(std::span<const uint32_t> positions) const {
        std::vector<Node> out;
        out.reserve(positions.size());
        for (uint32_t p : positions) out.push_back(post_order_[p]);
        return out;
    }

    std::vector<Node> post_order_;
    std::vector<uint32_t> positions_;  // by dense index; kNone for unreachable nodes
    std::vector<uint32_t> idom_;
    std::vector<std::pair<uint32_t, uint32_t>> intervals_;
    std::vector<uint32_t> frontier_start_, frontiers_;  // compressed frontier lists
    std::vector<uint32_t> preds_start_, preds_;        // compressed predecessor lists
    std::vector<uint32_t> children_start_, children_;  // compressed child lists, start excluded
};

template <class Node>
template <class Succ>
Dominators<Node> Dominators<Node>::compute(Node start, Succ&& succ) {
    Dominators d;

    // Post-order; each node's successors are recorded (as dense indexes) when it is entered, so
    // the successor function runs once per node.
    std::vector<uint32_t> entered_at;  // by dense index: entry order
    std::vector<uint32_t> succ_start{0};
    std::vector<size_t> succ_dense;
    auto note = [&](Node n) {
        size_t di = dense_index(n);
        if (di >= entered_at.size()) entered_at.resize(di + 1, kNone);
        entered_at[di] = uint32_t(succ_start.size() - 1);
    };
    dfs_walk(
        start,
        [&](Node n) {
            note(n);
            auto seq = succ(n);
            for (size_t i = 0; i < seq.size(); ++i) succ_dense.push_back(dense_index(Node(seq[i])));
            succ_start.push_back(uint32_t(succ_dense.size()));
            return seq;
        },
        [&](Node n) { d.post_order_.push_back(n); });

    const uint32_t count = uint32_t(d.post_order_.size());
    d.positions_.assign(entered_at.size(), kNone);
    for (uint32_t i = 0; i < count; ++i) d.positions_[dense_index(d.post_order_[i])] = i;
    auto pos_of_dense = [&](size_t di) {
        if (di >= d.positions_.size() || d.positions_[di] == kNone) fatal("no such index in `IndexMap`");
        return d.positions_[di];
    };

    // Predecessors by position: ascending, one entry per edge.
    d.preds_start_.assign(size_t(count) + 1, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t e = entered_at[dense_index(d.post_order_[i])];
        for (uint32_t k = succ_start[e]; k < succ_start[e + 1]; ++k) ++d.preds_start_[pos_of_dense(succ_dense[k]) + 1];
    }
    for (uint32_t i = 0; i < count; ++i) d.preds_start_[i + 1] += d.preds_start_[i];
    d.preds_.resize(d.preds_start_[count]);
    {
        std::vector<uint32_t> fill(d.preds_start_.begin(), d.preds_start_.end() - 1);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t e = entered_at[dense_index(d.post_order_[i])];
            for (uint32_t k = succ_start[e]; k < succ_start[e + 1]; ++k) d.preds_[fill[pos_of_dense(succ_dense[k])]++] = i;
        }
    }

    // Immediate dominators.
    const uint32_t r = pos_of_dense(dense_index(start));
    if (d.post_order_.empty() || !(d.post_order_.back() == start))
        fatal("assertion failed: post_order.last().copied() == Some(start)");
    d.idom_.assign(count, kNone);
    d.idom_[r] = r;
    auto intersect = [&](uint32_t a, uint32_t b) {
        while (a != b) {
            while (a < b) a = d.idom_[a];
            while (b < a) b = d.idom_[b];
        }
        return a;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t n = r; n-- > 0;) {
            uint32_t candidate = kNone;
            for (uint32_t p : d.predecessor_positions(n)) {
                if (d.idom_[p] == kNone) continue;
                candidate = candidate == kNone ? p : intersect(p, candidate);
            }
            if (candidate == kNone) fatal("all nodes should have a predecessor with a computed dominator");
            if (d.idom_[n] != candidate) {
                d.idom_[n] = candidate;
                changed = true;
            }
        }
    }

    // Children (the start excluded from its own list).
    d.children_start_.assign(size_t(count) + 1, 0);
    for (uint32_t l = 0; l < count; ++l)
        if (d.idom_[l] != l) ++d.children_start_[d.idom_[l] + 1];
    for (uint32_t i = 0; i < count; ++i) d.children_start_[i + 1] += d.children_start_[i];
    d.children_.resize(d.children_start_[count]);
    {
        std::vector<uint32_t> fill(d.children_start_.begin(), d.children_start_.end() - 1);
        for (uint32_t l = 0; l < count; ++l)
            if (d.idom_[l] != l) d.children_[fill[d.idom_[l]]++] = l;
    }

    // Dominance intervals: entry and exit numbers of a depth-first walk of the tree.
    d.intervals_.assign(count, {0, 0});
    {
        uint32_t entry = 0, exit = 0;
        std::vector<std::pair<uint32_t, uint32_t>> stack;  // (position, next child)
        d.intervals_[r].first = entry++;
        stack.push_back({r, d.children_start_[r]});
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == d.children_start_[node + 1]) {
                d.intervals_[node].second = exit++;
                stack.pop_back();
                continue;
            }
            uint32_t child = d.children_[next++];
            d.intervals_[child].first = entry++;
            stack.push_back({child, d.children_start_[child]});
        }
    }

    // Dominance frontiers: each node's list in ascending position, counted first, then filled.
    {
        std::vector<uint32_t> last(count, kNone);  // the frontier node last added to each list
        d.frontier_start_.assign(size_t(count) + 1, 0);
        auto walk = [&](auto&& add) {
            for (uint32_t b = 0; b < count; ++b) {
                auto preds = d.predecessor_positions(b);
                if (preds.size() < 2) continue;
                for (uint32_t p : preds) {
                    for (uint32_t runner = p; runner != d.idom_[b]; runner = d.idom_[runner]) {
                        if (last[runner] == b) continue;
                        last[runner] = b;
                        add(runner, b);
                    }
                }
            }
        };
        walk([&](uint32_t runner, uint32_t) { ++d.frontier_start_[runner + 1]; });
        for (uint32_t i = 0; i < count; ++i) d.frontier_start_[i + 1] += d.frontier_start_[i];
        d.frontiers_.resize(d.frontier_start_[count]);
        std::vector<uint32_t> fill(d.frontier_start_.begin(), d.frontier_start_.end() - 1);
        last.assign(count, kNone);
        walk([&](uint32_t runner, uint32_t b) { d.frontiers_[fill[runner]++] = b; });
    }
    return d;
}

}  // namespace anvil::compiler::graph
