/*
 * Sets up a real GL world for flush tests: a renderer over the test context, render targets of the
 * test window's size, the built-in shaders, the GPU side of the draw state and a draw state over
 * it. A failure to build the shaders or insert a texture stops the process. Tests call `begin`,
 * record draws into `draw_state`, then `flush`, which closes the open segment and hands the state
 * with a `FlushView` to the GPU side; `read` fetches a surface's pixels back. The construction
 * order matters: `DrawState` takes the GPU side's texture identity, and the GPU side needs the
 * renderer.
 */
#include "velmora/world/testing/gl_world.hpp"

#include "anvil/util/fatal.hpp"
#include "velmora/world/render_targets.hpp"

namespace velmora::world::testing {

GlWorld::GlWorld() : renderer(kiln::klr::testing::make_renderer()) {
    surfaces = create_render_targets(*renderer, kWindowSize, kWindowSize);
    auto table = create_builtin_shaders(*renderer);
    if (!table) anvil::fatal(table.error().render());
    shaders = std::move(*table);
    gpu = std::make_unique<DrawStateGpu>(renderer);
    draw_state =
        std::make_unique<DrawState>(kle::Vec2{float(kWindowSize), float(kWindowSize)}, gpu->texture_identity());
}

kle::OrthoProjection GlWorld::camera(kle::Vec2 size, kle::Vec2 position) {
    kle::OrthoProjection camera = kle::OrthoProjection::y_down(size.x, size.y);
    camera.position = position;
    camera.position_other = position;
    return camera;
}

FlushView GlWorld::view(kle::Vec2 camera_size) {
    FlushView v;
    v.surfaces = surfaces;
    v.shaders = &shaders;
    v.camera = camera(camera_size);
    v.background_color = 0xff000000;
    v.window_pixels = {kWindowSize, kWindowSize};
    return v;
}

void GlWorld::insert_texture(kla::TextureId id, std::uint32_t width, std::uint32_t height,
                             std::span<const Rgba> pixels, kla::TextureFilterKind filter) {
    std::vector<std::uint8_t> bgra;
    bgra.reserve(pixels.size() * 4);
    // Each pixel goes into the upload in BGRA order, with red and blue swapped, so `bgra` holds
    // four bytes per pixel.
    for (const Rgba& p : pixels) bgra.insert(bgra.end(), {p[2], p[1], p[0], p[3]});
    klr::TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(bgra);
    upload.width = width;
    upload.height = height;
    upload.kind = klr::ChannelKind::Srgba8;
    upload.filter = filter;
    auto key = renderer->textures().borrow_mut()->insert_texture(
        renderer->context(), "test", upload, klr::RegionPlacement{id, klr::kUntrimmed, {0, 0}, {width, height}});
    if (!key) anvil::fatal(key.error().render());
}

std::vector<std::uint8_t> GlWorld::read(RenderTarget target) const {
    const auto image = surfaces[static_cast<std::size_t>(target)].read_pixels();
    if (!image) anvil::fatal("failed to read pixels from framebuffer");
    return image->pixels;
}

void GlWorld::begin(kle::Vec2 size) { draw_state->begin_frame(size, {0, 0}); }

void GlWorld::flush(kle::Vec2 camera_size) {
    // The segment still open is closed first, so the flush sees the records made since the last
    // one.
    draw_state->close_segment();
    gpu->flush(*draw_state, view(camera_size));
}

DrawRecord quad(kla::TextureId id, std::uint32_t w, std::uint32_t h, float x, float y, std::uint32_t color) {
    DrawRecord r;
    r.texture = id;
    r.src = SourceRect{0, 0, w, h};
    r.width = float(w);
    r.height = float(h);
    r.color = color;
    r.x = x;
    r.y = y;
    return r;
}

Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    // For example, width 64 and pixel (2, 2) give i = (2 × 64 + 2) × 4 = 520; `at` throws for an
    // index past the buffer.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba.at(i), rgba.at(i + 1), rgba.at(i + 2), rgba.at(i + 3)};
}

}  // namespace velmora::world::testing

