#pragma once
// Real OpenGL contexts for tests without a display: SDL's offscreen video driver gives an EGL
// context on Mesa's software renderer (OpenGL 4.5 core), no X server needed.
//
//   kiln::sdl_backend::testing::use_offscreen_video();   // before the first backend
//   auto backend = kiln::sdl_backend::testing::open_offscreen_backend(256, 128);
//   kiln::kle::GlLoader gl = backend->window().gl_loader();  // the context is current

#include <cstdint>
#include <memory>

#include "kiln/sdl_backend/backend.hpp"

namespace kiln::sdl_backend::testing {

// Points SDL at the offscreen driver (SDL_VIDEODRIVER=offscreen), replacing any other choice.
void use_offscreen_video();

// A hidden window of `width` × `height` pixels whose OpenGL context is current; by default with
// depth, stencil and an sRGB-capable framebuffer. A failure stops the program with SDL's error.
std::unique_ptr<SdlBackend> open_offscreen_backend(
    std::uint32_t width, std::uint32_t height,
    SdlBackendFlags flags = SdlBackendFlags::Hidden | SdlBackendFlags::DepthStencil | SdlBackendFlags::Srgb);

}  // namespace kiln::sdl_backend::testing
