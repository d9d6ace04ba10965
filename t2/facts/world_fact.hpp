#pragma once
// The value of a world fact: a text, a 32-bit float, a 64-bit integer, or undefined (also what an
// absent fact reads as). Numbers and booleans written in dialogue sources become floats; parsed
// time texts, day and season names and the clock facts are integers. Also the fact maps that
// templates are resolved against: a conversation's or schedule's compile-time scope and the
// runtime's fact database.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "anvil/util/flat_table.hpp"
#include "anvil/util/hash.hpp"
#include "anvil/util/result.hpp"
#include "t2/json/json_tree.hpp"

namespace t2 {

// In this order: the index is the variant's code.
enum class WorldFactKind : uint8_t { String = 0, Float = 1, I64 = 2, Undefined = 3 };

struct WorldFact {
    struct Undefined {
        friend bool operator==(Undefined, Undefined) = default;
    };
    using Value = std::variant<std::string, float, int64_t, Undefined>;

    Value value = Undefined{};

    static WorldFact string(std::string text) { return WorldFact{Value(std::in_place_index<0>, std::move(text))}; }
    static WorldFact f32(float number) { return WorldFact{Value(std::in_place_index<1>, number)}; }
    static WorldFact i64(int64_t number) { return WorldFact{Value(std::in_place_index<2>, number)}; }
    static WorldFact undefined() { return WorldFact{}; }

    WorldFactKind kind() const { return static_cast<WorldFactKind>(value.index()); }
    bool is_string() const { return value.index() == 0; }
    bool is_undefined() const { return value.index() == 3; }
    // The payload when the fact is of that kind, else null.
    const std::string* if_string() const { return std::get_if<0>(&value); }
    const float* if_f32() const { return std::get_if<1>(&value); }
    const int64_t* if_i64() const { return std::get_if<2>(&value); }
};

// The same kind and payload, floats compared bit for bit: identity, for round trips and tests.
// Requirement checks compare with `==` and `<=>` below.
bool same_world_fact(const WorldFact& a, const WorldFact& b);

// A float as the integer it compares as against an I64: truncated toward zero, saturating at the
// i64 range, NaN as 0.
int64_t fact_float_to_i64(float value);

// A fact's value without its storage: the text borrowed from wherever the fact lives. Requirement
// checks compare views so that they copy nothing.
class FactView {
public:
    WorldFactKind kind = WorldFactKind::Undefined;

    FactView() : i64_(0) {}
    static FactView of(const WorldFact& fact) {
        switch (fact.kind()) {
            case WorldFactKind::String: return of_string(*fact.if_string());
            case WorldFactKind::Float: return of_f32(*fact.if_f32());
            case WorldFactKind::I64: return of_i64(*fact.if_i64());
            case WorldFactKind::Undefined: break;
        }
        return FactView();
    }
    static FactView of_string(std::string_view text) {
        FactView v(WorldFactKind::String);
        v.text_ = Text{text.data(), text.size()};
        return v;
    }
    static FactView of_f32(float number) {
        FactView v(WorldFactKind::Float);
        v.f32_ = number;
        return v;
    }
    static FactView of_i64(int64_t number) {
        FactView v(WorldFactKind::I64);
        v.i64_ = number;
        return v;
    }
    static FactView undefined() { return FactView(); }

    // The payload of the view's own kind (the text of a String, …).
    std::string_view text() const { return {text_.data, text_.size}; }
    float f32() const { return f32_; }
    int64_t i64() const { return i64_; }

    bool is_number() const { return kind == WorldFactKind::Float || kind == WorldFactKind::I64; }
    // The number as an integer (a float as `fact_float_to_i64` gives it); 0 for other kinds.
    int64_t as_i64() const;
    // An owned copy.
    WorldFact to_fact() const;

private:
    struct Text {
        const char* data;
        size_t size;
    };
    explicit FactView(WorldFactKind kind) : kind(kind), text_{nullptr, 0} {}
    union {
        Text text_;
        float f32_;
        int64_t i64_;
    };
};

// How requirement checks compare facts. Texts compare byte for byte, floats by IEEE rules (NaN
// equals nothing and orders with nothing), integers by value, a float against an integer as
// `fact_float_to_i64` of the float; undefined equals undefined. Any other pair is unequal and
// unordered: the text "10" and the integer 10 neither equal nor order.
bool facts_equal(const FactView& a, const FactView& b);
std::partial_ordering compare_facts(const FactView& a, const FactView& b);
inline bool operator==(const WorldFact& a, const WorldFact& b) { return facts_equal(FactView::of(a), FactView::of(b)); }
inline std::partial_ordering operator<=>(const WorldFact& a, const WorldFact& b) {
    return compare_facts(FactView::of(a), FactView::of(b));
}

// "string", "float", "i64", "undefined": the names of the JSON form.
std::string_view world_fact_kind_name(WorldFactKind kind);

// The text form: a string as it is, a float in its shortest display form ("3", "2.5"), an integer
// in decimal, undefined as the word undefined in double quotes.
void world_fact_display(std::string& out, const WorldFact& fact);
std::string world_fact_display(const WorldFact& fact);
// As in a fact name built from a template: the same, but undefined without the quotes.
void world_fact_plain(std::string& out, const WorldFact& fact);

// The JSON form, compact, keys in the order type, content: {"type":"float","content":0.5};
// undefined has no content. A float that is not finite is written as null.
void serialize_world_fact(std::string& out, const WorldFact& fact);

// Reads the JSON form: the two keys in either order with any other keys skipped, the type as a
// string or as {"name": null}; or the two-element array [type, content]. A float content is the
// nearest 32-bit float and must stay finite; an i64 content must be an integer within range.
anvil::Result<WorldFact, JsonShapeError> deserialize_world_fact(JsonRef value);

// Fact names compare byte for byte.
struct FactNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return size_t(anvil::util::hash_bytes(name)); }
};

// A map from fact name to value with a lookup by name and an insertion that replaces. Its
// iteration order is unspecified: callers that show facts sort the names. Values live in the nodes
// of a node-based map (pointers to them stay valid until their fact is removed); lookups go through
// a flat open-addressing index of (hash, entry) slots, so a hit touches the index slot and the entry.
class FactMap {
public:
    using Map = std::unordered_map<std::string, WorldFact, FactNameHash, std::equal_to<>>;

    FactMap() = default;
    FactMap(const FactMap& other) : facts_(other.facts_) { rebuild_index(); }
    FactMap(FactMap&& other) noexcept = default;
    FactMap& operator=(const FactMap& other) {
        if (this != &other) {
            facts_ = other.facts_;
            rebuild_index();
        }
        return *this;
    }
    FactMap& operator=(FactMap&& other) noexcept = default;

    // The fact's value, or null when the map does not hold the name.
    const WorldFact* get(std::string_view name) const {
        const Map::value_type* entry = find_entry(name, uint32_t(anvil::util::hash_bytes(name)));
        return entry ? &entry->second : nullptr;
    }
    void insert(std::string_view name, WorldFact fact);
    void insert(std::string&& name, WorldFact fact);
    // The removed value, or none when the name was absent (then nothing changes).
    std::optional<WorldFact> remove(std::string_view name);
    void clear() {
        facts_.clear();
        index_.clear();
    }
    // Every fact name in ascending byte order (a fact holding undefined is listed too).
    std::vector<std::string_view> names() const;

    size_t size() const { return facts_.size(); }
    bool empty() const { return facts_.empty(); }
    Map::const_iterator begin() const { return facts_.begin(); }
    Map::const_iterator end() const { return facts_.end(); }

private:
    // One slot of the index: the low 32 bits of the name's hash and the entry, null when empty.
    struct IndexSlot {
        uint32_t hash = 0;
        Map::value_type* entry = nullptr;
    };
    struct IndexPolicy {
        static bool empty(const IndexSlot& slot) { return slot.entry == nullptr; }
        static size_t hash(const IndexSlot& slot) { return slot.hash; }
    };

    Map::value_type* find_entry(std::string_view name, uint32_t hash) const {
        const IndexSlot* slot = index_.find(
            hash, [hash, name](const IndexSlot& s) { return s.hash == hash && s.entry->first == name; });
        return slot ? slot->entry : nullptr;
    }
    // Replaces the fact of an existing name, else adds the name (a view or a string to move).
    template <class Name>
    void insert_named(Name&& name, WorldFact fact);
    void rebuild_index();

    Map facts_;
    anvil::util::FlatTable<IndexSlot, IndexPolicy> index_;
};

// The facts known while one conversation or schedule compiles.
using ResolutionScope = FactMap;
// The runtime's world facts.
using Database = FactMap;

inline const WorldFact* get_fact(const FactMap& facts, std::string_view name) { return facts.get(name); }

}  // namespace t2
