#pragma once
// The enum conversion table: for every enum that the `MagicEnums` asset lists in `enum_to_string`
// (a predefined enum or one the scripts declare), its members by name and by value. The bootstrap
// sets it once, after the compiler's front end has seen every script's enums and before the
// builtins are registered; it is read-only afterwards and lives for the process.
//
// Each entry gets four script functions, registered with the entry's index bound into them:
// `try_<E>_to_string`, `<E>_to_string`, `try_string_to_<E>` and `string_to_<E>`.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anvil/compiler/front_end/enums.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::host {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct EnumToStringData {
    std::string name;
    std::string string_to_name;  // the text-to-integer function, "string_to_<name>"
    std::string to_string_name;  // the integer-to-text function, "<name>_to_string"
    std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> by_name;
    // Of members sharing a value, the later one's name.
    std::unordered_map<int64_t, std::string> by_value;
};

// One entry per enum of `enums` (in the set's order) whose name `names` lists; `LEN` included.
// Names that match no enum are ignored.
std::vector<EnumToStringData> build_enum_to_string_data(const anvil::compiler::EnumSet& enums,
                                                        std::span<const MagicEnumNames> names);

// Sets the process-wide table; once set, later calls are dropped.
void set_enum_to_string_data(std::vector<EnumToStringData> data);
bool enum_to_string_data_is_set();
// The table; stops the program when it was never set.
const std::vector<EnumToStringData>& enum_to_string_data();
// The first entry of that enum name, or null.
const EnumToStringData* find_enum_to_string_data(std::string_view enum_name);

// Registers the four conversion functions of every entry, in table order. Their names come from
// content (the enum names the `MagicEnums` asset lists), so a name already taken fails start-up
// with `DuplicateMagicName` rather than stopping the program; a table never set stops it.
Result<void, DuplicateMagicName> register_enum_conversion_functions(Registration& r);

// The four functions' bodies; the entry is the call's bound index.
vm::Value try_enum_to_string(BuiltinCall& call, vm::Value value);
Result<vm::Value, MessageError> enum_to_string(BuiltinCall& call, int64_t value);
vm::Value try_string_to_enum(BuiltinCall& call, vm::Value name);
Result<int64_t, MessageError> string_to_enum(BuiltinCall& call, vm::String* name);

}  // namespace velmora::host
