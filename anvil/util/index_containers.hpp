/*
 * Keeps optional values in a vector indexed directly by the key, growing it to the highest index
 * inserted and counting present entries separately, so size is the number of values rather than
 * the vector's length.
 */
#pragma once
// Dense maps keyed by plain indexes.

#include <cstddef>
#include <optional>
#include <vector>

#include "anvil/util/fatal.hpp"

namespace anvil::util {

template <class V>
class IndexMap {
public:
    // Grows the vector so the index fits, then swaps in the new value; the count rises only when
    // the slot was empty, so replacing leaves size unchanged. Inserting at 1000 into an empty map
    // makes 1001 slots with size 1.
    std::optional<V> insert(size_t index, V value) {
        if (index >= slots_.size()) slots_.resize(index + 1);
        std::optional<V> previous = std::move(slots_[index]);
        if (!previous) ++count_;
        slots_[index] = std::move(value);
        return previous;
    }
    bool contains(size_t index) const { return index < slots_.size() && slots_[index].has_value(); }
    V* get(size_t index) { return contains(index) ? &*slots_[index] : nullptr; }
    const V* get(size_t index) const { return contains(index) ? &*slots_[index] : nullptr; }
    V& operator[](size_t index) {
        if (!contains(index)) fatal("no such index in `IndexMap`");
        return *slots_[index];
    }
    const V& operator[](size_t index) const {
        if (!contains(index)) fatal("no such index in `IndexMap`");
        return *slots_[index];
    }
    std::optional<V> remove(size_t index) {
        if (!contains(index)) return std::nullopt;
        std::optional<V> out = std::move(slots_[index]);
        slots_[index].reset();
        --count_;
        return out;
    }
    V& get_or_insert_default(size_t index) {
        if (!contains(index)) insert(index, V{});
        return *slots_[index];
    }
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // One past the highest index ever inserted; remove does not shrink it, only clear does.
    size_t capacity_index() const { return slots_.size(); }

    template <class F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]) f(i, *slots_[i]);
    }

private:
    std::vector<std::optional<V>> slots_;
    size_t count_ = 0;
};

}  // namespace anvil::util
