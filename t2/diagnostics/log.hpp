#pragma once
// The dialogue's log targets: "t2::compiler" for the compiler, "t2::database" for the world facts
// and their timed writes, "velmora::runner::api::t2" for the builtins. When start-up has
// registered a logger of that name it is used; otherwise one is made on the default logger's sinks.
//
// Messages go through `log_warn` / `log_error`, which format with libfmt's exported engine in
// log.cpp, so that a file that logs does not instantiate fmt's formatting engine and spdlog's
// logging path, as a logger's own variadic calls would. Include "anvil/util/spdlog.hpp" to use the
// loggers themselves (sinks, levels).

#include <fmt/core.h>

namespace spdlog {
class logger;
}

namespace t2 {

spdlog::logger& compiler_log();
spdlog::logger& database_log();
// What the schedule and clock operations report to the game's log: they appear under the target
// of the `t2` builtins, "velmora::runner::api::t2".
spdlog::logger& builtins_log();

enum class LogLevel { Warn, Error };

// Formats and logs the message when the logger takes messages of that level.
void log_formatted(spdlog::logger& log, LogLevel level, fmt::string_view format, fmt::format_args args);

template <class... Args>
void log_warn(spdlog::logger& log, fmt::format_string<Args...> format, Args&&... args) {
    log_formatted(log, LogLevel::Warn, format, fmt::make_format_args(args...));
}
template <class... Args>
void log_error(spdlog::logger& log, fmt::format_string<Args...> format, Args&&... args) {
    log_formatted(log, LogLevel::Error, format, fmt::make_format_args(args...));
}

}  // namespace t2
