#pragma once
// The splash screen. The window is created hidden; as soon as the renderer exists the splash
// shows it and presents one frame: the clear colour with the splash animation's first frame in
// the middle of a view 640 units wide. The picture stays while the rest of start-up runs and is
// replaced by the run loop's first frame. Nothing here stops start-up: a failure is logged.

#include <cstdint>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/interfaces/window.hpp"
#include "kiln/klr/gl_renderer.hpp"

namespace velmora::bird {

// The splash animation.
inline constexpr kiln::kla::AssetId kSplashAnimation = kiln::kla::AssetId(0x82678992e751815bull);
// The view's width in units; its height follows the window's shape.
inline constexpr float kSplashViewWidth = 640.0f;

// The view's size for a window of `width` × `height` pixels (a width below 1 counts as 1).
struct SplashView {
    float width = 0, height = 0;
};
SplashView splash_view(std::uint32_t width, std::uint32_t height);

// `clear_color`: packed sRGB, red in the low byte.
void show_splash(const kiln::klr::GlRenderer& renderer, const kiln::kla::AssetDatabase& db, kiln::kle::Window& window,
                 const kiln::kle::WindowMode& placement, std::uint32_t clear_color);

}  // namespace velmora::bird
