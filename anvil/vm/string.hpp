#pragma once
// Interned, immutable script strings. The heap holds at most one live `String` cell per text, so
// string equality, field keys and global names all work by cell identity.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/hash.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class Interner;

// Immutable bytes behind a thread-safe count, so copies of a string can leave the heap (error
// reports) and outlive it.
class SharedBytes {
public:
    static SharedBytes* create(std::string_view text);
    void retain() { strong_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    std::string_view view() const { return {data_, size_}; }
    uint64_t strong_count() const { return strong_.load(std::memory_order_relaxed); }

private:
    SharedBytes(size_t size) : strong_(1), size_(size) {}
    std::atomic<uint64_t> strong_;
    size_t size_;
    char data_[];
};

// An owning, counted reference to SharedBytes.
class BytesRef {
public:
    BytesRef() = default;
    explicit BytesRef(std::string_view text) : p_(SharedBytes::create(text)) {}
    // Takes over a fresh buffer's count.
    static BytesRef adopt(SharedBytes* bytes) {
        BytesRef r;
        r.p_ = bytes;
        return r;
    }
    BytesRef(const BytesRef& o) : p_(o.p_) { if (p_) p_->retain(); }
    BytesRef(BytesRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    BytesRef& operator=(BytesRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~BytesRef() { if (p_) p_->release(); }

    std::string_view view() const { return p_ ? p_->view() : std::string_view(); }
    const SharedBytes* get() const { return p_; }

private:
    SharedBytes* p_ = nullptr;
};

class String final : public gc::Cell {
public:
    std::string_view view() const { return {data(), size_}; }
    size_t size() const { return size_; }
    // The text lies right behind the cell, in the same allocation.
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    uint64_t hash() const { return hash_; }

    // Drops the string's entry from the interner that made it.
    void finalize(gc::Arena& arena) override;

    static void* operator new(size_t size, gc::TrailingBytes text) { return ::operator new(size + text.size); }
    static void operator delete(void* p, gc::TrailingBytes) { ::operator delete(p); }
    static void operator delete(void* p) { ::operator delete(p); }

private:
    friend class Interner;
    friend class gc::Arena;
    // The text of `a` followed by `b`, copied behind the cell (room for both was allocated).
    String(std::string_view a, std::string_view b, uint64_t hash, const util::HashState& state, Interner* interner);

    // What a probe reads first, together.
    size_t size_;
    // The serials of the two cells this one was first joined from (0: not made by a join of two
    // cells). Serials are never reused and texts never change, so a join of those same two cells
    // has this text without comparing a byte.
    uint64_t left_ = 0;
    uint64_t right_ = 0;
    uint64_t serial_ = 0;
    uint64_t hash_;
    util::HashState state_;  // after the text's leading blocks: a join with this text goes on from it
    Interner* interner_;  // outlives every cell it made: it belongs to the heap's root
};

// One entry per text, referring to its cell weakly: a string nothing else holds is collected, and
// its entry goes with it. The table follows the live strings: every rebuild is sized from the live
// count, so a table full of removed entries is rebuilt at its size or smaller, and one that has
// become sparse shrinks.
class Interner {
public:
    Interner() = default;
    Interner(const Interner&) = delete;
    Interner& operator=(const Interner&) = delete;

    String* intern(gc::Arena& arena, std::string_view text);
    // The string of `a` followed by `b`: hashed on from `a`'s leading blocks, looked up in place,
    // the two copied into a new cell only when no cell holds that text yet.
    String* intern_joined(gc::Arena& arena, const String& a, std::string_view b);
    // The same for two cells; a cell first made from these same two is found without reading
    // its text.
    String* intern_joined(gc::Arena& arena, const String& a, const String& b);
    // Drops the entry of a string being freed, unless a newer cell took its place.
    void forget(const String* s);

    size_t size() const { return count_; }
    // Slots of the table, used or not.
    size_t capacity() const { return table_.size(); }
    // True when an entry for the text exists (live or not yet forgotten).
    bool contains(std::string_view text) const;

private:
    static constexpr size_t kMinCapacity = 256;

    // A slot keeps its cell's hash, so a probe reads cells only when the hashes agree.
    struct Slot {
        String* cell;
        uint64_t hash;
    };

    // The slot of the entry whose text has `size` bytes and whose cell satisfies `same_text`,
    // else the slot a new entry takes.
    template <class SameText>
    size_t probe(uint64_t hash, size_t size, SameText same_text) const;
    template <class SameText>
    String* intern_joined_with(gc::Arena& arena, const String& a, std::string_view b, const String* b_cell,
                               SameText same_text);
    // The cell of `a` followed by `b`, made when none holds that text yet (a new cell records
    // `left` and `right`, the serials of the cells it is joined from).
    template <class SameText>
    String* intern_with(gc::Arena& arena, uint64_t hash, const util::HashState& state, std::string_view a,
                        std::string_view b, uint64_t left, uint64_t right, SameText same_text);
    // Rebuilds the table for the live entries, at the smallest power of two that keeps it at
    // most half full.
    void rebuild();

    static String* tombstone() { return reinterpret_cast<String*>(uintptr_t(1)); }

    std::vector<Slot> table_;  // open addressing; cell null empty, tombstone removed
    uint64_t next_serial_ = 1;
    size_t count_ = 0;
    size_t used_ = 0;  // entries plus tombstones
    bool busy_ = false;
};

String* intern_string(Context& cx, std::string_view text);
// The string of `a` followed by `b`, built once, in the new cell.
String* intern_joined(Context& cx, const String& a, std::string_view b);
String* intern_joined(Context& cx, const String& a, const String& b);
Value intern_value(Context& cx, std::string_view text);

}  // namespace anvil::vm
