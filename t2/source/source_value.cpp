/*
 * Holds one parsed source value as one of six kinds in a variant. The variant's index order
 * (String, Integer, Float, Boolean, Array, Table) must match the `std::get` indices the accessors
 * use. Scalars carry their own span, while arrays and tables keep theirs in the container they
 * own. `SourceTable` keeps entries in insertion order: lookups scan until a table holds more than
 * eight entries, then use an open-addressing index. Taking an entry only marks it, so the index
 * stays valid and `take_remaining` yields what no reader took.
 */
#include "t2/source/source_value.hpp"

#include <string>

#include "anvil/util/fatal.hpp"
#include "anvil/util/hash.hpp"

namespace t2 {

namespace {

// Tables up to this many entries are searched by a scan.
constexpr size_t kScanLimit = 8;

// Reading a value as the wrong kind is a broken invariant, so the program stops and names both
// kinds.
[[noreturn]] void wrong_kind(ValueKind asked, ValueKind held) {
    anvil::fatal("source value of kind " + std::string(kind_name(held)) + " read as " +
                 std::string(kind_name(asked)));
}

}  // namespace

std::string_view kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::String: return "String";
        case ValueKind::Integer: return "Integer";
        case ValueKind::Float: return "Float";
        case ValueKind::Boolean: return "Boolean";
        case ValueKind::Array: return "Array";
        case ValueKind::Table: return "Table";
    }
    // Reached only for a value outside the enumerators; it falls back to "String".
    return "String";
}

SourceValue::SourceValue(Payload payload, SourceSpan span) : payload_(std::move(payload)), span_(span) {}
SourceValue::SourceValue(SourceValue&&) noexcept = default;
SourceValue& SourceValue::operator=(SourceValue&&) noexcept = default;
SourceValue::~SourceValue() = default;

SourceValue SourceValue::string(std::string text, SourceSpan span) {
    return SourceValue(Payload(std::in_place_index<0>, std::move(text)), span);
}
SourceValue SourceValue::integer(int64_t value, SourceSpan span) {
    return SourceValue(Payload(std::in_place_index<1>, value), span);
}
SourceValue SourceValue::floating(double value, SourceSpan span) {
    return SourceValue(Payload(std::in_place_index<2>, value), span);
}
SourceValue SourceValue::boolean(bool value, SourceSpan span) {
    return SourceValue(Payload(std::in_place_index<3>, value), span);
}
SourceValue SourceValue::array(std::unique_ptr<SourceArray> array) {
    if (!array) anvil::fatal("source array value made without its array");
    // The span stays empty here because `span()` reads an array's span from the array itself; the
    // same holds for tables below.
    return SourceValue(Payload(std::in_place_index<4>, std::move(array)), {});
}
SourceValue SourceValue::table(std::unique_ptr<SourceTable> table) {
    if (!table) anvil::fatal("source table value made without its table");
    return SourceValue(Payload(std::in_place_index<5>, std::move(table)), {});
}

SourceSpan SourceValue::span() const {
    switch (kind()) {
        case ValueKind::Array: return std::get<4>(payload_)->span;
        case ValueKind::Table: return std::get<5>(payload_)->span();
        default: return span_;
    }
}

const std::string& SourceValue::as_string() const {
    if (kind() != ValueKind::String) wrong_kind(ValueKind::String, kind());
    return std::get<0>(payload_);
}
std::string& SourceValue::as_string() {
    if (kind() != ValueKind::String) wrong_kind(ValueKind::String, kind());
    return std::get<0>(payload_);
}
int64_t SourceValue::as_integer() const {
    if (kind() != ValueKind::Integer) wrong_kind(ValueKind::Integer, kind());
    return std::get<1>(payload_);
}
double SourceValue::as_float() const {
    if (kind() != ValueKind::Float) wrong_kind(ValueKind::Float, kind());
    return std::get<2>(payload_);
}
bool SourceValue::as_boolean() const {
    if (kind() != ValueKind::Boolean) wrong_kind(ValueKind::Boolean, kind());
    return std::get<3>(payload_);
}
const SourceArray& SourceValue::as_array() const {
    if (kind() != ValueKind::Array) wrong_kind(ValueKind::Array, kind());
    return *std::get<4>(payload_);
}
SourceArray& SourceValue::as_array() {
    if (kind() != ValueKind::Array) wrong_kind(ValueKind::Array, kind());
    return *std::get<4>(payload_);
}
const SourceTable& SourceValue::as_table() const {
    if (kind() != ValueKind::Table) wrong_kind(ValueKind::Table, kind());
    return *std::get<5>(payload_);
}
SourceTable& SourceValue::as_table() {
    if (kind() != ValueKind::Table) wrong_kind(ValueKind::Table, kind());
    return *std::get<5>(payload_);
}

// Taken entries are found too; callers check `taken` themselves. In scan mode the first match
// wins, so of two duplicate keys the earlier one is found. In index mode a slot holds the entry
// position plus one, and the probe stops at a 0 slot. The probe always ends because the table is
// kept at most half full.
std::optional<size_t> SourceTable::position_of(std::string_view key) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key.text == key) return i;
        return std::nullopt;
    }
    const size_t mask = index_.size() - 1;
    for (size_t slot = anvil::util::hash_bytes(key) & mask;; slot = (slot + 1) & mask) {
        uint32_t at = index_[slot];
        if (at == 0) return std::nullopt;
        if (entries_[at - 1].key.text == key) return at - 1;
    }
}

void SourceTable::rebuild_index() {
    // The capacity is a power of two, at least 16 and at least twice the entry count, e.g. 9
    // entries need 18 slots and get 32. This keeps `& mask` a valid modulo and the load at half or
    // below.
    size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    index_.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t slot = anvil::util::hash_bytes(entries_[i].key.text) & mask;
        while (index_[slot] != 0) slot = (slot + 1) & mask;
        index_[slot] = static_cast<uint32_t>(i + 1);
    }
}

const SourceValue* SourceTable::find(std::string_view key) const {
    std::optional<size_t> at = position_of(key);
    // An entry that was already taken counts as absent for readers.
    if (!at || entries_[*at].taken) return nullptr;
    return &entries_[*at].value;
}

SourceValue* SourceTable::find(std::string_view key) {
    return const_cast<SourceValue*>(static_cast<const SourceTable*>(this)->find(key));
}

std::optional<SourceEntry> SourceTable::take_entry(std::string_view key) {
    std::optional<size_t> at = position_of(key);
    if (!at || entries_[*at].taken) return std::nullopt;
    SourceEntry& entry = entries_[*at];
    entry.taken = true;
    ++taken_;
    // The key stays behind so that the index keeps finding it.
    return SourceEntry{SourceKey{entry.key.text, entry.key.span}, std::move(entry.value), false};
}

std::optional<SourceValue> SourceTable::take(std::string_view key) {
    std::optional<SourceEntry> entry = take_entry(key);
    if (!entry) return std::nullopt;
    return std::move(entry->value);
}

std::vector<SourceEntry> SourceTable::take_remaining() {
    std::vector<SourceEntry> out;
    out.reserve(remaining());
    for (SourceEntry& entry : entries_) {
        if (entry.taken) continue;
        entry.taken = true;
        out.push_back(SourceEntry{SourceKey{entry.key.text, entry.key.span}, std::move(entry.value), false});
    }
    // Every entry is now marked, so a second call returns an empty list.
    taken_ = entries_.size();
    return out;
}

SourceEntry& SourceTable::insert(SourceKey key, SourceValue value) {
    // Positions are stored as position plus one in `uint32_t` slots, with 0 meaning empty, so the
    // count must stay below that limit.
    if (entries_.size() >= UINT32_MAX - 1) anvil::fatal("source table has too many entries");
    entries_.push_back(SourceEntry{std::move(key), std::move(value), false});
    // The index is first built when the ninth entry arrives. It is rebuilt whenever twice the
    // entry count would exceed the capacity, e.g. the 17th entry in 32 slots gives 34 > 32 and a
    // rebuild to 64. Duplicate keys are not checked; both are stored.
    if (entries_.size() > kScanLimit) {
        if (index_.empty() || entries_.size() * 2 > index_.size()) {
            rebuild_index();
        } else {
            const size_t mask = index_.size() - 1;
            size_t slot = anvil::util::hash_bytes(entries_.back().key.text) & mask;
            while (index_[slot] != 0) slot = (slot + 1) & mask;
            // The new size is the new entry's position plus one.
            index_[slot] = static_cast<uint32_t>(entries_.size());
        }
    }
    // The reference is invalidated by any later insert that grows the vector.
    return entries_.back();
}

}  // namespace t2
