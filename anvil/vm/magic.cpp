/*
 * Implements `MagicSet`, a name-indexed list of magic values kept in four parallel pieces: the
 * values, their names, a map from name to position, and one slot per position that `put` fills
 * from the value. Every value stored goes through `put`, so a slot matches its value; `insert` and
 * `replace` call the arena's write barrier before changing the set.
 */
#include "anvil/vm/magic.hpp"

#include <string>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

MagicConstant* MagicConstant::create(Context& cx, const Value& v) { return cx.arena().make<MagicConstant>(v); }

MagicSet* MagicSet::create(Context& cx) { return cx.arena().make<MagicSet>(); }

MagicSet* MagicSet::copy_of(Context& cx, const MagicSet& other) {
    MagicSet* s = create(cx);
    // put appends each value in order and rebuilds its slot; names and index are then copied
    // whole.
    for (uint32_t i = 0; i < other.magics_.size(); ++i) s->put(i, other.magics_[i]);
    s->names_ = other.names_;
    s->index_ = other.index_;
    return s;
}

MagicSet::Inserted MagicSet::insert(Context& cx, String* name, Magic* magic) {
    cx.arena().write_barrier(this);
    auto it = index_.find(name);
    // A name already present keeps its position and gets the new value; the result reports it as
    // not inserted.
    if (it != index_.end()) {
        put(it->second, magic);
        return {it->second, false};
    }
    if (magics_.size() >= UINT32_MAX) fatal("too many magic values");
    uint32_t position = uint32_t(magics_.size());
    put(position, magic);
    names_.push_back(name);
    index_.emplace(name, position);
    return {position, true};
}

Result<uint32_t, DuplicateMagicName> MagicSet::add_constant(Context& cx, String* name, const Value& value) {
    // Unlike insert, a name already present is refused rather than replaced.
    if (find(name)) return unexpected(DuplicateMagicName{std::string(name->view())});
    return insert(cx, name, MagicConstant::create(cx, value)).position;
}

std::optional<uint32_t> MagicSet::find(const String* name) const {
    auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

Result<void, BadMagicIndex> MagicSet::replace(Context& cx, uint32_t position, Magic* magic) {
    if (position >= magics_.size()) return unexpected(BadMagicIndex{position});
    cx.arena().write_barrier(this);
    put(position, magic);
    return {};
}

void MagicSet::put(uint32_t position, Magic* magic) {
    // A position equal to the size appends; slots_ can be longer than magics_ after a truncate, so
    // it grows only when the position is exactly at its end.
    if (position == magics_.size()) magics_.push_back(magic);
    else magics_[position] = magic;
    if (position == slots_.size()) slots_.emplace_back();
    slots_[position] = MagicSlot{magic->constant(), magic};
}

void MagicSet::truncate(size_t size) {
    // Names past `size` leave the index first; slots_ keeps its length, and its entries past
    // `size` are only reset to empty.
    for (size_t i = size; i < names_.size(); ++i) index_.erase(names_[i]);
    if (size < magics_.size()) {
        magics_.resize(size);
        names_.resize(size);
        for (size_t i = size; i < slots_.size(); ++i) slots_[i] = MagicSlot{};
    }
}

void MagicSet::bad_position(uint32_t position) {
    std::string debug;
    BadMagicIndex{position}.debug(debug);
    fatal("magic idx is not valid: " + debug);
}

String* MagicSet::name_at(uint32_t position) const {
    at(position);
    return names_[position];
}

void MagicSet::trace(gc::Tracer& t) const {
    for (Magic* m : magics_) t.mark(m);
    for (String* n : names_) t.mark(n);
}

}  // namespace anvil::vm
