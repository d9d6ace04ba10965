/*
 * Interns strings in an open-addressed hash table, so asking twice for equal text gives the same
 * live cell. A `String` stores its bytes right after the object, joined from up to two parts.
 * `intern_with` probes for a live match and otherwise allocates, while a string's finalizer calls
 * `forget` to leave a tombstone in its slot. The table is rebuilt when used slots near
 * three-quarters and when live strings fall below one-eighth. `SharedBytes` is a separate
 * reference-counted buffer whose bytes sit inline after its header.
 */
#include "anvil/vm/string.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "anvil/util/fatal.hpp"
#include "anvil/util/hash.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::vm {

SharedBytes* SharedBytes::create(std::string_view text) {
    // One allocation holds the header and the text that follows it.
    void* mem = ::operator new(sizeof(SharedBytes) + text.size());
    auto* bytes = new (mem) SharedBytes(text.size());
    if (!text.empty()) std::memcpy(bytes->data_, text.data(), text.size());
    return bytes;
}

void SharedBytes::release() {
    // acq_rel makes every earlier use by other owners visible before the last owner destroys and
    // frees the block.
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~SharedBytes();
        ::operator delete(this);
    }
}

String::String(std::string_view a, std::string_view b, uint64_t hash, const util::HashState& state,
               Interner* interner)
    : hash_(hash), state_(state), interner_(interner), size_(a.size() + b.size()) {
    // The arena allocated `size_` trailing bytes for the text directly after the object.
    char* text = reinterpret_cast<char*>(this + 1);
    if (!a.empty()) std::memcpy(text, a.data(), a.size());
    if (!b.empty()) std::memcpy(text + a.size(), b.data(), b.size());
}

void String::finalize(gc::Arena&) { interner_->forget(this); }

template <class SameText>
size_t Interner::probe(uint64_t hash, size_t size, SameText same_text) const {
    // Capacity is a power of two, so masking the hash gives the start slot and wraps the linear
    // probe.
    size_t mask = table_.size() - 1;
    size_t i = size_t(hash) & mask;
    size_t first_free = SIZE_MAX;
    for (;;) {
        const Slot& slot = table_[i];
        String* s = slot.cell;
        // With no match, the first tombstone passed is reused before the empty slot that ended the
        // chain, e.g. slots 3 (tombstone), 4 (other), 5 (empty) return 3.
        if (s == nullptr) return first_free != SIZE_MAX ? first_free : i;
        if (s == tombstone()) {
            if (first_free == SIZE_MAX) first_free = i;
        } else if (slot.hash == hash && s->size_ == size && same_text(*s)) {
            return i;
        }
        i = (i + 1) & mask;
    }
}

void Interner::rebuild() {
    std::vector<Slot> old = std::move(table_);
    size_t cap = kMinCapacity;
    while (cap < count_ * 2 + 2) cap *= 2;
    table_.assign(cap, Slot{nullptr, 0});
    // Tombstones are not copied, so every used slot again holds a live string.
    used_ = count_;
    size_t mask = cap - 1;
    for (const Slot& slot : old) {
        if (slot.cell == nullptr || slot.cell == tombstone()) continue;
        size_t i = size_t(slot.hash) & mask;
        while (table_[i].cell) i = (i + 1) & mask;
        table_[i] = slot;
    }
}

template <class SameText>
String* Interner::intern_with(gc::Arena& arena, uint64_t hash, const util::HashState& state, std::string_view a,
                              std::string_view b, uint64_t left, uint64_t right, SameText same_text) {
    // `busy_` makes a nested intern during an unfinished one stop the program.
    if (busy_) fatal("already mutably borrowed: BorrowError");
    busy_ = true;
    // Rebuild when one more used slot, tombstones included, would reach three-quarters: a 16-slot
    // table with 11 used gives 12*4 = 48 >= 48.
    if ((used_ + 1) * 4 >= table_.size() * 3) rebuild();
    const size_t size = a.size() + b.size();
    size_t i = probe(hash, size, same_text);
    String* found = table_[i].cell;
    // A match the collector has already doomed is not returned.
    if (found && found != tombstone() && !arena.is_doomed(found)) {
        busy_ = false;
        return found;
    }
    // A doomed cell for the same text is replaced: its finalizer will see a newer cell here.
    String* s = arena.make_with_trailing<String>(size, a, b, hash, state, this);
    s->serial_ = next_serial_++;
    s->left_ = left;
    s->right_ = right;
    // An empty slot adds to both counts, a reused tombstone only to the live count, and
    // overwriting a doomed cell to neither.
    if (found == nullptr) {
        ++used_;
        ++count_;
    } else if (found == tombstone()) {
        ++count_;
    }
    table_[i] = Slot{s, hash};
    busy_ = false;
    return s;
}

namespace {
bool same_bytes(const char* data, std::string_view text) {
    // An empty view matches without its pointer reaching memcmp.
    return text.empty() || std::memcmp(data, text.data(), text.size()) == 0;
}
auto same_as(std::string_view text) {
    return [text](const String& s) { return same_bytes(s.data(), text); };
}
}  // namespace

String* Interner::intern(gc::Arena& arena, std::string_view text) {
    util::HashState state;
    uint64_t hash = util::hash_bytes(text, state);
    return intern_with(arena, hash, state, text, {}, 0, 0, same_as(text));
}

template <class SameText>
String* Interner::intern_joined_with(gc::Arena& arena, const String& a, std::string_view b, const String* b_cell,
                                     SameText same_text) {
    util::HashState state;
    uint64_t hash = util::hash_joined(a.view(), a.state_, b, state);
    // Join serials are recorded only when both parts are cells; a view on the right leaves both at
    // 0.
    return intern_with(arena, hash, state, a.view(), b, b_cell ? a.serial_ : 0, b_cell ? b_cell->serial_ : 0,
                       same_text);
}

String* Interner::intern_joined(gc::Arena& arena, const String& a, std::string_view b) {
    const std::string_view left = a.view();
    return intern_joined_with(arena, a, b, nullptr, [left, b](const String& s) {
        return same_bytes(s.data(), left) && same_bytes(s.data() + left.size(), b);
    });
}

String* Interner::intern_joined(gc::Arena& arena, const String& a, const String& b) {
    const std::string_view left = a.view(), right = b.view();
    const uint64_t a_serial = a.serial_, b_serial = b.serial_;
    return intern_joined_with(arena, a, right, &b, [=](String& s) {
        // Fast path: this cell is already recorded as the join of exactly these two cells.
        if (s.left_ == a_serial && s.right_ == b_serial) return true;
        if (!same_bytes(s.data(), left) || !same_bytes(s.data() + left.size(), right)) return false;
        // The next join of these two cells finds this one without comparing.
        s.left_ = a_serial;
        s.right_ = b_serial;
        return true;
    });
}

void Interner::forget(const String* s) {
    if (table_.empty()) return;
    size_t mask = table_.size() - 1;
    // Walks the chain the string was inserted on and matches by address, not by text.
    size_t i = size_t(s->hash_) & mask;
    for (;;) {
        String* e = table_[i].cell;
        if (e == nullptr) return;
        if (e == s) {
            table_[i].cell = tombstone();
            --count_;
            // Shrinks once fewer than one slot in eight is live, e.g. a 64-slot table falling to 7
            // strings, unless it is at minimum capacity.
            if (count_ * 8 < table_.size() && table_.size() > kMinCapacity) rebuild();
            return;
        }
        i = (i + 1) & mask;
    }
}

bool Interner::contains(std::string_view text) const {
    if (table_.empty()) return false;
    size_t i = probe(util::hash_bytes(text), text.size(), same_as(text));
    // With no match `probe` returns an empty or tombstone slot, so only a live cell there means
    // present.
    return table_[i].cell && table_[i].cell != tombstone();
}

String* intern_string(Context& cx, std::string_view text) { return cx.interner().intern(cx.arena(), text); }

Value intern_value(Context& cx, std::string_view text) { return Value::string(intern_string(cx, text)); }

String* intern_joined(Context& cx, const String& a, std::string_view b) {
    return cx.interner().intern_joined(cx.arena(), a, b);
}

String* intern_joined(Context& cx, const String& a, const String& b) {
    return cx.interner().intern_joined(cx.arena(), a, b);
}

// Goes through the interner, so two values made from equal text share one cell while it lives.
Value Value::new_string(Context& cx, std::string_view text) { return intern_value(cx, text); }

}  // namespace anvil::vm
