#pragma once
// The save vaults' log target, "vault". When start-up has registered a logger of that name it is
// used; otherwise one is made on the default logger's sinks.

#include <spdlog/spdlog.h>

namespace vault {

spdlog::logger& vault_log();

}  // namespace vault
