#pragma once
// The `vault` module: the scripts' save games. Scripts open a vault file (or create an empty vault
// for a new one), read and replace its text files and farm buffer, check it, save it back and
// close it; the World keeps what is open under the ids scripts hold. It also packs the older
// save-folder layout into vault files.
//
// Every path a script gives (a vault's file, the migration's root) must lie inside LOCAL_DIR;
// another path fails with "file access can only be in assets or LOCAL_DIR", touching nothing and
// handing out no id.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::vault {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> vault_builtins();

}  // namespace velmora::runner::api::vault
