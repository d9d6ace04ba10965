/*
 * Test helpers that force SDL's offscreen video driver and open a hidden windowed backend,
 * stopping the program on failure.
 */
#include "kiln/sdl_backend/testing/offscreen.hpp"

#include <cstdlib>

#include "anvil/util/fatal.hpp"

namespace kiln::sdl_backend::testing {

// The last argument 1 overwrites any SDL_VIDEODRIVER already set.
void use_offscreen_video() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

std::unique_ptr<SdlBackend> open_offscreen_backend(std::uint32_t width, std::uint32_t height, SdlBackendFlags flags) {
    use_offscreen_video();
    auto backend = SdlBackend::create("offscreen test", kle::WindowMode::window(kle::PhysicalSize{width, height}),
                                      flags | SdlBackendFlags::Hidden);
    if (!backend) anvil::fatal(backend.error().render());
    return std::move(*backend);
}

}  // namespace kiln::sdl_backend::testing
