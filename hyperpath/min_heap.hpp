#pragma once
// The binary min-heap both searches use, in a growable array (the children of slot i are 2i+1 and
// 2i+2), ordered by one key member. Entries of equal key are ordered by these moves alone, so the
// moves are part of every search's result: push sifts up while strictly below the parent; pop moves
// the last entry into the root, sifts that hole to the bottom along the smaller child (the right
// one on equal keys), then sifts it up while strictly below the parent.

#include <cstddef>
#include <vector>

namespace hyperpath {

template <class T, auto KeyMember>
class MinHeap {
public:
    void clear() { data_.clear(); }
    bool empty() const { return data_.empty(); }
    std::size_t size() const { return data_.size(); }
    std::size_t capacity() const { return data_.capacity(); }

    void push(const T& entry) {
        data_.push_back(entry);
        place_from(data_.size() - 1, entry);
    }

    // Takes the smallest entry into `out`; false when the heap is empty.
    bool pop(T& out) {
        if (data_.empty()) return false;
        out = data_.front();
        const T last = data_.back();
        data_.pop_back();
        const std::size_t end = data_.size();
        if (end == 0) return true;
        std::size_t pos = 0;
        std::size_t child = 1;
        while (end >= 2 && child <= end - 2) {
            // The right child unless the left one is strictly smaller; branch-free, as the choice is
            // close to random.
            child += static_cast<std::size_t>(data_[child + 1].*KeyMember <= data_[child].*KeyMember);
            data_[pos] = data_[child];
            pos = child;
            child = 2 * pos + 1;
        }
        if (child == end - 1) {
            data_[pos] = data_[child];
            pos = child;
        }
        place_from(pos, last);
        return true;
    }

private:
    // Moves `entry` up from the hole at `pos` while its key is strictly below its parent's.
    void place_from(std::size_t pos, const T& entry) {
        while (pos > 0) {
            const std::size_t parent = (pos - 1) / 2;
            if (!(entry.*KeyMember < data_[parent].*KeyMember)) break;
            data_[pos] = data_[parent];
            pos = parent;
        }
        data_[pos] = entry;
    }

    std::vector<T> data_;
};

}  // namespace hyperpath
