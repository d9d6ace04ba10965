#pragma once
// Logging a formatted line without parsing spdlog: `log_warn(logger, "...", args...)` formats
// with libfmt's exported engine in log_format.cpp, so a file that logs this way instantiates
// neither fmt's formatting engine nor spdlog's logging path, as a logger's own variadic calls
// would. The loggers come from `named_logger` (anvil/util/named_logger.hpp).

#include <fmt/core.h>

namespace spdlog {
class logger;
}

namespace anvil {

enum class LogLevel { Info, Warn, Error };

// Formats and logs the message when the logger takes messages of that level.
void log_formatted(spdlog::logger& log, LogLevel level, fmt::string_view format, fmt::format_args args);

template <class... Args>
void log_info(spdlog::logger& log, fmt::format_string<Args...> format, Args&&... args) {
    log_formatted(log, LogLevel::Info, format, fmt::make_format_args(args...));
}
template <class... Args>
void log_warn(spdlog::logger& log, fmt::format_string<Args...> format, Args&&... args) {
    log_formatted(log, LogLevel::Warn, format, fmt::make_format_args(args...));
}
template <class... Args>
void log_error(spdlog::logger& log, fmt::format_string<Args...> format, Args&&... args) {
    log_formatted(log, LogLevel::Error, format, fmt::make_format_args(args...));
}

}  // namespace anvil
