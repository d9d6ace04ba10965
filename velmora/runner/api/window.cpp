/*
 * Implements the window script module over the engine's platform window, plus the helpers that
 * turn a sprite into an SDL colour cursor. Window builtins borrow the Engine, act on the window
 * and log failures instead of returning them, except window_set_size, which reports them as false.
 * For cursors, window_set_cursor_sprite_ext sizes a frame with cursor_size, copies and rescales
 * its pixels with cursor_pixels, creates the cursor and stores it in a per-thread cache keyed by
 * sprite id and scale. The cache owns each cursor until remember_cursor replaces it or
 * clear_cursor_cache destroys it.
 */
#include "velmora/runner/api/window.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/float_text.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/sdl_backend/clipboard.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::window {

namespace kle = kiln::kle;
namespace kla = kiln::kla;
namespace sdl = kiln::sdl_backend;

std::optional<std::pair<uint32_t, uint32_t>> cursor_size(uint32_t width, uint32_t height, float scale) {
    // The negated comparison also rejects NaN. Zero, negative and infinite scales give no size.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return std::nullopt;
    // For example, a 32x32 frame at scale 1.5 gives 48x48, while scale 0.01 gives 0.32 per side,
    // which fails the check of at least one pixel below.
    const uint32_t w = anvil::util::saturating_cast<uint32_t>(double(float(width) * scale));
    const uint32_t h = anvil::util::saturating_cast<uint32_t>(double(float(height) * scale));
    if (w < 1 || h < 1 || w > kMaxCursorSide || h > kMaxCursorSide) return std::nullopt;
    return std::pair{w, h};
}

std::vector<uint8_t> cursor_pixels(const kla::AnimationBin& image, uint32_t frame_w, uint32_t frame_h, uint32_t out_w,
                                   uint32_t out_h) {
    const uint32_t image_w = image.dimensions.x, image_h = image.dimensions.y;
    // Any of these gives an empty result, which the caller takes as "no cursor". A frame larger
    // than the image, or a level 0 shorter than width times height times 4 bytes, would make the
    // reads below go out of range.
    if (image.levels.empty() || frame_w == 0 || frame_h == 0 || frame_w > image_w || frame_h > image_h ||
        image.levels[0].size() < size_t(image_w) * image_h * 4) {
        return {};
    }
    const std::vector<uint8_t>& src = image.levels[0];
    std::vector<uint8_t> out(size_t(out_w) * out_h * 4);
    for (uint32_t y = 0; y < out_h; ++y) {
        // Nearest-neighbour sampling: with a 16-row frame and a 32-row cursor, y = 5 reads frame
        // row 5*16/32 = 2. The 64-bit product keeps y*frame_h from overflowing.
        const uint32_t sy = uint32_t(uint64_t(y) * frame_h / out_h);  // frame row, top first
        // The frame is the top-left block of the image as displayed, but rows are stored bottom
        // first, so frame row sy sits at stored row image_h-1-sy.
        const size_t row = size_t(image_h - 1 - sy) * image_w;        // stored bottom row first
        for (uint32_t x = 0; x < out_w; ++x) {
            const uint32_t sx = uint32_t(uint64_t(x) * frame_w / out_w);
            const uint8_t* p = &src[(row + sx) * 4];
            uint8_t* q = &out[(size_t(y) * out_w + x) * 4];
            // Channels 0 and 2 are swapped, with green and alpha kept.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    return out;
}

namespace {

spdlog::logger& window_log() { return anvil::named_logger("velmora::runner::api::window"); }

std::unordered_map<uint64_t, CachedCursor>& cursor_cache() {
    // thread_local gives each thread its own cache and its own cursors to destroy.
    thread_local std::unordered_map<uint64_t, CachedCursor> cache;
    return cache;
}

}  // namespace

const CachedCursor* cached_cursor(uint64_t sprite, float scale) {
    auto& cache = cursor_cache();
    auto it = cache.find(sprite);
    // A hit needs the exact float scale; any other scale misses, and the new cursor then replaces
    // the old entry.
    return it != cache.end() && it->second.scale == scale ? &it->second : nullptr;
}

void remember_cursor(uint64_t sprite, CachedCursor entry) {
    // On a repeat id the old SDL cursor is destroyed before being overwritten, since the cache
    // owns it.
    auto [it, added] = cursor_cache().try_emplace(sprite, entry);
    if (!added) {
        sdl::destroy_cursor(it->second.cursor);
        it->second = entry;
    }
}

void clear_cursor_cache() {
    // Every cursor is destroyed, so pointers from cached_cursor are invalid afterwards.
    for (auto& [sprite, entry] : cursor_cache()) sdl::destroy_cursor(entry.cursor);
    cursor_cache().clear();
}

namespace {

// ---- Window state ------------------------------------------------------------------------------

void window_center(vm::Context& cx) {
    auto engine = borrow_mut<kle::Engine>(cx);
    // Failures are only logged; the script sees no error.
    if (auto r = engine->platform->window_mut().center(); !r) window_log().error("failed to center window: {}", r.error().message());
}

void window_raise(vm::Context& cx) {
    auto engine = borrow_mut<kle::Engine>(cx);
    if (auto r = engine->platform->window_mut().raise(); !r) window_log().error("failed to raise window: {}", r.error().message());
}

kla::UVec2 pixels(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    // The size in pixels, which can differ from the window's size on a high-density display.
    return engine->platform->window().size_in_pixels();
}

int64_t window_get_output_width(vm::Context& cx) { return pixels(cx).x; }
int64_t window_get_output_height(vm::Context& cx) { return pixels(cx).y; }
std::pair<int64_t, int64_t> window_get_output_dimensions(vm::Context& cx) {
    const kla::UVec2 size = pixels(cx);
    return {size.x, size.y};
}

// Refused (false) while fullscreen; an error of the window is false too.
bool window_set_size(vm::Context& cx, Xy<uint32_t> size) {
    auto engine = borrow_mut<kle::Engine>(cx);
    kle::Window& window = engine->platform->window_mut();
    // Returns false without touching the window when it is fullscreen.
    if (window.mode().kind == kle::WindowMode::Kind::Fullscreen) return false;
    return window.set_mode(kle::WindowMode::window(kle::PhysicalSize{size.x, size.y})).has_value();
}

void window_set_windowed(vm::Context& cx, Xy<uint32_t> size) {
    auto engine = borrow_mut<kle::Engine>(cx);
    // Unlike window_set_size, this also leaves fullscreen.
    auto r = engine->platform->window_mut().set_mode(kle::WindowMode::window(kle::PhysicalSize{size.x, size.y}));
    if (!r) window_log().error("failed to set windowed: {}", r.error().message());
}

void window_set_fullscreen(vm::Context& cx, bool exclusive) {
    auto engine = borrow_mut<kle::Engine>(cx);
    kle::Window& window = engine->platform->window_mut();
    // The fullscreen kind is set before switching, so the switch uses it; if it fails, no switch
    // is tried and one error is logged.
    auto r = window.set_fullscreen_mode(exclusive);
    if (r) r = window.set_mode(kle::WindowMode::fullscreen());
    if (!r) window_log().error("failed to set fullscreen: {}", r.error().message());
}

void window_enable_borderless_fullscreen(vm::Context& cx, bool enable) {
    auto engine = borrow_mut<kle::Engine>(cx);
    // Only the fullscreen kind changes (exclusive is !enable); the window's current mode stays as
    // it is.
    auto r = engine->platform->window_mut().set_fullscreen_mode(!enable);
    if (!r) window_log().error("failed to set fullscreen mode: {}", r.error().message());
}

bool window_is_fullscreen(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return engine->platform->window().mode().kind == kle::WindowMode::Kind::Fullscreen;
}

bool window_has_focus(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return engine->platform->window().has_keyboard_focus();
}

bool window_has_mouse(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return engine->platform->window().has_mouse_focus();
}

void window_hide_cursor(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    // On other platforms this does nothing.
    if (sdl::is_sdl_platform(*engine->platform)) sdl::hide_cursor();
}

void window_sync(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    sdl::sync_window(*engine->platform);
}

// ---- Sprite cursors ----------------------------------------------------------------------------

Result<void, vm::RuntimeError> window_set_cursor_sprite_ext(vm::Context& cx, int64_t sprite, float scale) {
    auto world = borrow<world::World>(cx);
    // Each Engine borrow sits in its own scope and ends before the next one.
    float density = 1.0f;
    {
        auto engine = borrow<kle::Engine>(cx);
        density = engine->platform->window().pixel_density();
    }
    // Scale is divided by pixel density: scale 2 at density 2 gives s = 1, so a 32-pixel frame
    // makes a 32x32 cursor.
    const float s = scale / density;
    {
        auto engine = borrow<kle::Engine>(cx);
        // Off SDL the call succeeds without checking the sprite id.
        if (!sdl::is_sdl_platform(*engine->platform)) return {};
    }
    // A negative sprite id wraps to a large unsigned key.
    const uint64_t id = uint64_t(sprite);
    if (const CachedCursor* hit = cached_cursor(id, s)) {
        sdl::set_cursor(hit->cursor);
        return {};
    }

    const auto* entry = world->assets.get<kla::AnimationAsset>(kla::AssetId(id));
    if (!entry || !entry->payload.animation) return unexpected(vm::RuntimeError(InvalidId("Animation")));
    const kla::Animation& animation = *entry->payload.animation;
    const uint32_t frame_w = animation.frame_size.x, frame_h = animation.frame_size.y;
    const auto size = cursor_size(frame_w, frame_h, s);
    if (!size) {
        // The sizes are computed again only for the message, e.g. s = 0 reports a 0x0 cursor.
        const uint32_t w = anvil::util::saturating_cast<uint32_t>(double(float(frame_w) * s));
        const uint32_t h = anvil::util::saturating_cast<uint32_t>(double(float(frame_h) * s));
        return unexpected(vm::RuntimeError(MessageError{fmt::format(
            "cursor scale {} gives a {}x{} cursor; each side must be 1 to {} pixels", vm::f32_display(s), w, h,
            kMaxCursorSide)}));
    }
    if (!entry->payload.image) return {};  // no pixels kept on the CPU side: no cursor
    std::vector<uint8_t> rgba = cursor_pixels(*entry->payload.image, frame_w, frame_h, size->first, size->second);
    if (rgba.empty()) return {};

    // Creation failure is logged, and the call still succeeds.
    auto made = sdl::create_color_cursor(std::move(rgba), size->first, size->second);
    if (!made) {
        window_log().error("failed to create cursor: {}", made.error().message());
        return {};
    }
    // The new cursor is set before remember_cursor destroys any older cursor cached for this
    // sprite, so the cursor being destroyed is never the active one.
    sdl::set_cursor(*made);
    remember_cursor(id, CachedCursor{*made, s});
    return {};
}

// The order in which window_builtins hands the builtins out.
constexpr BuiltinRow kWindowBuiltins[] = {
    VELMORA_API_BUILTIN(window, window_hide_cursor),
    VELMORA_API_BUILTIN(window, window_set_cursor_sprite_ext),
    VELMORA_API_BUILTIN(window, window_center),
    VELMORA_API_BUILTIN(window, window_has_focus),
    VELMORA_API_BUILTIN(window, window_has_mouse),
    VELMORA_API_BUILTIN(window, window_enable_borderless_fullscreen),
    VELMORA_API_BUILTIN(window, window_set_fullscreen),
    VELMORA_API_BUILTIN(window, window_set_windowed),
    VELMORA_API_BUILTIN(window, window_is_fullscreen),
    VELMORA_API_BUILTIN(window, window_set_size),
    VELMORA_API_BUILTIN(window, window_get_output_dimensions),
    VELMORA_API_BUILTIN(window, window_get_output_width),
    VELMORA_API_BUILTIN(window, window_get_output_height),
    VELMORA_API_BUILTIN(window, window_sync),
    VELMORA_API_BUILTIN(window, window_raise),
};

}  // namespace

std::span<const BuiltinRow> window_builtins() { return kWindowBuiltins; }

}  // namespace velmora::runner::api::window
