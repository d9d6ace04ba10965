#pragma once
// The dialogue compiler's log target, "t2::compiler". When start-up has registered a logger of
// that name it is used; otherwise one is made on the default logger's sinks.

#include <spdlog/spdlog.h>

namespace t2 {

spdlog::logger& compiler_log();

}  // namespace t2
