#pragma once
// The growable arrays of a script thread (frames, registers, value stack, boundaries, `this`
// values, heap slots): base, top and limit pointers, with the vector operations native code uses.
// The dispatch loop works on the pointers directly; growth is out of line, so the common push is
// one comparison and one store. Elements are trivially copyable: growth moves bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace anvil::vm {

template <class T>
class StackVec {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr size_t kMaxEntries = UINT32_MAX;

    StackVec() = default;
    StackVec(const StackVec&) = delete;
    StackVec& operator=(const StackVec&) = delete;
    ~StackVec() { std::free(base); }

    size_t size() const { return size_t(top - base); }
    size_t capacity() const { return size_t(limit - base); }
    bool empty() const { return top == base; }
    T* data() { return base; }
    const T* data() const { return base; }
    T* begin() { return base; }
    T* end() { return top; }
    const T* begin() const { return base; }
    const T* end() const { return top; }
    T& operator[](size_t i) { return base[i]; }
    const T& operator[](size_t i) const { return base[i]; }
    T& front() { return *base; }
    const T& front() const { return *base; }
    T& back() { return top[-1]; }
    const T& back() const { return top[-1]; }

    void push_back(const T& v) {
        if (top == limit) [[unlikely]] {
            T copy = v;  // `v` may lie in the storage that growth moves
            grow(size() + 1);
            put(*top++, copy);
            return;
        }
        put(*top++, v);
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (top == limit) [[unlikely]] grow(size() + 1);
        T* p = new (top) T(std::forward<Args>(args)...);
        ++top;
        return *p;
    }
    void pop_back() { --top; }
    void clear() { top = base; }
    void reserve(size_t n) {
        if (n > capacity()) grow(n);
    }
    // Shrinks, or grows with default-made entries.
    void resize(size_t n) {
        if (n <= size()) {
            top = base + n;
            return;
        }
        if (n > capacity()) grow(n);
        for (T* p = top; p != base + n; ++p) new (p) T();
        top = base + n;
    }
    // Makes room for `n` more entries, default-made, and returns the first of them.
    T* extend(size_t n) {
        if (size_t(limit - top) < n) [[unlikely]] grow(size() + n);
        T* first = top;
        for (size_t i = 0; i < n; ++i) new (top + i) T();
        top += n;
        return first;
    }
    T* erase(T* first, T* last) {
        if (first == last) return first;  // also keeps a null buffer away from memmove
        std::memmove(static_cast<void*>(first), last, size_t(top - last) * sizeof(T));
        top -= last - first;
        return first;
    }
    T* erase(T* pos) { return erase(pos, pos + 1); }
    template <class It>
    T* insert(T* pos, It first, It last) {
        const size_t at = size_t(pos - base);
        const size_t n = size_t(last - first);
        if (n == 0) return pos;  // also keeps a null buffer away from memmove
        if (size_t(limit - top) < n) grow(size() + n);
        pos = base + at;
        std::memmove(static_cast<void*>(pos + n), pos, size_t(top - pos) * sizeof(T));
        for (size_t i = 0; i < n; ++i) new (pos + i) T(first[i]);
        top += n;
        return pos;
    }
    template <class It>
    void assign(It first, It last) {
        clear();
        insert(top, first, last);
    }
    void assign(size_t n, const T& v) {
        clear();
        reserve(n);
        for (size_t i = 0; i < n; ++i) new (top++) T(v);
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    StackVec& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }

    // Reallocates to hold at least `n` entries (amortised doubling). An array never holds more than
    // `kMaxEntries` entries, so frames keep positions in 32 bits; beyond, growth fails like
    // exhausted memory.
    [[gnu::noinline]] void grow(size_t n) {
        if (n > kMaxEntries) throw std::bad_alloc();
        size_t cap = capacity() ? capacity() * 2 : 16;
        if (cap < n) cap = n;
        if (cap > kMaxEntries) cap = kMaxEntries;
        const size_t len = size();
        void* p = std::realloc(static_cast<void*>(base), cap * sizeof(T));
        if (!p) throw std::bad_alloc();
        base = static_cast<T*>(p);
        top = base + len;
        limit = base + cap;
    }

    T* base = nullptr;
    T* top = nullptr;
    T* limit = nullptr;

private:
    // Entries with a `copy_value` of their own (script values) are copied with it.
    [[gnu::always_inline]] static void put(T& to, const T& from) {
        if constexpr (requires(T& a, const T& b) { copy_value(a, b); }) copy_value(to, from);
        else to = from;
    }
};

}  // namespace anvil::vm
