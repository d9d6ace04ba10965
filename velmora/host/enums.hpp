#pragma once
// Script-visible enums. The compiler knows a set of enums before any script is compiled: the
// magic enums, generated at every start from the tunable values, and the host's 22 native enums.
// Scripts name their members as they name those of their own enums (`ObjectEvent.Draw` is 9); the
// compiler replaces every such reference by its integer, so nothing of this exists at run time
// except what the enum conversion table copies (`enum_to_string_data`).
//
// The bootstrap, in order: `build_magic_enums`; `define_magic_enums` into an `EnumTable`;
// `register_script_enums` into the same table; `EnumTable::to_enum_set` for the compiler.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/compiler/front_end/name_interner.hpp"
#include "velmora/host/host_error.hpp"

namespace velmora::host {

// ---- The native enums ----------------------------------------------------------------------

struct EnumMember {
    std::string_view name;
    int64_t value;
};

// Member tables shared with the builtins that read these enums.
extern const std::array<EnumMember, 8> kDungeonImplMembers;
extern const std::array<EnumMember, 10> kShadowCasterFieldMembers;
extern const std::array<EnumMember, 18> kTileRuleMembers;
extern const std::array<EnumMember, 23> kTileFlagMembers;

struct NativeEnum {
    // The native type's path, whose last "::" segment is the script name; or, for the two enums
    // named by text, the script name itself.
    std::string_view type_name;
    bool named_by_text = false;
    std::span<const EnumMember> members;
    // A last member `LEN` holding the number of the others.
    bool with_len = false;
};

// The 22 native enums, in registration order.
extern const std::array<NativeEnum, 22> kNativeEnums;

// The script name of a native enum; a type path without "::" stops the program.
std::string_view native_enum_name(const NativeEnum& e);

// ---- The enum table ------------------------------------------------------------------------

// What the bootstrap enters into the compiler: enums in insertion order, each a member list with
// a by-name index. Names are interned and kept alive as long as the table and the sets made from it.
class EnumTable {
public:
    explicit EnumTable(vm::Context& cx);

    vm::String* intern(std::string_view text) { return names_.intern(text); }

    struct Enum {
        vm::String* name;
        // In insertion order; a member entered twice keeps its first place and its last value.
        std::vector<std::pair<vm::String*, int64_t>> members;
    };

    bool contains(std::string_view name) const;
    // Enters an enum; an enum of the same name already there is replaced where it stands.
    void define(vm::String* name, std::vector<std::pair<vm::String*, int64_t>> members);
    const std::vector<Enum>& enums() const { return enums_; }
    // A member's value, for tests and tools.
    std::optional<int64_t> value(std::string_view enum_name, std::string_view member) const;

    // Every enum in table order, as the compiler's predefined enums.
    anvil::compiler::EnumSet to_enum_set() const;

private:
    anvil::compiler::NameInterner names_;
    std::vector<Enum> enums_;
    std::unordered_map<const vm::String*, size_t> index_;
};

// Adds the native enums to the table in `kNativeEnums` order. A name already in the table (a magic
// enum, or an earlier native enum) fails with that name; the enums entered before it stay.
Result<void, DuplicateMagicName> register_script_enums(EnumTable& table);

// ---- Magic enums ---------------------------------------------------------------------------

// One entry of the `MagicEnums` asset's `enums_to_generate`.
struct EnumToGenerate {
    std::string name;
    std::string path;
};

// One entry of its `enum_to_string`, with the names of its two conversion functions.
struct MagicEnumNames {
    std::string name;
    std::string to_string_name;  // "<name>_to_string"
    std::string string_to_name;  // "string_to_<name>"
};

std::vector<MagicEnumNames> magic_enum_function_names(std::span<const std::string> enum_to_string);

// The game's tunable values as the magic-enum builder reads them. The tunable-value store
// implements it; tests use a small fake.
class TunableValues {
public:
    virtual ~TunableValues() = default;
    // The member names of the value found at a "/" path, when it is a table; nothing when the
    // path names no value or a value that is not a table.
    virtual std::optional<std::vector<std::string>> table_keys_at(std::string_view path) const = 0;
    // Every top-level value in the root table's iteration order: its key, and its member names
    // when it is a table.
    struct Document {
        std::string key;
        std::optional<std::vector<std::string>> table_keys;
    };
    virtual std::vector<Document> documents() const = 0;
};

struct MagicEnum {
    std::string name;
    // Sorted by name in byte order, numbered from 0, `LEN` last.
    std::vector<std::pair<std::string, int64_t>> members;
};

// One enum per entry, in list order; a later entry of the same name replaces the earlier one where
// it stands. An entry without members logs "magic_enum {} did not correspond to any Fiddle files!"
// at ERROR and keeps only `LEN` = 0.
std::vector<MagicEnum> build_magic_enums(std::span<const EnumToGenerate> entries, const TunableValues& values);

// Enters the built magic enums into the table (interning every name), replacing same-named ones.
void define_magic_enums(std::vector<MagicEnum> built, EnumTable& table);

}  // namespace velmora::host
