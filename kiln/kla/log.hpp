#pragma once
// Log targets of the engine's modules ("kla::asset_database", "kle", "kle::engine", ...). When
// start-up has registered a logger of a target's name it is used; otherwise one is made on the
// default logger's sinks.

#include "anvil/util/spdlog.hpp"
#include "kiln/kla/asset_log.hpp"

namespace kiln::kla {

// The logger of the target `name`. Looked up on every call, so a logger that start-up
// registers later takes over.
spdlog::logger& target_log(const char* name);

}  // namespace kiln::kla
