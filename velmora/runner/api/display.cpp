/*
 * Implements the display builtins on the engine's window. Width and height are reported in pixels
 * via display_pixels, and vsync is read and set through the window. Failures are logged to the
 * module's named logger rather than raised to scripts.
 */
#include "velmora/runner/api/display.hpp"

#include "anvil/util/named_logger.hpp"
#include "kiln/kle/engine.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::display {

namespace kle = kiln::kle;

namespace {

spdlog::logger& display_log() { return anvil::named_logger("velmora::runner::api::display"); }

}  // namespace

kiln::kla::UVec2 display_pixels(const kle::Window& window) {
    // The window applies the density already: applying it here too would count it twice.
    auto display = window.display_size_in_pixels();
    // When no display size is available, the window's own pixel size is used instead.
    if (!display) return window.size_in_pixels();
    return {display->width, display->height};
}

namespace {

std::int64_t display_get_width(vm::Context& cx) {
    const auto engine = borrow<kle::Engine>(cx);
    // Width and height each borrow the engine only for the read and return one axis of the same
    // display_pixels result.
    return display_pixels(engine->platform->window()).x;
}

std::int64_t display_get_height(vm::Context& cx) {
    const auto engine = borrow<kle::Engine>(cx);
    return display_pixels(engine->platform->window()).y;
}

bool display_get_vsync(vm::Context& cx) {
    const auto engine = borrow_mut<kle::Engine>(cx);
    auto mode = engine->platform->window().vsync();
    // A vsync mode that cannot be read is logged and reported as off.
    if (!mode) {
        display_log().error("failed to reada vsync because {}", mode.error().message());
        return false;
    }
    // Every mode other than Immediate counts as on.
    return *mode != kle::VsyncMode::Immediate;
}

void display_set_vsync(vm::Context& cx, bool on) {
    auto engine = borrow_mut<kle::Engine>(cx);
    // On maps to Vsync and off to Immediate; a failure is only logged, and the script sees no
    // error.
    auto set = engine->platform->window_mut().set_vsync(on ? kle::VsyncMode::Vsync : kle::VsyncMode::Immediate);
    if (!set) display_log().error("failed to set vsync to `{}` -- {}", on ? "true" : "false", set.error().message());
}

// In the order scripts have always seen them registered.
const BuiltinRow kDisplayBuiltins[] = {
    VELMORA_API_BUILTIN(display, display_set_vsync),
    VELMORA_API_BUILTIN(display, display_get_vsync),
    VELMORA_API_BUILTIN(display, display_get_width),
    VELMORA_API_BUILTIN(display, display_get_height),
};

}  // namespace

std::span<const BuiltinRow> display_builtins() { return kDisplayBuiltins; }

}  // namespace velmora::runner::api::display
