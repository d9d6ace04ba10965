/*
 * Decodes script numbers into key, mouse-button, gamepad-button and gamepad-axis codes, and
 * implements the input builtins over the engine platform's input state. Each code family starts at
 * its own base constant: a value is decoded by subtracting the base and range-checking the rest.
 * Key values below their base are read as character codes instead. Builtins borrow the Engine for
 * one call and read keyboard, mouse or gamepad state; the world mouse coordinates also borrow the
 * World, but only after the Engine is released. A down, pressed or released predicate is applied
 * either to one button or, for the "any" codes, to all of them. Gamepads are looked up by slot,
 * and a missing one fails with GamepadDoesNotExist.
 */
#include "velmora/runner/api/input.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/renderer/ortho_projection.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::input {

namespace kle = kiln::kle;

// ---- Conversions -------------------------------------------------------------------------------

namespace {

// Consecutive bases are 32767 apart. A value minus its family's base is the index within that
// family.
constexpr int64_t kKeyBase = 32767;
constexpr int64_t kMouseBase = 65534;
constexpr int64_t kGamepadButtonBase = 98301;
constexpr int64_t kGamepadAxisBase = 131068;

// The key of a character code: '0'-'9' are keys 10-19, 'A'-'Z' keys 29-54.
std::optional<uint8_t> key_of_character(uint32_t c) {
    // Example: '7' (55) gives key 17, and 'C' gives key 31. Lowercase letters and every other
    // character give none.
    if (c >= '0' && c <= '9') return uint8_t(10 + (c - '0'));
    if (c >= 'A' && c <= 'Z') return uint8_t(29 + (c - 'A'));
    return std::nullopt;
}

// One error serves both the out-of-range offset and the unmapped character.
[[gnu::cold]] vm::TypeError bad_key_code() { return vm::TypeError{"a valid numerical KeyCode", "a number out of range"}; }

}  // namespace

// Example: kKeyBase + 3 gives key 3, and kKeyBase + kAnyKey gives the any-key code. Anything past
// kAnyKey above the base fails.
Result<KeyCode, vm::TypeError> key_code_of(const vm::Value& v) {
    auto n = binding_detail::i64_of(v);
    if (!n) [[unlikely]]
        return unexpected(std::move(n).error());
    if (*n >= kKeyBase) {
        const int64_t i = *n - kKeyBase;
        if (i == kAnyKey) return KeyCode{true, kAnyKey};
        if (i < kAnyKey) return KeyCode{false, uint8_t(i)};
        return unexpected(bad_key_code());
    }
    // Below the constants: a character code in the low 32 bits (every character but the digits and
    // capital letters, surrogates and codes past U+10FFFF fail alike).
    const auto key = key_of_character(uint32_t(uint64_t(*n)));
    if (!key) return unexpected(bad_key_code());
    return KeyCode{false, *key};
}

Result<MouseButton, vm::TypeError> mouse_button_of(const vm::Value& v) {
    auto n = binding_detail::i64_of(v);
    if (!n) [[unlikely]]
        return unexpected(std::move(n).error());
    // The offset is computed before the lower-bound test, but it is only used once both tests
    // pass. kMouseBase + kAnyMouseButton sets any, and its slot is then ignored by check_mouse.
    const int64_t i = *n - kMouseBase;
    if (*n < kMouseBase || i > kAnyMouseButton)
        return unexpected(vm::TypeError{"a valid mouse button", "an invalid number for a mouseb utton"});
    return MouseButton{i == kAnyMouseButton, uint8_t(i)};
}

Result<uint8_t, vm::TypeError> gamepad_button_of(const vm::Value& v) {
    auto n = binding_detail::i64_of(v);
    if (!n) [[unlikely]]
        return unexpected(std::move(n).error());
    // Accepts offsets 0 through kRightTrigger inclusive. The trigger offsets are then read from
    // the axes by check_gamepad.
    if (*n < kGamepadButtonBase || *n - kGamepadButtonBase > kRightTrigger)
        return unexpected(vm::TypeError{"a valid numerical GamepadButton", "a number out of range"});
    return uint8_t(*n - kGamepadButtonBase);
}

Result<uint8_t, vm::TypeError> gamepad_axis_of(const vm::Value& v) {
    auto n = binding_detail::i64_of(v);
    if (!n) [[unlikely]]
        return unexpected(std::move(n).error());
    // Accepts exactly four values, giving axes 0 to 3. For example, kGamepadAxisBase + 2 gives
    // axis 2.
    if (*n < kGamepadAxisBase || *n > kGamepadAxisBase + 3)
        return unexpected(vm::TypeError{"a number between 0x1FFFC..=0x1FFFF", "a number outside that range"});
    return uint8_t(*n - kGamepadAxisBase);
}

// ---- Builtins ----------------------------------------------------------------------------------

namespace {

// Logger for text-input failures, which are logged rather than raised.
spdlog::logger& input_log() { return anvil::named_logger("velmora::runner::api::input"); }

const kle::Input& input_of(const FreezeRef<kle::Engine>& engine) { return engine->platform->input(); }

// The slot of a script's gamepad index; none for a negative or too large one.
std::optional<uint32_t> slot_of(int64_t gamepad) {
    // Out-of-range indices give none, so they never wrap into a real slot. For example, -1 reports
    // no gamepad instead of becoming slot 4294967295.
    if (gamepad < 0 || gamepad > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(gamepad);
}

const kle::GamepadState* find_gamepad(const kle::Input& input, int64_t gamepad) {
    const auto slot = slot_of(gamepad);
    return slot ? input.gamepad(*slot) : nullptr;
}

// With any set, true if the predicate holds for at least one key. Otherwise only the decoded key's
// state is tested.
template <class Predicate>
bool check_key(vm::Context& cx, KeyCode key, Predicate predicate) {
    auto engine = borrow<kle::Engine>(cx);
    const auto& keys = input_of(engine).keyboard().keys;
    if (key.any) return std::any_of(keys.begin(), keys.end(), predicate);
    return predicate(keys[key.index]);
}

// Same as check_key, over the mouse buttons, indexed by slot.
template <class Predicate>
bool check_mouse(vm::Context& cx, MouseButton button, Predicate predicate) {
    auto engine = borrow<kle::Engine>(cx);
    const auto& buttons = input_of(engine).mouse().buttons;
    if (button.any) return std::any_of(buttons.begin(), buttons.end(), predicate);
    return predicate(buttons[button.slot]);
}

// The three predicates shared by the keyboard, mouse and gamepad checks.
constexpr auto kDown = [](kle::ButtonState b) { return b.down(); };
constexpr auto kPressed = [](kle::ButtonState b) { return b.pressed(); };
constexpr auto kReleased = [](kle::ButtonState b) { return b.is_released(); };

bool keyboard_check(vm::Context& cx, KeyCode key) { return check_key(cx, key, kDown); }
bool keyboard_check_pressed(vm::Context& cx, KeyCode key) { return check_key(cx, key, kPressed); }
bool keyboard_check_released(vm::Context& cx, KeyCode key) { return check_key(cx, key, kReleased); }

// Control, or the second flag, which no backend sets.
bool keyboard_check_control_modifier(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return (input_of(engine).keyboard().modifiers & (kle::kModifierControl | 2)) != 0;
}

vm::String* keyboard_string(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return vm::intern_string(cx, input_of(engine).keyboard().text);
}

// Text input with its area at the window's origin, 0 × 0 physical pixels.
void start_text_input(vm::Context& cx) {
    // A failure is logged and the script carries on. The builtin returns nothing either way.
    auto engine = borrow<kle::Engine>(cx);
    auto started = engine->platform->window_mut().start_text_input(kle::PhysicalSize{0, 0}, kle::PhysicalSize{0, 0});
    if (!started) input_log().error("failed to start text input: {}", started.error().message());
}

// As with starting: the error is logged, not raised.
void stop_text_input(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    auto stopped = engine->platform->window_mut().stop_text_input();
    if (!stopped) input_log().error("failed to stop text input: {}", stopped.error().message());
}

bool mouse_check_button(vm::Context& cx, MouseButton b) { return check_mouse(cx, b, kDown); }
bool mouse_check_button_pressed(vm::Context& cx, MouseButton b) { return check_mouse(cx, b, kPressed); }
bool mouse_check_button_released(vm::Context& cx, MouseButton b) { return check_mouse(cx, b, kReleased); }

bool mouse_wheel_up(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    // The ±0.1 threshold makes small wheel deltas count as neither direction. For example, y =
    // 0.05 makes both wheel_up and wheel_down false.
    return input_of(engine).mouse().wheel.y > 0.1f;
}
bool mouse_wheel_down(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return input_of(engine).mouse().wheel.y < -0.1f;
}

// The world point under the mouse: the Engine is released before the World is borrowed.
kle::Vec2 mouse_world(vm::Context& cx) {
    kle::Vec2 at;
    kiln::kla::UVec2 size;
    {
        auto engine = borrow<kle::Engine>(cx);
        at = input_of(engine).mouse().position;
        size = engine->platform->window().size();
    }
    // The World is borrowed only after the Engine's scope has closed. The window size serves as
    // the viewport for the camera transform.
    auto world = borrow<world::World>(cx);
    return kle::screen_to_world(world->screen->camera, at.x, at.y, float(size.x), float(size.y), 1.0f);
}
// Each coordinate is computed on its own, so reading both costs two round trips through both
// borrows.
double mouse_x(vm::Context& cx) { return double(mouse_world(cx).x); }
double mouse_y(vm::Context& cx) { return double(mouse_world(cx).y); }

// The mouse position in the window's physical pixels.
double device_mouse_x_to_gui(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    // Example: x = 100 at pixel density 2 gives 200.
    return double(input_of(engine).mouse().position.x * engine->platform->window().pixel_density());
}
double device_mouse_y_to_gui(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return double(input_of(engine).mouse().position.y * engine->platform->window().pixel_density());
}

bool gamepad_is_connected(vm::Context& cx, int64_t gamepad) {
    auto engine = borrow<kle::Engine>(cx);
    return find_gamepad(input_of(engine), gamepad) != nullptr;
}

int64_t gamepad_connected_count(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    return input_of(engine).gamepad_count();
}

vm::Value gamepads_connected(vm::Context& cx) {
    auto engine = borrow<kle::Engine>(cx);
    // Slot numbers, which gamepad_is_connected and the other gamepad builtins accept as indices.
    const auto slots = input_of(engine).gamepads();
    vm::Array* out = vm::Array::with_capacity(cx, slots.size());
    {
        // The values are filled through a borrow of the array that is closed before the array is
        // returned.
        auto values = out->borrow_mut(cx);
        for (const uint32_t slot : slots) values.values().push_back(vm::Value::integer(slot));
    }
    return vm::Value::array(out);
}

template <class Predicate>
Result<bool, GamepadDoesNotExist> check_gamepad(vm::Context& cx, GamepadButton button, Predicate predicate,
                                                bool trigger_answer) {
    auto engine = borrow<kle::Engine>(cx);
    // A missing pad fails before the button is looked at, even for a released trigger.
    const kle::GamepadState* pad = find_gamepad(input_of(engine), button.gamepad);
    if (!pad) return unexpected(GamepadDoesNotExist{});
    // Triggers are read from axes rather than button state: axis 4 for the left trigger and axis 5
    // for the right, compared against kTriggerThreshold. When trigger_answer is false, the answer
    // is false and the axis is never read.
    if (button.trigger()) {
        if (!trigger_answer) return false;
        const float value = pad->axes[button.index == kLeftTrigger ? 4 : 5];
        return value > kTriggerThreshold;
    }
    return predicate(pad->buttons[button.index]);
}

Result<bool, GamepadDoesNotExist> gamepad_button_check(vm::Context& cx, GamepadButton b) {
    return check_gamepad(cx, b, kDown, true);
}
Result<bool, GamepadDoesNotExist> gamepad_button_check_pressed(vm::Context& cx, GamepadButton b) {
    return check_gamepad(cx, b, kPressed, true);
}
// A trigger is never released.
Result<bool, GamepadDoesNotExist> gamepad_button_check_released(vm::Context& cx, GamepadButton b) {
    return check_gamepad(cx, b, kReleased, false);
}

// Inside the dead zone (x² + y² below it) both components read 0; vertical axes point down.
Result<double, GamepadDoesNotExist> gamepad_axis_value(vm::Context& cx, GamepadAxis a) {
    auto engine = borrow<kle::Engine>(cx);
    const kle::GamepadState* pad = find_gamepad(input_of(engine), a.gamepad);
    if (!pad) return unexpected(GamepadDoesNotExist{});
    // Axes 0 and 1 read the stick at axes[0..1], and axes 2 and 3 the stick at axes[2..3]. Odd
    // axes return the stick's x and even axes its negated y. Example: axis 2 returns -axes[3], and
    // axis 3 returns axes[2].
    const size_t stick = a.axis < 2 ? 0 : 2;
    float x = pad->axes[stick];
    float y = pad->axes[stick + 1];
    // The squared length is compared with dead_zone as stored. Example: with dead_zone 0.04, a
    // stick at (0.1, 0.1) gives 0.02, so both components read 0.
    if (x * x + y * y < pad->dead_zone) x = y = 0.0f;
    const bool horizontal = a.axis % 2 == 1;
    return double(horizontal ? x : -y);
}

// Stores the strengths; the platform sends them to the device after every step.
Result<void, GamepadDoesNotExist> gamepad_set_vibration(vm::Context& cx, int64_t gamepad, float high, float low) {
    // A mutable borrow, because the strengths are written into the pad's state. The slot check
    // matches find_gamepad's.
    auto engine = borrow_mut<kle::Engine>(cx);
    const auto slot = slot_of(gamepad);
    kle::GamepadState* pad = slot ? engine->platform->input_mut().gamepad_mut(*slot) : nullptr;
    if (!pad) return unexpected(GamepadDoesNotExist{});
    pad->vibration = {high, low};
    return {};
}

// Registration table; input_builtins hands it out in this order.
constexpr BuiltinRow kInputBuiltins[] = {
    VELMORA_API_BUILTIN(input, keyboard_check),
    VELMORA_API_BUILTIN(input, keyboard_check_pressed),
    VELMORA_API_BUILTIN(input, keyboard_check_released),
    VELMORA_API_BUILTIN(input, mouse_check_button),
    VELMORA_API_BUILTIN(input, mouse_check_button_pressed),
    VELMORA_API_BUILTIN(input, mouse_check_button_released),
    VELMORA_API_BUILTIN(input, mouse_wheel_up),
    VELMORA_API_BUILTIN(input, mouse_wheel_down),
    VELMORA_API_BUILTIN(input, gamepad_axis_value),
    VELMORA_API_BUILTIN(input, gamepad_button_check),
    VELMORA_API_BUILTIN(input, gamepad_button_check_pressed),
    VELMORA_API_BUILTIN(input, gamepad_button_check_released),
    VELMORA_API_BUILTIN(input, gamepad_set_vibration),
    VELMORA_API_BUILTIN(input, gamepad_is_connected),
    VELMORA_API_BUILTIN(input, gamepad_connected_count),
    VELMORA_API_BUILTIN(input, gamepads_connected),
    VELMORA_API_BUILTIN(input, device_mouse_x_to_gui),
    VELMORA_API_BUILTIN(input, device_mouse_y_to_gui),
    VELMORA_API_BUILTIN(input, start_text_input),
    VELMORA_API_BUILTIN(input, stop_text_input),
    VELMORA_API_BUILTIN(input, keyboard_string),
    VELMORA_API_BUILTIN(input, keyboard_check_control_modifier),
    VELMORA_API_BUILTIN(input, mouse_x),
    VELMORA_API_BUILTIN(input, mouse_y),
};

}  // namespace

std::span<const BuiltinRow> input_builtins() { return kInputBuiltins; }

}  // namespace velmora::runner::api::input
