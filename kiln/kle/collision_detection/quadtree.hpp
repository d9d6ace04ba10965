#pragma once
// A region quadtree holding one collision shape per key (an instance id). A shape lives in the
// deepest node whose quadrant wholly contains it; a shape on a dividing line, outside the root or
// empty stays higher up. Nodes split once they hold more than `split_threshold` entries and are
// never merged back.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "anvil/util/id_map.hpp"
#include "kiln/kle/collision_detection/collision_shape.hpp"

namespace kiln::kle {

struct QuadtreeEntry {
    CollisionShape shape;
    anvil::util::Id key;
};

class Quadtree {
public:
    // A room's tree: split at 32 entries, at most 5 levels below the root.
    static constexpr std::uint32_t kRoomSplitThreshold = 32;
    static constexpr std::uint32_t kRoomMaxDepth = 5;

    Quadtree() = default;
    Quadtree(Rect rect, std::uint32_t split_threshold, std::uint32_t max_depth)
        : rect_(rect), split_threshold_(split_threshold), max_depth_(max_depth) {}
    // The root of a room: (0, 0, width, height).
    static Quadtree for_room(std::int32_t width, std::int32_t height) {
        return Quadtree(Rect{0, 0, width, height}, kRoomSplitThreshold, kRoomMaxDepth);
    }

    // `depth` is 0 for the root.
    void insert(QuadtreeEntry entry, std::uint32_t depth = 0);
    // Removes and returns the entry with `key`: searches this node's own entries, then only the
    // subtrees whose area overlaps `search` (the rectangle the entry was inserted with; one
    // without area counts as one unit wide or high).
    std::optional<QuadtreeEntry> remove(anvil::util::Id key, const Rect& search);
    // Removes every entry to whose key `rank(key)` gives a rank (a `std::optional` of an unsigned
    // integer, distinct per key) in one walk over the whole tree, leaving every node's entries
    // exactly as calling `remove` for each of those keys in order of rank would. Cheaper than one
    // search per entry once a good share of the tree goes at once.
    template <class Rank>
    void remove_ranked(Rank&& rank) {
        RemovalScratch scratch;
        remove_ranked_in(rank, scratch);
    }

    // Calls `visit(const QuadtreeEntry&)` for every entry whose shape overlaps `shape`: the
    // overlapping children first (0 to 3, depth first), then the node's own entries in order.
    template <class Visit>
    void query(const CollisionShape& shape, Visit&& visit) const {
        if (children_) {
            for (int i = 0; i < 4; ++i) {
                const Quadtree& child = children_[i];
                if (CollisionShape(child.rect_).overlaps(shape)) child.query(shape, visit);
            }
        }
        for (const QuadtreeEntry& entry : entries_)
            if (entry.shape.overlaps(shape)) visit(entry);
    }

    const Rect& rect() const { return rect_; }
    std::span<const QuadtreeEntry> entries() const { return entries_; }
    // Children 0 upper right, 1 upper left, 2 lower left, 3 lower right ("upper": smaller y);
    // empty when the node has not split.
    std::span<const Quadtree> children() const {
        return children_ ? std::span<const Quadtree>(children_.get(), 4) : std::span<const Quadtree>();
    }
    std::uint32_t split_threshold() const { return split_threshold_; }
    std::uint32_t max_depth() const { return max_depth_; }

private:
    // Per node: the entries to remove as (rank, position), and for each position the index of its
    // removal or -1.
    struct RemovalScratch {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> removals;
        std::vector<std::int32_t> removal_at;
    };
    template <class Rank>
    void remove_ranked_in(Rank& rank, RemovalScratch& scratch) {
        scratch.removals.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (const auto r = rank(entries_[i].key)) scratch.removals.emplace_back(std::uint64_t(*r), std::uint32_t(i));
        if (!scratch.removals.empty()) remove_in_rank_order(scratch);
        if (children_)
            for (int i = 0; i < 4; ++i) children_[i].remove_ranked_in(rank, scratch);
    }
    // Swap-removes the scratch's entries from this node's own, lowest rank first.
    void remove_in_rank_order(RemovalScratch& scratch);
    // The child whose area wholly contains `shape`, if any.
    std::optional<int> quadrant(const CollisionShape& shape) const;
    void split(std::uint32_t depth);

    std::vector<QuadtreeEntry> entries_;  // insertion order, but removals move the last entry
    Rect rect_;
    std::unique_ptr<Quadtree[]> children_;  // none or exactly four
    std::uint32_t split_threshold_ = kRoomSplitThreshold;
    std::uint32_t max_depth_ = kRoomMaxDepth;
};

}  // namespace kiln::kle
