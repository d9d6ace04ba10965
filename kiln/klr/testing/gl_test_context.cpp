#include "kiln/klr/testing/gl_test_context.hpp"

#include <dlfcn.h>
#include <link.h>

#include "anvil/util/fatal.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"

namespace kiln::klr::testing {

namespace {

// Keeps every library loaded so far (the GL driver among them) in memory until the process
// ends, so that LeakSanitizer can name the driver's own allocations, which it never frees, and
// the suppressions of the sanitizer build can match them.
void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

const kle::Window& test_window() {
    static std::unique_ptr<sdl_backend::SdlBackend> backend = [] {
        auto b = sdl_backend::testing::open_offscreen_backend(kWindowSize, kWindowSize);
        pin_loaded_libraries();
        return b;
    }();
    return backend->window();
}

std::shared_ptr<GlFunctions> load_functions() {
    auto gl = GlFunctions::load(test_window().gl_loader());
    if (!gl) anvil::fatal(gl.error().render());
    return std::move(*gl);
}

std::shared_ptr<GlRenderer> make_renderer(const PipelineState& initial) {
    auto gl = load_functions();
    const bool gles = detect_gles(*gl);
    auto renderer = GlRenderer::create(std::move(gl), initial, gles);
    if (!renderer) anvil::fatal(renderer.error().render());
    return std::move(*renderer);
}

std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                     std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba.at(i), rgba.at(i + 1), rgba.at(i + 2), rgba.at(i + 3)};
}

}  // namespace kiln::klr::testing
