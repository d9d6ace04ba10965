#pragma once
// The renderer on the window's OpenGL context, with the render state the game starts from.

#include <memory>

#include "kiln/interfaces/platform.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/klr/gl_renderer.hpp"

namespace velmora::startup {

// Loads the GL functions through the window, tells OpenGL ES apart and creates the renderer with
// `PipelineState::initial()`.
kiln::kla::KlaResult<std::shared_ptr<kiln::klr::GlRenderer>> create_renderer(const kiln::kle::Platform& platform);

}  // namespace velmora::startup
