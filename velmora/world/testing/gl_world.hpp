#pragma once
// A real GL context for the flush tests and benchmarks: the renderer, the four render surfaces
// (`Staging` the test window's size, with depth and stencil), the built-in shaders, the draw
// state's GPU side and a recorder.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"
#include "velmora/world/draw_flush.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/shaders.hpp"

namespace velmora::world::testing {

using kiln::klr::testing::kWindowSize;

// RGBA bytes, sRGB as stored.
using Rgba = std::array<std::uint8_t, 4>;

struct GlWorld {
    std::shared_ptr<klr::GlRenderer> renderer;
    std::vector<klr::Framebuffer> surfaces;
    ShaderTable shaders;
    std::unique_ptr<DrawStateGpu> gpu;
    std::unique_ptr<DrawState> draw_state;

    GlWorld();

    // A camera over `size` world units, y down, its top-left corner at `position`.
    static kle::OrthoProjection camera(kle::Vec2 size, kle::Vec2 position = {0, 0});
    FlushView view(kle::Vec2 camera_size = {float(kWindowSize), float(kWindowSize)});

    // Maps `id` to a new sRGB texture of `width` × `height` RGBA pixels (row 0 the picture's
    // bottom, as GL takes them).
    void insert_texture(kla::TextureId id, std::uint32_t width, std::uint32_t height, std::span<const Rgba> pixels,
                        kla::TextureFilterKind filter = kla::TextureFilterKind::Nearest);

    // The surface's pixels, top row first.
    std::vector<std::uint8_t> read(RenderTarget target) const;
    klr::Framebuffer& surface(RenderTarget target) { return surfaces[static_cast<std::size_t>(target)]; }

    // Starts a frame drawing into `target` with a view of `size` units at (0, 0).
    void begin(kle::Vec2 size = {float(kWindowSize), float(kWindowSize)});
    void flush(kle::Vec2 camera_size = {float(kWindowSize), float(kWindowSize)});
};

// A record of the whole texture `id` of `w` × `h` texels, drawn 1:1 with its top-left corner at
// (x, y).
DrawRecord quad(kla::TextureId id, std::uint32_t w, std::uint32_t h, float x, float y,
                std::uint32_t color = 0xffffffff);

Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y);

}  // namespace velmora::world::testing

