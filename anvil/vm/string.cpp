#include "anvil/vm/string.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "anvil/util/fatal.hpp"
#include "anvil/util/hash.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::vm {

SharedBytes* SharedBytes::create(std::string_view text) {
    void* mem = ::operator new(sizeof(SharedBytes) + text.size());
    auto* bytes = new (mem) SharedBytes(text.size());
    if (!text.empty()) std::memcpy(bytes->data_, text.data(), text.size());
    return bytes;
}

SharedBytes* SharedBytes::create_joined(std::string_view a, std::string_view b) {
    void* mem = ::operator new(sizeof(SharedBytes) + a.size() + b.size());
    auto* bytes = new (mem) SharedBytes(a.size() + b.size());
    if (!a.empty()) std::memcpy(bytes->data_, a.data(), a.size());
    if (!b.empty()) std::memcpy(bytes->data_ + a.size(), b.data(), b.size());
    return bytes;
}

void SharedBytes::release() {
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~SharedBytes();
        ::operator delete(this);
    }
}

void String::finalize(gc::Arena& arena) {
    arena.remove_external(size());
    interner_->forget(this);
}

size_t Interner::probe(std::string_view text, uint64_t hash) const {
    size_t mask = table_.size() - 1;
    size_t i = size_t(hash) & mask;
    size_t first_free = SIZE_MAX;
    for (;;) {
        String* s = table_[i];
        if (s == nullptr) return first_free != SIZE_MAX ? first_free : i;
        if (s == tombstone()) {
            if (first_free == SIZE_MAX) first_free = i;
        } else if (s->hash_ == hash && s->size() == text.size() &&
                   std::memcmp(s->data(), text.data(), text.size()) == 0) {
            return i;
        }
        i = (i + 1) & mask;
    }
}

void Interner::rebuild() {
    std::vector<String*> old = std::move(table_);
    size_t cap = kMinCapacity;
    while (cap < count_ * 2 + 2) cap *= 2;
    table_.assign(cap, nullptr);
    used_ = count_;
    size_t mask = cap - 1;
    for (String* s : old) {
        if (s == nullptr || s == tombstone()) continue;
        size_t i = size_t(s->hash_) & mask;
        while (table_[i]) i = (i + 1) & mask;
        table_[i] = s;
    }
}

template <class MakeBytes>
String* Interner::intern_with(gc::Arena& arena, std::string_view text, MakeBytes make_bytes) {
    if (busy_) fatal("already mutably borrowed: BorrowError");
    busy_ = true;
    if ((used_ + 1) * 4 >= table_.size() * 3) rebuild();
    uint64_t hash = util::hash_bytes(text);
    size_t i = probe(text, hash);
    String* found = table_[i];
    if (found && found != tombstone() && !arena.is_doomed(found)) {
        busy_ = false;
        return found;
    }
    // A doomed cell for the same text is replaced: its finalizer will see a newer cell here.
    String* s = arena.make<String>(make_bytes(), hash, this);
    arena.add_external(text.size());  // the text lives outside the cell
    if (found == nullptr) {
        ++used_;
        ++count_;
    } else if (found == tombstone()) {
        ++count_;
    }
    table_[i] = s;
    busy_ = false;
    return s;
}

String* Interner::intern(gc::Arena& arena, std::string_view text) {
    return intern_with(arena, text, [&] { return BytesRef(text); });
}

String* Interner::intern(gc::Arena& arena, BytesRef bytes) {
    const std::string_view text = bytes.view();
    return intern_with(arena, text, [&] { return std::move(bytes); });
}

void Interner::forget(const String* s) {
    if (table_.empty()) return;
    size_t mask = table_.size() - 1;
    size_t i = size_t(s->hash_) & mask;
    for (;;) {
        String* e = table_[i];
        if (e == nullptr) return;
        if (e == s) {
            table_[i] = tombstone();
            --count_;
            if (count_ * 8 < table_.size() && table_.size() > kMinCapacity) rebuild();
            return;
        }
        i = (i + 1) & mask;
    }
}

bool Interner::contains(std::string_view text) const {
    if (table_.empty()) return false;
    size_t i = probe(text, util::hash_bytes(text));
    return table_[i] && table_[i] != tombstone();
}

String* intern_string(Context& cx, std::string_view text) { return cx.interner().intern(cx.arena(), text); }

Value intern_value(Context& cx, std::string_view text) { return Value::string(intern_string(cx, text)); }

String* intern_joined(Context& cx, std::string_view a, std::string_view b) {
    return cx.interner().intern(cx.arena(), BytesRef::adopt(SharedBytes::create_joined(a, b)));
}

Value Value::new_string(Context& cx, std::string_view text) { return intern_value(cx, text); }

}  // namespace anvil::vm
