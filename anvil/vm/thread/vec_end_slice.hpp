#pragma once
// The part of a vector above a bottom position: a callback's arguments and results on the value
// stack. A bottom beyond the vector's length is a broken invariant of the caller.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "anvil/vm/thread/stack_vec.hpp"

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

[[noreturn, gnu::noinline, gnu::cold]] inline void slice_bottom_fault(size_t bottom, size_t len) {
    fatal("slice bottom " + std::to_string(bottom) + " is greater than vec len " + std::to_string(len));
}

inline void check_slice_bottom(size_t bottom, size_t len) {
    if (bottom > len) [[unlikely]]
        slice_bottom_fault(bottom, len);
}

template <class T>
class VecEndSlice {
public:
    VecEndSlice(StackVec<T>& v, size_t bottom) : v_(v), bottom_(bottom) { check_slice_bottom(bottom, v.size()); }

    size_t bottom() const { return bottom_; }
    size_t size() const { return v_.size() - bottom_; }
    bool empty() const { return v_.size() == bottom_; }
    T& operator[](size_t i) const { return v_[bottom_ + i]; }
    // Entry i, or a default T when there are not that many.
    T get(size_t i) const { return i < size() ? v_[bottom_ + i] : T(); }
    // Everything above the bottom; invalidated by any change of the vector.
    std::span<T> top() const { return {v_.data() + bottom_, size()}; }
    void push(const T& value) const { v_.push_back(value); }
    // Keeps the first `n` entries above the bottom.
    void truncate(size_t n) const {
        if (size() > n) v_.resize(bottom_ + n);
    }
    void clear() const { v_.resize(bottom_); }

private:
    StackVec<T>& v_;
    size_t bottom_;
};

}  // namespace anvil::vm
