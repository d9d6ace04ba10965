/*
 * Resolves each log target through the shared named-logger registry on every call.
 */
#include "kiln/kla/log.hpp"

#include "anvil/util/named_logger.hpp"

namespace kiln::kla {

spdlog::logger& target_log(const char* name) { return anvil::named_logger(name); }

spdlog::logger& asset_database_log() { return target_log("kla::asset_database"); }

}  // namespace kiln::kla
