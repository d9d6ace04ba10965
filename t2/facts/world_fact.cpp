/*
 * Compares and prints world facts, moves them to and from JSON, and keeps the FactMap's name
 * index. JSON uses the adjacently tagged form, a "type" name with a "content" value, given as an
 * object or a two-element array; serialize_world_fact writes the object form that
 * deserialize_world_fact reads. FactView comparisons let a Float meet an I64 by converting both to
 * i64. FactMap pairs its entries with an index keyed by a 32-bit hash of the name, whose slots
 * point at entries, so every insert, removal and rebuild updates both together.
 */
#include "t2/facts/world_fact.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/float_text.hpp"
#include "t2/json/json_read.hpp"

namespace t2 {

namespace {

// Indexed by WorldFactKind code. These names are the JSON "type" values and the names
// world_fact_kind_name gives, so the order must follow the enum.
constexpr std::string_view kKindNames[] = {"string", "float", "i64", "undefined"};

std::optional<WorldFactKind> kind_from_name(std::string_view name) {
    for (size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == name) return WorldFactKind(i);
    return std::nullopt;
}

using Read = anvil::Result<WorldFact, JsonShapeError>;



// The type, as a string or as an object whose single key names it with null as its value.
anvil::Result<WorldFactKind, JsonShapeError> read_kind(JsonRef type) {
    std::string_view name = ANVIL_TRY(json_read::read_unit_variant_name(type));
    if (auto kind = kind_from_name(name)) return *kind;
    return json_read::unknown_variant(name, kKindNames);
}

// Undefined takes no content: an absent or null one passes and anything else fails. Every other
// kind needs content of its own JSON type.
Read read_content(WorldFactKind kind, std::optional<JsonRef> content) {
    if (kind == WorldFactKind::Undefined) {
        if (content && !content->is_null()) return json_read::invalid_type(*content, "unit variant");
        return WorldFact::undefined();
    }
    if (!content) return json_read::missing_field("content");
    switch (kind) {
        case WorldFactKind::String:
            if (!content->is(JsonKind::String)) return json_read::invalid_type(*content, "a string");
            return WorldFact::string(std::string(content->string()));
        case WorldFactKind::Float: {
            auto number = ANVIL_TRY(json_read::read_f32(*content));
            return WorldFact::f32(number);
        }
        case WorldFactKind::I64: {
            auto number = ANVIL_TRY(json_read::read_i64(*content));
            return WorldFact::i64(number);
        }
        case WorldFactKind::Undefined: break;
    }
    return WorldFact::undefined();
}

}  // namespace

bool same_world_fact(const WorldFact& a, const WorldFact& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case WorldFactKind::String: return *a.if_string() == *b.if_string();
        // Floats compare by their bits, so a NaN equals the same NaN and 0.0 differs from -0.0,
        // unlike facts_equal, which uses ==.
        case WorldFactKind::Float: return std::memcmp(a.if_f32(), b.if_f32(), sizeof(float)) == 0;
        case WorldFactKind::I64: return *a.if_i64() == *b.if_i64();
        case WorldFactKind::Undefined: return true;
    }
    return false;
}

std::string_view world_fact_kind_name(WorldFactKind kind) { return kKindNames[size_t(kind)]; }

void world_fact_plain(std::string& out, const WorldFact& fact) {
    switch (fact.kind()) {
        case WorldFactKind::String: out += *fact.if_string(); return;
        case WorldFactKind::Float: anvil::vm::format_f32_display(out, *fact.if_f32()); return;
        case WorldFactKind::I64: json_read::write_i64(out, *fact.if_i64()); return;
        case WorldFactKind::Undefined: out += "undefined"; return;
    }
}

void world_fact_display(std::string& out, const WorldFact& fact) {
    if (fact.is_undefined()) {
        // Quoted so that Undefined cannot be mistaken for a String holding "undefined", which
        // prints bare.
        out += "\"undefined\"";
        return;
    }
    world_fact_plain(out, fact);
}

std::string world_fact_display(const WorldFact& fact) {
    std::string out;
    world_fact_display(out, fact);
    return out;
}

void serialize_world_fact(std::string& out, const WorldFact& fact) {
    // For I64 5 this writes {"type":"i64","content":5}. Undefined gets no content, which
    // read_content accepts.
    out += "{\"type\":\"";
    out += kKindNames[size_t(fact.kind())];
    out += '"';
    switch (fact.kind()) {
        case WorldFactKind::String:
            out += ",\"content\":";
            anvil::stdlib::write_json_string(out, *fact.if_string());
            break;
        case WorldFactKind::Float:
            out += ",\"content\":";
            json_read::write_f32(out, *fact.if_f32());
            break;
        case WorldFactKind::I64:
            out += ",\"content\":";
            json_read::write_i64(out, *fact.if_i64());
            break;
        case WorldFactKind::Undefined: break;
    }
    out += '}';
}

anvil::Result<WorldFact, JsonShapeError> deserialize_world_fact(JsonRef value) {
    // An array must be exactly [type, content]; for Undefined the second element must then be
    // null.
    if (value.is(JsonKind::Array)) {
        if (value.size() != 2) return json_read::invalid_length(value.size(), "adjacently tagged enum WorldFact");
        WorldFactKind kind = ANVIL_TRY(read_kind(value.element(0)));
        return read_content(kind, value.element(1));
    }
    static constexpr std::array<std::string_view, 2> names = {"type", "content"};
    auto [type, content] = ANVIL_TRY(json_read::fields(value, names, "adjacently tagged enum WorldFact"));
    // type is required; content may be absent, which only Undefined accepts.
    if (!type) return json_read::missing_field("type");
    WorldFactKind kind = ANVIL_TRY(read_kind(*type));
    return read_content(kind, content);
}

int64_t fact_float_to_i64(float value) { return anvil::util::saturating_cast<int64_t>(double(value)); }

int64_t FactView::as_i64() const {
    // I64 is returned as is and Float goes through fact_float_to_i64; String and Undefined give 0.
    if (kind == WorldFactKind::I64) return i64_;
    if (kind == WorldFactKind::Float) return fact_float_to_i64(f32_);
    return 0;
}

WorldFact FactView::to_fact() const {
    switch (kind) {
        case WorldFactKind::String: return WorldFact::string(std::string(text()));
        case WorldFactKind::Float: return WorldFact::f32(f32_);
        case WorldFactKind::I64: return WorldFact::i64(i64_);
        case WorldFactKind::Undefined: break;
    }
    return WorldFact::undefined();
}

namespace {

// A float against an integer: both as integers.
bool mixed_numbers(const FactView& a, const FactView& b) {
    return (a.kind == WorldFactKind::I64 && b.kind == WorldFactKind::Float) ||
           (a.kind == WorldFactKind::Float && b.kind == WorldFactKind::I64);
}

}  // namespace

bool facts_equal(const FactView& a, const FactView& b) {
    // A Float against an I64 compares as two i64 values, so Float 3.0 equals I64 3. Otherwise the
    // kinds must match; two Floats use ==, so NaN never equals NaN, and a String never equals a
    // number.
    if (mixed_numbers(a, b)) return a.as_i64() == b.as_i64();
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case WorldFactKind::String: return a.text() == b.text();
        case WorldFactKind::Float: return a.f32() == b.f32();
        case WorldFactKind::I64: return a.i64() == b.i64();
        case WorldFactKind::Undefined: return true;
    }
    return false;
}

std::partial_ordering compare_facts(const FactView& a, const FactView& b) {
    // Mixed numbers order as i64 values. Two different other kinds, or a NaN Float, are unordered,
    // and two Undefined are equivalent.
    if (mixed_numbers(a, b)) return a.as_i64() <=> b.as_i64();
    if (a.kind != b.kind) return std::partial_ordering::unordered;
    switch (a.kind) {
        case WorldFactKind::String: {
            // Byte order: char_traits<char> compares as unsigned bytes.
            int c = a.text().compare(b.text());
            return c < 0 ? std::partial_ordering::less
                         : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
        }
        case WorldFactKind::Float: return a.f32() <=> b.f32();
        case WorldFactKind::I64: return a.i64() <=> b.i64();
        case WorldFactKind::Undefined: return std::partial_ordering::equivalent;
    }
    return std::partial_ordering::unordered;
}

std::optional<WorldFact> FactMap::remove(std::string_view name) {
    // The hash must be computed exactly as insert_named and rebuild_index compute it, cut to 32
    // bits, or the lookup misses. The value is moved out before its entry is erased.
    const auto hash = uint32_t(anvil::util::hash_bytes(name));
    Map::value_type* entry = find_entry(name, hash);
    if (!entry) return std::nullopt;
    std::optional<WorldFact> removed(std::move(entry->second));
    // Several names may share a hash, so the slot is chosen by its entry pointer. It is removed
    // before the entry itself is erased, so no slot is left pointing at a freed entry.
    index_.erase(hash, [entry](const IndexSlot& slot) { return slot.entry == entry; });
    facts_.erase(facts_.find(name));
    return removed;
}

std::vector<std::string_view> FactMap::names() const {
    std::vector<std::string_view> out;
    out.reserve(facts_.size());
    // These are views into the map's own keys, sorted by byte order, so later changes to the map
    // may leave them dangling.
    for (const auto& entry : facts_) out.emplace_back(entry.first);
    std::sort(out.begin(), out.end());
    return out;
}

template <class Name>
void FactMap::insert_named(Name&& name, WorldFact fact) {
    const auto hash = uint32_t(anvil::util::hash_bytes(name));
    // An existing name keeps its entry and index slot; only the value is replaced.
    if (Map::value_type* entry = find_entry(name, hash)) {
        entry->second = std::move(fact);
        return;
    }
    auto [it, added] = facts_.emplace(std::string(std::forward<Name>(name)), std::move(fact));
    // The slot stores the address of the new entry, so lookups reach it through the index.
    index_.insert(hash, IndexSlot{hash, &*it});
}

void FactMap::insert(std::string_view name, WorldFact fact) { insert_named(name, std::move(fact)); }

void FactMap::insert(std::string&& name, WorldFact fact) { insert_named(std::move(name), std::move(fact)); }

void FactMap::rebuild_index() {
    // Drops every slot and adds one per entry, pointing at its current address and using the same
    // 32-bit hash as lookups.
    index_ = {};
    index_.reserve(facts_.size());
    for (auto& entry : facts_) {
        const auto hash = uint32_t(anvil::util::hash_bytes(entry.first));
        index_.insert(hash, IndexSlot{hash, &entry});
    }
}

}  // namespace t2
