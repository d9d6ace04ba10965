#pragma once
// The open list of the grid search and its entries. The caller owns the list and passes it to
// every search; searches clear it and reuse its capacity, so a warm list never allocates. Entries
// rank by smaller f, then larger g, both in IEEE total order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The open list of the grid search: a binary min-heap of entries by rank with exactly the moves of
// MinHeap (see min_heap.hpp), plus the buffer the path is traced into. Ranks and positions sit in
// two arrays, so sifting compares keys in a dense array; the key array is placed so that the four
// grandchildren of any slot share one 32-byte block (one cache line).
class OpenList {
public:
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    void push(const OpenEntry& entry) {
        if (size_ == capacity_) grow();
        place_from(size_++, rank_key(entry), CellPos{entry.x, entry.y});
    }

    // Pushes an entry given by its rank (rank_key of the entry) and position.
    void push_ranked(std::uint64_t rank, CellPos at) {
        if (size_ == capacity_) grow();
        place_from(size_++, rank, at);
    }

    // Takes the top entry into `out`; false when the list is empty.
    [[gnu::always_inline]] bool pop(OpenEntry& out) {
        if (size_ == 0) return false;
        std::uint64_t* const key = keys_;
        CellPos* const cell = cells_.data();
        out = decode(key[0], cell[0]);
        const std::size_t end = --size_;
        if (end == 0) return true;
        const std::uint64_t last_key = key[end];
        const CellPos last_cell = cell[end];
        std::size_t pos = 0;
        // Two levels per step while all four grandchildren exist: their keys are loaded together
        // with the children's, so a step waits for one round of loads instead of two. The moves
        // are those of the one-level loop below: the smaller child, the right one on equal keys.
        while (4 * pos + 6 < end) {
            const std::size_t left = 2 * pos + 1;
            const std::uint64_t k_left = key[left];
            const std::uint64_t k_right = key[left + 1];
            const std::uint64_t k_ll = key[2 * left + 1];
            const std::uint64_t k_lr = key[2 * left + 2];
            const std::uint64_t k_rl = key[2 * left + 3];
            const std::uint64_t k_rr = key[2 * left + 4];
            const bool go_right = k_right <= k_left;
            const std::size_t child = left + static_cast<std::size_t>(go_right);
            const std::uint64_t k_first = go_right ? k_rl : k_ll;
            const std::uint64_t k_second = go_right ? k_rr : k_lr;
            const std::size_t grandchild = 2 * child + 1 + static_cast<std::size_t>(k_second <= k_first);
            key[pos] = go_right ? k_right : k_left;
            cell[pos] = cell[child];
            key[child] = key[grandchild];
            cell[child] = cell[grandchild];
            pos = grandchild;
        }
        std::size_t child = 2 * pos + 1;
        while (child + 1 < end) {
            child += static_cast<std::size_t>(key[child + 1] <= key[child]);
            key[pos] = key[child];
            cell[pos] = cell[child];
            pos = child;
            child = 2 * pos + 1;
        }
        if (child + 1 == end) {
            key[pos] = key[child];
            cell[pos] = cell[child];
            pos = child;
        }
        place_from(pos, last_key, last_cell);
        return true;
    }

    // The position of the top entry, or null when the list is empty.
    const CellPos* top_position() const { return size_ == 0 ? nullptr : cells_.data(); }

    // The buffer searches trace their path into; its contents are scratch between searches.
    std::vector<CellPos>& path_buffer() { return path_; }

private:
    static OpenEntry decode(std::uint64_t key, CellPos at) {
        const auto f = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u);
        const auto g = static_cast<std::int32_t>(~static_cast<std::uint32_t>(key) ^ 0x80000000u);
        return OpenEntry{at.x, at.y, from_total_order_key(f), from_total_order_key(g)};
    }

    // Moves the entry up from the hole at `pos` while its key is strictly below its parent's.
    void place_from(std::size_t pos, std::uint64_t key, CellPos at) {
        while (pos > 0) {
            const std::size_t parent = (pos - 1) / 2;
            if (!(key < keys_[parent])) break;
            keys_[pos] = keys_[parent];
            cells_[pos] = cells_[parent];
            pos = parent;
        }
        keys_[pos] = key;
        cells_[pos] = at;
    }

    // Doubles the capacity, keeping the entries. Slot 4i+3 of the key array must start a 32-byte
    // block, so slot 0 sits 8 bytes past one (the storage is at least 8-byte aligned).
    void grow() {
        const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
        std::vector<std::uint64_t> storage(capacity + 4);
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        const std::size_t offset = ((8 + 32 - address % 32) % 32) / 8;
        std::uint64_t* const keys = storage.data() + offset;
        std::copy(keys_, keys_ + size_, keys);
        key_storage_ = std::move(storage);
        keys_ = keys;
        cells_.resize(capacity);
        capacity_ = capacity;
    }

    std::vector<std::uint64_t> key_storage_;
    std::uint64_t* keys_ = nullptr;  // slot 0 of the heap inside key_storage_
    std::vector<CellPos> cells_;     // the positions, slot for slot
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<CellPos> path_;
};

}  // namespace hyperpath
