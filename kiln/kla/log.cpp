#include "kiln/kla/log.hpp"

#include "kiln/kla/asset_log.hpp"

#include "anvil/util/named_logger.hpp"

namespace kiln::kla {

spdlog::logger& target_log(const char* name) { return anvil::named_logger(name); }

spdlog::logger& asset_database_log() { return target_log("kla::asset_database"); }

void log_asset_database_error(std::string_view line) { asset_database_log().error("{}", line); }

void log_asset_database_warn(std::string_view line) { asset_database_log().warn("{}", line); }

}  // namespace kiln::kla
