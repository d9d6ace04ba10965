#pragma once
// The `steam` module: whether the game runs on a Steam Deck or in Big Picture mode, and Steam's
// on-screen keyboard. Without a Steam client every builtin answers false.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::steam {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> steam_builtins();

}  // namespace velmora::runner::api::steam
