#pragma once
// The `window` module: the game window's size, windowed and fullscreen modes, focus, position,
// stacking, the system cursor and cursors made from sprites, over the engine platform's window.
// SDL-only operations (cursors, sync) go through `kiln/sdl_backend/cursor.hpp` and do nothing on
// another platform.
//
// Sprite cursors are cached per sprite on the main thread for the run: a call with the same
// sprite and effective scale (scale / pixel density) sets the cached cursor again; another scale
// builds a new one, which replaces the entry only once it is made.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/sdl_backend/cursor.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::window {

// A cursor side is 1 to this many pixels.
inline constexpr uint32_t kMaxCursorSide = 256;

// The cursor size for a frame of `width` × `height` at effective scale `scale`: each product
// converted to 32 bits (saturating, NaN 0); nothing when the scale is not finite and positive or
// a side falls outside 1 … `kMaxCursorSide`.
std::optional<std::pair<uint32_t, uint32_t>> cursor_size(uint32_t width, uint32_t height, float scale);

// Frame 0 of a decoded strip (B, G, R, A, bottom row first; frame 0 at the image's top left) as
// R, G, B, A rows top first, resized with nearest-neighbour sampling to `out_w` × `out_h`. Empty
// when the image does not hold the frame.
std::vector<uint8_t> cursor_pixels(const kiln::kla::AnimationBin& image, uint32_t frame_w, uint32_t frame_h,
                                   uint32_t out_w, uint32_t out_h);

// One cursor made from a sprite, and the effective scale it was made for.
struct CachedCursor {
    kiln::sdl_backend::CursorId cursor;
    float scale = 0.0f;
};
// The entry of `sprite` when it was made for exactly `scale` (a NaN scale never matches).
const CachedCursor* cached_cursor(uint64_t sprite, float scale);
// Enters `entry` for `sprite`, freeing the cursor of the entry it replaces.
void remember_cursor(uint64_t sprite, CachedCursor entry);
// Forgets every entry and frees its cursor (tests).
void clear_cursor_cache();

// The builtins of the module, in registration order.
std::span<const BuiltinRow> window_builtins();

}  // namespace velmora::runner::api::window
