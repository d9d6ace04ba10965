/*
 * Backs the `ds_map` builtins and the map[key] index access, over `ValueTable`. The table keeps
 * its entries in a dense vector, and an index vector whose size is a power of two holds each
 * entry's position, found by linear probing. Keys pass through `normalize_map_key` before every
 * lookup, insert and removal, so 2.0 and 2 name the same entry. The load stays at or below one
 * half, so probing always reaches an empty slot. `set` reports whether memory changed so that
 * callers know when to call `account`.
 */
#include "anvil/stdlib/ds_map.hpp"

#include <atomic>
#include <bit>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/id_methods.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/operators.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;

std::atomic<uint64_t> g_next_map_id{0};

// A fixed, unseeded hash of a normalized key's kind and payload.
uint64_t hash_key(const Value& key) {
    // Undefined hashes with payload 0, and heap values hash by cell address, so they match by
    // identity only.
    uint64_t bits = 0;
    switch (key.tag()) {
        case vm::Tag::Undefined: break;
        case vm::Tag::Boolean: bits = key.as_boolean(); break;
        case vm::Tag::Integer: bits = uint64_t(key.as_integer()); break;
        case vm::Tag::Float: bits = std::bit_cast<uint64_t>(key.as_float()); break;
        default: bits = uint64_t(reinterpret_cast<uintptr_t>(key.cell())); break;
    }
    // The tag goes into the top byte, so equal payloads of different kinds hash apart.
    uint64_t h = (bits ^ (uint64_t(key.tag()) << 56)) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}

// Same kind and same payload; floats by bit pattern, heap values by cell.
bool same_key(const Value& a, const Value& b) {
    if (a.tag() != b.tag()) return false;
    // Bit-pattern comparison lets a NaN key find itself, which == on doubles would not.
    if (a.is_float()) return std::bit_cast<uint64_t>(a.as_float()) == std::bit_cast<uint64_t>(b.as_float());
    return a.is_undefined() || a.identical(b);
}

vm::RuntimeError one_index_error() { return vm::RuntimeError(vm::MessageError{"expected 1 index for ds_map"}); }

class DsMapMethods final : public IdMethods<DsMap> {
public:
    Result<Value, vm::RuntimeError> get_index(vm::Context&, vm::UserData& ud, std::span<const Value> indexes) override {
        if (indexes.size() != 1) return unexpected(one_index_error());
        const DsMap* map = ud.payload_if<DsMap>();
        SharedBorrow borrow(map->borrow);
        // Normalizing here matches how `set` stored the key, so a lookup with 2.0 finds the entry
        // stored under 2.
        const Value* found = map->table.find(normalize_map_key(indexes[0]));
        return found ? *found : Value();
    }
    Result<void, vm::RuntimeError> set_index(vm::Context& cx, vm::UserData& ud, std::span<const Value> indexes,
                                             const Value& value) override {
        if (indexes.size() != 1) return unexpected(one_index_error());
        DsMap* map = ud.payload_if<DsMap>();
        cx.arena().write_barrier(&ud);
        ExclusiveBorrow borrow(map->borrow);
        // `account` runs only when `set` reports a reallocation; replacing an existing value costs
        // nothing.
        if (map->table.set(normalize_map_key(indexes[0]), value)) map->account(cx.arena());
        return {};
    }
};

// The map argument, with the messages these two builtins give (`expected` names the non-userdata
// case; another user data type is "a different user data").
Result<DsMap*, vm::TypeError> map_arg(const Value& v, std::string_view expected) {
    // Each builtin passes its own wording for the non-userdata case.
    if (!v.is_user_data()) return unexpected(type_error(expected, v));
    DsMap* map = v.as_user_data()->payload_if<DsMap>();
    if (!map) return unexpected(vm::TypeError{"DsMap", "a different user data"});
    return map;
}

Outcome builtin_ds_map_create(vm::Context& cx, Execution& ex) {
    ex.clear();
    DsMap map(g_next_map_id.fetch_add(1, std::memory_order_seq_cst));
    ex.push(Value::user_data(vm::UserData::create(cx, std::move(map), vm::methods_singleton<DsMapMethods>(cx))));
    return {};
}

Outcome builtin_ds_map_keys_to_array(vm::Context& cx, Execution& ex) {
    auto [map_value] = take_args<1>(ex);
    DsMap* map = ANVIL_TRY(map_arg(map_value, "UserData"));
    std::vector<Value> keys;
    {
        SharedBorrow borrow(map->borrow);
        keys.reserve(map->table.size());
        // Keys come out in entry order: insertion order, except that each removal moves the last
        // entry into the freed place.
        for (const ValueTable::Entry& e : map->table.entries()) keys.push_back(e.key);
    }
    // The array is built after the borrow has ended.
    ex.push(Value::array(vm::Array::from_values(cx, std::move(keys))));
    return {};
}

Outcome builtin_ds_map_delete(vm::Context&, Execution& ex) {
    auto [map_value, key] = take_args<2>(ex);
    DsMap* map = ANVIL_TRY(map_arg(map_value, "user data"));
    std::optional<Value> removed;
    {
        ExclusiveBorrow borrow(map->borrow);
        removed = map->table.remove(normalize_map_key(key));
    }
    // When the key is absent, nothing is pushed.
    if (removed) ex.push(*removed);
    return {};
}

constexpr BuiltinEntry kDsMapBuiltins[] = {
    {"ds_map_create", builtin_ds_map_create},
    {"ds_map_keys_to_array", builtin_ds_map_keys_to_array},
    {"ds_map_delete", builtin_ds_map_delete},
};

}  // namespace

// Floats with an exact integer value become integers, e.g. 3.0 becomes 3, while 3.5 stays a float;
// the round-trip comparison rejects any float that the conversion cannot reproduce.
Value normalize_map_key(const Value& key) {
    if (!key.is_float()) return key;
    const double f = key.as_float();
    const int64_t i = vm::float_to_integer(f);
    return static_cast<double>(i) == f ? Value::integer(i) : key;
}

const Value* ValueTable::find(const Value& key) const {
    // An empty index means nothing has ever been inserted, and `slot_of` must not run on it.
    if (index_.empty()) return nullptr;
    uint32_t at = index_[slot_of(key)];
    return at == kEmpty ? nullptr : &entries_[at].value;
}

bool ValueTable::set(const Value& key, const Value& value) {
    // The capacity is captured so that a reallocation caused by `push_back` can be reported.
    const size_t capacity = entries_.capacity();
    // Grows once the table would be more than half full, e.g. with 4 entries in 8 slots, (4 + 1) *
    // 2 = 10 > 8 grows it to 16. This happens even when the key already exists.
    const bool grown = (entries_.size() + 1) * 2 > index_.size();
    if (grown) grow();
    size_t slot = slot_of(key);
    // An existing key keeps its entry, and only the value is replaced.
    if (index_[slot] != kEmpty) {
        entries_[index_[slot]].value = value;
        return grown;
    }
    index_[slot] = uint32_t(entries_.size());
    entries_.push_back({key, value});
    return grown || entries_.capacity() != capacity;
}

std::optional<Value> ValueTable::remove(const Value& key) {
    if (index_.empty()) return std::nullopt;
    const size_t mask = index_.size() - 1;
    size_t slot = slot_of(key);
    const uint32_t at = index_[slot];
    if (at == kEmpty) return std::nullopt;
    Value removed = entries_[at].value;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; index_[next] != kEmpty; next = (next + 1) & mask) {
        size_t home = size_t(hash_key(entries_[index_[next]].key)) & mask;
        // Move the entry back when its home does not lie cyclically in (hole, next].
        bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = kEmpty;
    // The last entry fills the gap in the dense list.
    const uint32_t last = uint32_t(entries_.size() - 1);
    if (at != last) {
        entries_[at] = entries_[last];
        // The moved entry's key still leads to the slot that held `last`, so probing by that key
        // finds the slot to repoint.
        index_[slot_of(entries_[at].key)] = at;
    }
    entries_.pop_back();
    return removed;
}

// Returns either the slot holding `key` or the empty slot where it would go. Probing ends only
// because the load factor keeps at least one slot empty.
size_t ValueTable::slot_of(const Value& key) const {
    const size_t mask = index_.size() - 1;
    size_t slot = size_t(hash_key(key)) & mask;
    while (index_[slot] != kEmpty && !same_key(entries_[index_[slot]].key, key)) slot = (slot + 1) & mask;
    return slot;
}

void ValueTable::grow() {
    // Sizes start at 8 and double. Positions are reinserted from the dense list without comparing
    // keys, since stored keys are already distinct.
    index_.assign(index_.empty() ? 8 : index_.size() * 2, kEmpty);
    const size_t mask = index_.size() - 1;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        size_t slot = size_t(hash_key(entries_[i].key)) & mask;
        while (index_[slot] != kEmpty) slot = (slot + 1) & mask;
        index_[slot] = i;
    }
}

// Both keys and values are traced, since either may be a heap value.
void ValueTable::trace(gc::Tracer& t) const {
    for (const Entry& e : entries_) {
        e.key.trace(t);
        e.value.trace(t);
    }
}

std::span<const BuiltinEntry> ds_map_builtins() { return kDsMapBuiltins; }

}  // namespace anvil::stdlib
