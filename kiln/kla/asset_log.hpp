#pragma once
// The asset database's log target ("kla::asset_database"), for files that log through
// `anvil::log_warn` / `anvil::log_error` and so need not parse spdlog.

#include "anvil/util/log_format.hpp"

namespace spdlog {
class logger;
}

namespace kiln::kla {

spdlog::logger& asset_database_log();

}  // namespace kiln::kla
