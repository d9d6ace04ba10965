#pragma once
// The `tattletale` module: breadcrumbs for crash reports and reports of script errors sent while
// the game goes on, through the process-wide crash-report client (nothing happens without one).

#include <span>

#include "velmora/app/crash_event.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::tattletale {

// The breadcrumb level of a script's level number: 0 debug, 1 info, 2 warning, 3 error, 4 debug,
// anything else error.
app::CrashLevel breadcrumb_level(int64_t level);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> tattletale_builtins();

}  // namespace velmora::runner::api::tattletale
