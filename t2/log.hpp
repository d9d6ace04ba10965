#pragma once
// The dialogue's log targets: "t2::compiler" for the compiler, "t2::database" for the world facts
// and their timed writes. When start-up has registered a logger of that name it is used;
// otherwise one is made on the default logger's sinks.

#include <spdlog/spdlog.h>

namespace t2 {

spdlog::logger& compiler_log();
spdlog::logger& database_log();

}  // namespace t2
