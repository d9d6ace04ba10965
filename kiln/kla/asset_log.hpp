#pragma once
// The asset database's log lines ("kla::asset_database"), each already formatted, so the files
// that write them need not parse spdlog.

#include <string_view>

namespace kiln::kla {

void log_asset_database_error(std::string_view line);
void log_asset_database_warn(std::string_view line);

}  // namespace kiln::kla
