#include "kiln/kle/collision_detection/quadtree.hpp"

#include <algorithm>

namespace kiln::kle {

namespace {

// Half width and height in 64 bits: roots near the 32-bit limits must not overflow. Every
// derived edge lies between the node's own edges, so it fits in 32 bits again.
struct Halves {
    std::int64_t w, h;
};

Halves halves(const Rect& r) { return {(std::int64_t{r.x2} - r.x1) / 2, (std::int64_t{r.y2} - r.y1) / 2}; }

Rect rect64(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    return Rect{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2),
                static_cast<std::int32_t>(y2)};
}

// Whether a node's area meets the search rectangle, half-open on both. A search rectangle without
// area (an entry inserted as a line or a point) counts as one unit wide or high, so an entry can
// always be removed with the rectangle it was inserted with.
bool meets_search(const Rect& node, const Rect& search) {
    const std::int64_t sx2 = std::max<std::int64_t>(search.x2, std::int64_t{search.x1} + 1);
    const std::int64_t sy2 = std::max<std::int64_t>(search.y2, std::int64_t{search.y1} + 1);
    return node.x1 < sx2 && search.x1 < node.x2 && node.y1 < sy2 && search.y1 < node.y2;
}

void swap_remove(std::vector<QuadtreeEntry>& entries, std::size_t i) {
    if (i + 1 != entries.size()) entries[i] = entries.back();
    entries.pop_back();
}

}  // namespace

std::optional<int> Quadtree::quadrant(const CollisionShape& shape) const {
    const auto [hw, hh] = halves(rect_);
    const std::int64_t x1 = rect_.x1, y1 = rect_.y1;
    const bool upper = CollisionShape(rect64(x1, y1, rect_.x2, y1 + hh)).contains(shape);
    const bool lower = CollisionShape(rect64(x1, y1 + hh, rect_.x2, y1 + 2 * hh)).contains(shape);
    if (upper == lower) return std::nullopt;
    if (CollisionShape(rect64(x1, y1, x1 + hw, rect_.y2)).contains(shape)) return upper ? 1 : 2;
    if (CollisionShape(rect64(x1 + hw, y1, x1 + 2 * hw, rect_.y2)).contains(shape)) return upper ? 0 : 3;
    return std::nullopt;
}

void Quadtree::insert(QuadtreeEntry entry, std::uint32_t depth) {
    if (children_) {
        if (std::optional<int> q = quadrant(entry.shape)) {
            children_[*q].insert(entry, depth + 1);
            return;
        }
    }
    // One allocation for a node's usual load, instead of doubling up to it.
    if (entries_.capacity() == 0) entries_.reserve(std::min<std::size_t>(std::size_t{split_threshold_} + 1, 64));
    entries_.push_back(entry);
    if (entries_.size() > split_threshold_ && depth < max_depth_ && !children_) split(depth);
}

void Quadtree::split(std::uint32_t depth) {
    const auto [hw, hh] = halves(rect_);
    const std::int64_t x1 = rect_.x1, y1 = rect_.y1;
    auto children = std::make_unique<Quadtree[]>(4);
    const Rect areas[4] = {
        rect64(x1 + hw, y1, x1 + 2 * hw, y1 + hh),
        rect64(x1, y1, x1 + hw, y1 + hh),
        rect64(x1, y1 + hh, x1 + hw, y1 + 2 * hh),
        rect64(x1 + hw, y1 + hh, x1 + 2 * hw, y1 + 2 * hh),
    };
    for (int i = 0; i < 4; ++i) children[i] = Quadtree(areas[i], split_threshold_, max_depth_);
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (std::optional<int> q = quadrant(entries_[i].shape)) {
            const QuadtreeEntry moved = entries_[i];
            swap_remove(entries_, i);
            children[*q].insert(moved, depth + 1);
        }
    }
    children_ = std::move(children);
}

void Quadtree::remove_in_rank_order(RemovalScratch& scratch) {
    auto& removals = scratch.removals;
    std::sort(removals.begin(), removals.end());
    auto& at = scratch.removal_at;
    at.assign(entries_.size(), -1);
    for (std::size_t j = 0; j < removals.size(); ++j) at[removals[j].second] = std::int32_t(j);
    // As `swap_remove` one at a time: the last entry moves into the freed place, and when it is
    // still to be removed its recorded position follows it.
    for (const auto& removal : removals) {
        const std::uint32_t p = removal.second;
        const std::size_t last = entries_.size() - 1;
        if (p != last) {
            entries_[p] = entries_[last];
            const std::int32_t moved = at[last];
            at[p] = moved;
            if (moved >= 0) removals[std::size_t(moved)].second = p;
        }
        entries_.pop_back();
    }
}

std::optional<QuadtreeEntry> Quadtree::remove(anvil::util::Id key, const Rect& search) {
    // The node's own entries are searched whatever its area: the root keeps shapes that lie
    // outside it. Below, entries lie inside their node, and subtrees the search rectangle does
    // not meet are skipped.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) {
            const QuadtreeEntry found = entries_[i];
            swap_remove(entries_, i);
            return found;
        }
    }
    if (children_) {
        for (int i = 0; i < 4; ++i) {
            if (!meets_search(children_[i].rect_, search)) continue;
            if (std::optional<QuadtreeEntry> found = children_[i].remove(key, search)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace kiln::kle
