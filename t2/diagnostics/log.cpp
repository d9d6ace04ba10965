#include "t2/diagnostics/log.hpp"

#include "anvil/util/named_logger.hpp"

namespace t2 {

spdlog::logger& compiler_log() { return anvil::named_logger("t2::compiler"); }
spdlog::logger& database_log() { return anvil::named_logger("t2::database"); }
spdlog::logger& builtins_log() { return anvil::named_logger("velmora::runner::api::t2"); }

void log_formatted(spdlog::logger& log, LogLevel level, fmt::string_view format, fmt::format_args args) {
    const spdlog::level::level_enum spdlog_level = level == LogLevel::Warn ? spdlog::level::warn : spdlog::level::err;
    if (!log.should_log(spdlog_level) && !log.should_backtrace()) return;
    const std::string message = fmt::vformat(format, args);
    log.log(spdlog_level, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace t2
