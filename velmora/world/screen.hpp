#pragma once
// What the frame's picture is drawn with and onto: the camera, the render surfaces, the built-in
// shaders, the background colour, the font text is drawn with and the renderer. Start-up fills it
// (headless there is no renderer and no surface); the camera, surface, gpu, text and layer
// builtins change it, and every flush reads it (`WorldHost::flush_view`).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kle/renderer/ortho_projection.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "velmora/world/shaders.hpp"

namespace kiln::kla {
class Font;
}
namespace kiln::klr {
class GlRenderer;
}

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace klr = kiln::klr;

struct Screen {
    // Rooms lay out y downward, so the camera's view top is the window's top.
    kle::OrthoProjection camera = kle::OrthoProjection::y_down(1.0f, 1.0f);
    std::array<float, 4> camera_view{1.0f, 1.0f, 0.0f, 0.0f};  // width, height, x, y
    // The camera's view position (its top-left corner in the world) and size; the size also
    // recomputes the projection. Every frame's drawing starts from them.
    void set_camera_view_pos(float x, float y);
    void set_camera_view_size(float width, float height);

    // The font text is drawn and measured with until another is bound; none at first.
    struct BoundFont {
        std::shared_ptr<const kla::Font> font;
        kla::AssetId id{};
    };
    std::optional<BoundFont> bound_font;

    std::vector<klr::Framebuffer> surfaces;  // in surface-id order; none headless
    ShaderTable shaders;
    uint32_t background_color = 0xFF000000u;  // sRGB, red in the low byte
    std::shared_ptr<klr::GlRenderer> renderer;  // none headless
    kla::UVec2 window_pixels;
};

}  // namespace velmora::world
