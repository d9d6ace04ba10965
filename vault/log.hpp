#pragma once
// The save vaults' log target, "vault": the logger of that name once start-up has registered it,
// the default logger before that (tests, tools).

#include "anvil/util/spdlog.hpp"

namespace vault {

spdlog::logger& vault_log();

}  // namespace vault
