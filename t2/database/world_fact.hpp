#pragma once
// The value of a world fact: a text, a 32-bit float, a 64-bit integer, or undefined (also what an
// absent fact reads as). Numbers and booleans written in dialogue sources become floats; parsed
// time texts, day and season names and the clock facts are integers. Also the fact maps that
// templates are resolved against: a conversation's or schedule's compile-time scope and the
// runtime's fact database.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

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

// The same kind and payload, floats compared bit for bit. (How the runtime compares facts across
// kinds is another matter.)
bool same_world_fact(const WorldFact& a, const WorldFact& b);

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
// iteration order is unspecified: callers that show facts sort the names.
class FactMap {
public:
    using Map = std::unordered_map<std::string, WorldFact, FactNameHash, std::equal_to<>>;

    // The fact's value, or null when the map does not hold the name.
    const WorldFact* get(std::string_view name) const {
        auto it = facts_.find(name);
        return it == facts_.end() ? nullptr : &it->second;
    }
    void insert(std::string_view name, WorldFact fact);
    void insert(std::string&& name, WorldFact fact);

    size_t size() const { return facts_.size(); }
    bool empty() const { return facts_.empty(); }
    Map::const_iterator begin() const { return facts_.begin(); }
    Map::const_iterator end() const { return facts_.end(); }

private:
    Map facts_;
};

// The facts known while one conversation or schedule compiles.
using ResolutionScope = FactMap;
// The runtime's world facts.
using Database = FactMap;

inline const WorldFact* get_fact(const FactMap& facts, std::string_view name) { return facts.get(name); }

}  // namespace t2
