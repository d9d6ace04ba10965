#pragma once
// The open list of the grid search and its entries. The caller owns the list and passes it to
// every search; searches clear it and reuse its capacity, so a warm list never allocates. Entries
// rank by smaller f, then larger g, both in IEEE total order.

#include <bit>
#include <cstdint>
#include <vector>

#include "hyperpath/min_heap.hpp"
#include "hyperpath/path_grid.hpp"

namespace hyperpath {

struct OpenEntry {
    std::uint32_t x;
    std::uint32_t y;
    float f;  // estimated total cost
    float g;  // cost so far
};
static_assert(sizeof(OpenEntry) == 16, "open entries are four 32-bit fields");

// Maps an f32 onto a signed integer whose order is the IEEE total order (-NaN < -inf < ... < -0 <
// +0 < ... < +inf < NaN): negative values get every bit but the sign flipped. The map is its own
// inverse on the bit pattern.
inline std::int32_t total_order_key(float v) {
    std::int32_t bits = std::bit_cast<std::int32_t>(v);
    bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    return bits;
}

inline float from_total_order_key(std::int32_t key) {
    key ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 31) >> 1);
    return std::bit_cast<float>(key);
}

// The rank of an entry as one unsigned number, smaller nearer the top: f in total order in the
// high half, g in reverse total order in the low half.
inline std::uint64_t rank_key(const OpenEntry& e) {
    const auto f = static_cast<std::uint32_t>(total_order_key(e.f)) ^ 0x80000000u;
    const auto g = static_cast<std::uint32_t>(total_order_key(e.g)) ^ 0x80000000u;
    return (std::uint64_t{f} << 32) | std::uint64_t{~g};
}

// True when `a` belongs nearer the top than `b`: smaller f, then larger g.
inline bool ranks_above(const OpenEntry& a, const OpenEntry& b) { return rank_key(a) < rank_key(b); }

// The open list of the grid search: the heap of entries by rank, plus the buffer the path is
// traced into.
class OpenList {
public:
    void clear() { heap_.clear(); }
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    std::size_t capacity() const { return heap_.capacity(); }

    void push(const OpenEntry& entry) { heap_.push(Slot{rank_key(entry), entry.x, entry.y}); }

    // Takes the top entry into `out`; false when the list is empty.
    bool pop(OpenEntry& out) {
        Slot slot;
        if (!heap_.pop(slot)) return false;
        out = decode(slot);
        return true;
    }

    // The buffer searches trace their path into; its contents are scratch between searches.
    std::vector<CellPos>& path_buffer() { return path_; }

private:
    // An entry as the heap keeps it: the rank computed once, so sifting compares one number.
    struct Slot {
        std::uint64_t key;
        std::uint32_t x;
        std::uint32_t y;
    };
    static_assert(sizeof(Slot) == sizeof(OpenEntry));

    static OpenEntry decode(const Slot& s) {
        const auto f = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.key >> 32) ^ 0x80000000u);
        const auto g = static_cast<std::int32_t>(~static_cast<std::uint32_t>(s.key) ^ 0x80000000u);
        return OpenEntry{s.x, s.y, from_total_order_key(f), from_total_order_key(g)};
    }

    MinHeap<Slot, &Slot::key> heap_;
    std::vector<CellPos> path_;
};

}  // namespace hyperpath
