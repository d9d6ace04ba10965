/*
 * Creates the GL renderer on the platform window's context: it loads the functions first, then
 * detects OpenGL ES before building the renderer.
 */
#include "velmora/startup/renderer.hpp"

#include <utility>

#include "kiln/klr/gl_functions.hpp"

namespace velmora::startup {

kiln::kla::KlaResult<std::shared_ptr<kiln::klr::GlRenderer>> create_renderer(const kiln::kle::Platform& platform) {
    namespace klr = kiln::klr;
    auto gl = klr::GlFunctions::load(platform.window().gl_loader());
    if (!gl) return anvil::unexpected(std::move(gl).error());
    const bool is_gles = klr::detect_gles(**gl);
    auto renderer = klr::GlRenderer::create(std::move(*gl), klr::PipelineState::initial(), is_gles);
    // Only a renderer failure gains this context; a function-loading failure passes through
    // unchanged.
    if (!renderer) return anvil::unexpected(std::move(renderer).error().context("failed to create the renderer"));
    return renderer;
}

}  // namespace velmora::startup
