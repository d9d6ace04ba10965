/*
 * Gives scripts read access to the World's tunable value table: a membership test, a lookup that
 * turns the JSON at a path into a script value, and a directory read that collects every entry
 * below a folder into one struct. Each builtin borrows the World from the context for the call,
 * and a World whose game data holds no table yet behaves as if the table were empty.
 */
#include "velmora/runner/api/fiddle.hpp"

#include <string>
#include <string_view>

#include "anvil/stdlib/json.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::fiddle {

namespace {

using TunableTable = ::velmora::fiddle::FiddleValues;

// The World's table; none (before start-up loads it) reads as an empty one.
const TunableTable& tunables(const world::World& w) {
    // A function-local static, so the reference returned stays valid after the call.
    static const TunableTable kEmpty;
    return w.game_data->tunable_values ? *w.game_data->tunable_values : kEmpty;
}

Result<vm::Value, ValueNotFound> fiddle_get(vm::Context& cx, vm::String* path) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const anvil::stdlib::JsonValue* found = tunables(*w).lookup(path->view());
    // The error carries a copy of the path text, since the script string is not kept.
    if (!found) return unexpected(ValueNotFound(std::string(path->view())));
    return anvil::stdlib::json_to_value(cx, *found);
}

bool fiddle_contains(vm::Context& cx, vm::String* path) {
    return tunables(*borrow<world::World>(cx)).lookup(path->view()) != nullptr;
}

// A struct with a member per file below `folder` (keys "folder/..."), named by the rest of the
// key ("weapons", "sub/armour"), set in key order.
Result<vm::Value, ValueNotFound> fiddle_get_directory(vm::Context& cx, vm::String* folder) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const std::string_view prefix = folder->view();
    const auto below = tunables(*w).entries_below(prefix);
    // A folder with no entries below it is an error naming the folder, not an empty struct.
    if (below.empty()) return unexpected(ValueNotFound(std::string(prefix)));
    vm::Object* out = vm::Object::create(cx);
    for (const TunableTable::Entry& entry : below) {
        // Skipping the prefix and one more character drops the folder and its separator: folder
        // "loot" with key "loot/rare/gems" gives member "rare/gems".
        const std::string_view name = std::string_view(entry.key).substr(prefix.size() + 1);
        out->set_field(cx, vm::intern_string(cx, name), anvil::stdlib::json_to_value(cx, entry.document));
    }
    return vm::Value::object(out);
}

// The rows fiddle_builtins hands out; each pairs a builtin with its name under the fiddle module.
const BuiltinRow kFiddleBuiltins[] = {
    VELMORA_API_BUILTIN(fiddle, fiddle_contains),
    VELMORA_API_BUILTIN(fiddle, fiddle_get),
    VELMORA_API_BUILTIN(fiddle, fiddle_get_directory),
};

}  // namespace

std::span<const BuiltinRow> fiddle_builtins() { return kFiddleBuiltins; }

}  // namespace velmora::runner::api::fiddle
