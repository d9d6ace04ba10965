#pragma once
// The four render surfaces the world draws into, in surface-id order: `Staging` (the window's
// size, with depth and stencil; every frame's drawing starts there), `Rotation` 1000 × 1000,
// `Date` 226 × 166 and `PlayerAnimationRuntime` 128 × 128, all nearest-filtered and repeating.

#include <cstdint>
#include <vector>

#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_renderer.hpp"

namespace velmora::world {

std::vector<kiln::klr::Framebuffer> create_render_targets(const kiln::klr::GlRenderer& renderer,
                                                          std::uint32_t window_width, std::uint32_t window_height);

}  // namespace velmora::world
