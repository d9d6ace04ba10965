/*
 * Returns, for each of the renderer's four log targets, the logger that kla::target_log gives for
 * that target's fixed name.
 */
#include "kiln/klr/log.hpp"

#include "kiln/kla/log.hpp"

namespace kiln::klr {

spdlog::logger& gl_renderer_log() { return kla::target_log("klr::gl_renderer"); }
spdlog::logger& debug_log() { return kla::target_log("klr::debug"); }
spdlog::logger& texture_manager_log() { return kla::target_log("klr::texture_manager"); }
spdlog::logger& ring_buffer_log() { return kla::target_log("klr::ring_buffer"); }

}  // namespace kiln::klr
