#pragma once
// The `input` module: the keyboard, the mouse, gamepads and typed text as of the current fixed
// step, read through the engine's platform, and gamepad rumble; and the 69 input constants through
// which scripts name keys, mouse buttons, gamepad buttons and axes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "anvil/vm/error.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::input {

// The groups of input constants: a constant's value is 32767 × kind + code.
enum class InputKind : uint8_t { Key = 1, MouseButton = 2, GamepadButton = 3, GamepadAxis = 4 };

struct InputConstant {
    std::string_view name;
    InputKind kind;
    uint16_t code;
    constexpr int64_t value() const { return 32767 * int64_t(kind) + code; }
};

// In registration order.
inline constexpr std::array<InputConstant, 69> kInputConstants = {{
    {"vk_semicolon", InputKind::Key, 20},
    {"vk_square_bracket_right", InputKind::Key, 28},
    {"vk_square_bracket_left", InputKind::Key, 26},
    {"vk_slash", InputKind::Key, 9},
    {"vk_delete", InputKind::Key, 55},
    {"vk_space", InputKind::Key, 4},
    {"vk_tab", InputKind::Key, 1},
    {"vk_backspace", InputKind::Key, 0},
    {"vk_enter", InputKind::Key, 2},
    {"vk_up", InputKind::Key, 71},
    {"vk_down", InputKind::Key, 70},
    {"vk_left", InputKind::Key, 69},
    {"vk_right", InputKind::Key, 68},
    {"vk_f1", InputKind::Key, 56},
    {"vk_f2", InputKind::Key, 57},
    {"vk_f3", InputKind::Key, 58},
    {"vk_f4", InputKind::Key, 59},
    {"vk_f5", InputKind::Key, 60},
    {"vk_f6", InputKind::Key, 61},
    {"vk_f7", InputKind::Key, 62},
    {"vk_f8", InputKind::Key, 63},
    {"vk_f9", InputKind::Key, 64},
    {"vk_f10", InputKind::Key, 65},
    {"vk_f11", InputKind::Key, 66},
    {"vk_f12", InputKind::Key, 67},
    {"vk_escape", InputKind::Key, 3},
    {"vk_comma", InputKind::Key, 5},
    {"vk_period", InputKind::Key, 8},
    {"vk_grave", InputKind::Key, 72},
    {"vk_plus", InputKind::Key, 7},
    {"vk_minus", InputKind::Key, 6},
    {"vk_equals", InputKind::Key, 7},
    {"vk_end", InputKind::Key, 73},
    {"vk_pagedown", InputKind::Key, 74},
    {"vk_pageup", InputKind::Key, 75},
    {"vk_insert", InputKind::Key, 76},
    {"vk_home", InputKind::Key, 77},
    {"vk_caps_lock", InputKind::Key, 22},
    {"vk_shift", InputKind::Key, 78},
    {"vk_control", InputKind::Key, 79},
    {"gp_select", InputKind::GamepadButton, 5},
    {"gp_start", InputKind::GamepadButton, 4},
    {"gp_stickl", InputKind::GamepadButton, 8},
    {"gp_stickr", InputKind::GamepadButton, 9},
    {"gp_padu", InputKind::GamepadButton, 11},
    {"gp_padd", InputKind::GamepadButton, 13},
    {"gp_padl", InputKind::GamepadButton, 12},
    {"gp_padr", InputKind::GamepadButton, 10},
    {"gp_face4", InputKind::GamepadButton, 1},
    {"gp_face3", InputKind::GamepadButton, 2},
    {"gp_face2", InputKind::GamepadButton, 0},
    {"gp_face1", InputKind::GamepadButton, 3},
    {"gp_shoulderl", InputKind::GamepadButton, 6},
    {"gp_shoulderr", InputKind::GamepadButton, 7},
    {"gp_paddler", InputKind::GamepadButton, 14},
    {"gp_paddlel", InputKind::GamepadButton, 16},
    {"gp_paddlerb", InputKind::GamepadButton, 15},
    {"gp_paddlelb", InputKind::GamepadButton, 17},
    {"gp_axislv", InputKind::GamepadAxis, 0},
    {"gp_axislh", InputKind::GamepadAxis, 1},
    {"gp_axisrv", InputKind::GamepadAxis, 2},
    {"gp_axisrh", InputKind::GamepadAxis, 3},
    {"vk_anykey", InputKind::Key, 80},
    {"mb_left", InputKind::MouseButton, 0},
    {"mb_middle", InputKind::MouseButton, 2},
    {"mb_right", InputKind::MouseButton, 1},
    {"mb_any", InputKind::MouseButton, 3},
    {"gp_shoulderlb", InputKind::GamepadButton, 18},
    {"gp_shoulderrb", InputKind::GamepadButton, 19},
}};

// The key index that stands for "any key", and the mouse slot that stands for "any button".
inline constexpr uint8_t kAnyKey = 80;
inline constexpr uint8_t kAnyMouseButton = 3;
// Gamepad button indexes 18 and 19 are the left and right trigger, read as buttons.
inline constexpr uint8_t kLeftTrigger = 18;
inline constexpr uint8_t kRightTrigger = 19;
// A trigger reads as down above this value.
inline constexpr float kTriggerThreshold = 0.25f;

// A keyboard key argument: a key index 0 to 79, or any key (index 80).
struct KeyCode {
    bool any = false;
    uint8_t index = 0;
};
// A mouse button argument: slot 0 left, 1 right, 2 middle, or any button.
struct MouseButton {
    bool any = false;
    uint8_t slot = 0;
};
// A gamepad index with a button 0 to 19 (18 and 19 the triggers).
struct GamepadButton {
    int64_t gamepad = 0;
    uint8_t index = 0;
    bool trigger() const { return index >= kLeftTrigger; }
};
// A gamepad index with an axis: 0 left stick vertical, 1 left horizontal, 2 right vertical,
// 3 right horizontal.
struct GamepadAxis {
    int64_t gamepad = 0;
    uint8_t axis = 0;
};

// The conversions, with the scripts' error texts.
Result<KeyCode, vm::TypeError> key_code_of(const vm::Value& v);
Result<MouseButton, vm::TypeError> mouse_button_of(const vm::Value& v);
Result<uint8_t, vm::TypeError> gamepad_button_of(const vm::Value& v);
Result<uint8_t, vm::TypeError> gamepad_axis_of(const vm::Value& v);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> input_builtins();

}  // namespace velmora::runner::api::input

namespace velmora::host {

template <>
struct ArgReader<runner::api::input::KeyCode> {
    static auto read(ArgCursor& a) { return runner::api::input::key_code_of(a.next_or_undefined()); }
};
template <>
struct ArgReader<runner::api::input::MouseButton> {
    static auto read(ArgCursor& a) { return runner::api::input::mouse_button_of(a.next_or_undefined()); }
};
template <>
struct ArgReader<runner::api::input::GamepadButton> {
    static Result<runner::api::input::GamepadButton, vm::TypeError> read(ArgCursor& a) {
        auto pad = vm::from_value_i64(a.next_or_undefined());
        if (!pad) return unexpected(std::move(pad).error());
        auto button = runner::api::input::gamepad_button_of(a.next_or_undefined());
        if (!button) return unexpected(std::move(button).error());
        return runner::api::input::GamepadButton{*pad, *button};
    }
};
template <>
struct ArgReader<runner::api::input::GamepadAxis> {
    static Result<runner::api::input::GamepadAxis, vm::TypeError> read(ArgCursor& a) {
        auto pad = vm::from_value_i64(a.next_or_undefined());
        if (!pad) return unexpected(std::move(pad).error());
        auto axis = runner::api::input::gamepad_axis_of(a.next_or_undefined());
        if (!axis) return unexpected(std::move(axis).error());
        return runner::api::input::GamepadAxis{*pad, *axis};
    }
};

}  // namespace velmora::host
