#pragma once
// The script environment's global set, built once at start-up: the standard library's entries,
// every host builtin module by module, one integer constant per asset name, the fixed, input,
// depth-compare and blend constants, and the enum conversion functions.

#include <cstdint>
#include <span>
#include <string_view>

#include "anvil/vm/magic.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api {

// One API module's builtins, in its table's order.
struct ApiModule {
    std::string_view name;
    std::span<const BuiltinRow> rows;
};

// The builtin tables of the modules present, in registration order.
std::span<const ApiModule> builtin_modules();

// One entry of the `World`'s file-name index: an asset's name and its id.
struct AssetName {
    std::string_view name;
    int64_t id;
};

// Builds the global set. `files_by_name` is taken in its order; `game_save_id` is the text of
// `LOCAL_DIR`. A name taken twice (an asset named like a builtin or constant, a standard-library
// name, one of the builtins that return their duplicate, an enum conversion function) fails with
// `DuplicateMagicName`; any other duplicate builtin stops the program. The enum conversion table
// must be set.
//
// Nothing collects while it runs; the caller roots the returned set before its next safe point.
Result<vm::MagicSet*, DuplicateMagicName> register_builtins(vm::Context& cx, std::span<const AssetName> files_by_name,
                                                           std::string_view game_save_id);
// The same with other module tables in place of `builtin_modules()`.
Result<vm::MagicSet*, DuplicateMagicName> register_builtins(vm::Context& cx, std::span<const ApiModule> modules,
                                                           std::span<const AssetName> files_by_name,
                                                           std::string_view game_save_id);

}  // namespace velmora::runner::api
