#pragma once
// The renderer of a benchmark program that draws on a real context (SDL's offscreen driver, run
// with SDL_VIDEODRIVER=offscreen): a context installs GL's debug callback once, so every benchmark
// of the program shares this one, made on first use.

#include <memory>

#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace velmora::bench {

inline kiln::klr::GlRenderer& shared_renderer() {
    static const std::shared_ptr<kiln::klr::GlRenderer> renderer = kiln::klr::testing::make_renderer();
    return *renderer;
}

}  // namespace velmora::bench
