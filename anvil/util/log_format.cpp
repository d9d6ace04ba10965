/*
 * Turns a LogLevel into spdlog's level, with Error and any other value becoming err, then formats
 * and logs the message.
 */
#include "anvil/util/log_format.hpp"

#include "anvil/util/spdlog.hpp"

namespace anvil {

void log_formatted(spdlog::logger& log, LogLevel level, fmt::string_view format, fmt::format_args args) {
    const spdlog::level::level_enum spdlog_level = level == LogLevel::Info   ? spdlog::level::info
                                                   : level == LogLevel::Warn ? spdlog::level::warn
                                                                             : spdlog::level::err;
    // Skips formatting unless the level passes or a backtrace buffer would store the message.
    if (!log.should_log(spdlog_level) && !log.should_backtrace()) return;
    const std::string message = fmt::vformat(format, args);
    log.log(spdlog_level, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace anvil
