/*
 * Stores elements as raw bytes: up to N in an inline buffer, beyond that in one block from
 * std::allocator, with a null heap_ meaning the inline buffer is in use. Copies memcpy the
 * elements; a move takes over the other's heap block, or copies its inline bytes. Capacity doubles
 * as it fills, and counts are 32-bit, so asking for more than UINT32_MAX elements ends the program
 * through fatal.
 */
#pragma once
// A vector of trivially copyable values that keeps its first N elements inline and moves to the
// heap only beyond them. For short lists that are copied often (a shader's uniform assignments):
// a copy of a list that fits inline allocates nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

#include "anvil/util/fatal.hpp"

namespace anvil::util {

template <class T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "SmallVector copies its elements as bytes");
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    // Cannot allocate: take either adopts the pointer or copies at most N elements into this
    // object's own inline buffer.
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            // release returns this to inline storage of capacity N, so the old block is freed and
            // take's inline copy fits without growing.
            release();
            take(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    bool is_inline() const { return heap_ == nullptr; }

    T* data() { return heap_ ? heap_ : inline_data(); }
    const T* data() const { return heap_ ? heap_ : inline_data(); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void push_back(const T& value) {
        // Example with N = 4: the fifth push calls grow(8), which copies the four inline elements
        // to the heap; the ninth calls grow(16).
        if (size_ == capacity_) grow(capacity_ * 2);
        std::construct_at(data() + size_, value);
        ++size_;
    }
    void pop_back() { --size_; }
    // Keeps the storage.
    void clear() { size_ = 0; }
    // Removes element i by moving the last element into its place; the order of the others is
    // kept, the moved one changes position.
    void swap_remove(std::size_t i) {
        T* d = data();
        // When i is the last element only the size drops; for i = 1 in [a, b, c], c is copied over
        // b, giving [a, c].
        if (i + 1 != size_) std::memcpy(static_cast<void*>(d + i), d + size_ - 1, sizeof(T));
        --size_;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // std::launder lets the byte buffer be read through T* after construct_at or memcpy placed
    // objects in it.
    T* inline_data() { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inline_data() const { return std::launder(reinterpret_cast<const T*>(inline_)); }

    void assign(const T* values, std::size_t count) {
        if (count > capacity_) {
            // release also sets size_ to zero, so grow copies none of the old elements about to be
            // overwritten; a count within capacity reuses the current storage.
            release();
            grow(count);
        }
        if (count != 0) std::memcpy(static_cast<void*>(data()), values, count * sizeof(T));
        // The cast keeps every bit: count is at most capacity_, a 32-bit value that grow checked.
        size_ = static_cast<std::uint32_t>(count);
    }

    void grow(std::size_t wanted) {
        if (wanted > UINT32_MAX) fatal("SmallVector: more elements than a 32-bit count holds");
        T* fresh = std::allocator<T>().allocate(wanted);
        if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data(), size_ * sizeof(T));
        // The old block is freed with the capacity it was allocated with, as std::allocator
        // requires.
        if (heap_) std::allocator<T>().deallocate(heap_, capacity_);
        heap_ = fresh;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }

    void release() {
        if (heap_) std::allocator<T>().deallocate(heap_, capacity_);
        heap_ = nullptr;
        capacity_ = N;
        size_ = 0;
    }

    void take(SmallVector& other) {
        if (other.heap_) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.heap_ = nullptr;
            // The source is left inline and empty, ready for reuse.
            other.capacity_ = N;
            other.size_ = 0;
        } else {
            assign(other.inline_data(), other.size_);
            // Inline bytes cannot be handed over, so they are copied; the source keeps capacity N.
            other.size_ = 0;
        }
    }

    T* heap_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    // Uninitialised room for N elements; while heap_ is null only the first size_ of them hold
    // values.
    alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace anvil::util
