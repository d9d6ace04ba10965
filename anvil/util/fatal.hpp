#pragma once
// The single path for broken invariants: log the message, run the installed crash hook, abort.

#include <string_view>

namespace anvil {

using FatalHook = void (*)(std::string_view message);

// Replaces the hook that runs before the process aborts; returns the previous one.
FatalHook set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message);

}  // namespace anvil
