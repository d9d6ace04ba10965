#pragma once
// The asset database's log target, "kla::asset_database". When start-up has registered a logger
// of that name it is used; otherwise one is made on the default logger's sinks.

#include <spdlog/spdlog.h>

namespace kiln::kla {

spdlog::logger& asset_database_log();

}  // namespace kiln::kla
