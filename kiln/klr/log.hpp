#pragma once
// The renderer's log targets.

#include "anvil/util/spdlog.hpp"

namespace kiln::klr {

// "klr::gl_renderer": the renderer's creation and the driver's identity.
spdlog::logger& gl_renderer_log();
// "klr::debug": GL debug messages and GL errors.
spdlog::logger& debug_log();
// "klr::texture_manager": the texture store.
spdlog::logger& texture_manager_log();
// "klr::ring_buffer": the fenced vertex buffers.
spdlog::logger& ring_buffer_log();

}  // namespace kiln::klr
