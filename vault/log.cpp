#include "vault/log.hpp"

namespace vault {

spdlog::logger& vault_log() {
    // The registry keeps a registered logger alive until the process ends.
    if (const std::shared_ptr<spdlog::logger> logger = spdlog::get("vault")) return *logger;
    return *spdlog::default_logger_raw();
}

}  // namespace vault
