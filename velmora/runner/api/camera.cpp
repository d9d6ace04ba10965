/*
 * Binds eight camera builtins. Four read and write the World camera through the World's screen,
 * which lasts across frames. The other four read and write the view of the draw state loaned for
 * the current draw. Those draw variants first borrow that draw state and fail with
 * `DrawStateUnavailable` when none is loaned, while the World variants need only the World.
 * Getters return two-element pairs of doubles.
 */
#include "velmora/runner/api/camera.hpp"

#include <array>

#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::camera {

using world::DrawState;

namespace {

using Pair = std::array<double, 2>;

void camera_set_view_size(vm::Context& cx, Xy<float> size) {
    borrow_mut<world::World>(cx)->screen->set_camera_view_size(size.x, size.y);
}

void camera_set_view_pos(vm::Context& cx, Xy<float> at) {
    borrow_mut<world::World>(cx)->screen->set_camera_view_pos(at.x, at.y);
}

Pair camera_get_view_size(vm::Context& cx) {
    const auto w = borrow_mut<world::World>(cx);
    // `camera_view` holds the size in slots 0 and 1 and the position in slots 2 and 3, which the
    // position getter below reads.
    return {w->screen->camera_view[0], w->screen->camera_view[1]};
}

Pair camera_get_view_pos(vm::Context& cx) {
    const auto w = borrow_mut<world::World>(cx);
    return {w->screen->camera_view[2], w->screen->camera_view[3]};
}

Result<void, DrawStateUnavailable> draw_camera_set_view_size(vm::Context& cx, Xy<float> size) {
    auto ds = borrow_draw_state<DrawState>(cx);
    // Without a loaned draw state the call fails before changing anything.
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->set_view_size(kiln::kle::Vec2{size.x, size.y});
    return {};
}

Result<void, DrawStateUnavailable> draw_camera_set_view_pos(vm::Context& cx, Xy<float> at) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->set_view_pos(kiln::kle::Vec2{at.x, at.y});
    return {};
}

// Undefined while the size is (0, 0): the projection's own size applies then.
Result<std::optional<Pair>, DrawStateUnavailable> draw_camera_get_view_size(vm::Context& cx) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const kiln::kle::Vec2 size = (*ds)->state().view_size;
    // Only both components at zero count as unset: a size of (0, 240) is returned as the pair (0,
    // 240).
    if (size.x == 0.0f && size.y == 0.0f) return std::optional<Pair>();
    return std::optional<Pair>(Pair{size.x, size.y});
}

Result<Pair, DrawStateUnavailable> draw_camera_get_view_pos(vm::Context& cx) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const kiln::kle::Vec2 at = (*ds)->state().view_pos;
    return Pair{at.x, at.y};
}

// In the order scripts have always seen them registered.
const BuiltinRow kCameraBuiltins[] = {
    VELMORA_API_BUILTIN(camera, camera_set_view_size),
    VELMORA_API_BUILTIN(camera, camera_set_view_pos),
    VELMORA_API_BUILTIN(camera, camera_get_view_size),
    VELMORA_API_BUILTIN(camera, camera_get_view_pos),
    VELMORA_API_BUILTIN(camera, draw_camera_set_view_size),
    VELMORA_API_BUILTIN(camera, draw_camera_set_view_pos),
    VELMORA_API_BUILTIN(camera, draw_camera_get_view_size),
    VELMORA_API_BUILTIN(camera, draw_camera_get_view_pos),
};

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const BuiltinRow> camera_builtins() { return kCameraBuiltins; }

}  // namespace velmora::runner::api::camera
