#pragma once
// The keyboard, mouse and gamepads as of the current fixed step. The backend applies events to
// these records and ages them after each step (`end_step`); the input builtins read them through
// the engine's platform. The records' layout is what those builtins rely on.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kiln/interfaces/type_identity.hpp"
#include "kiln/interfaces/vec2.hpp"

namespace kiln::kle {

// One key, mouse button or gamepad button: two bytes.
struct ButtonState {
    static constexpr std::uint8_t kHeld = 0;     // down since an earlier step
    static constexpr std::uint8_t kPressed = 1;  // went down during the current step
    static constexpr std::uint8_t kUp = 2;

    std::uint8_t state = kUp;
    // Went up during the current step while down; meaningful only while the state is not up.
    std::uint8_t released = 0;

    constexpr bool down() const { return state != kUp && released == 0; }
    constexpr bool pressed() const { return state == kPressed; }
    constexpr bool is_released() const { return state == kHeld && released != 0; }
    friend constexpr bool operator==(ButtonState, ButtonState) = default;
};
static_assert(sizeof(ButtonState) == 2);

inline constexpr std::size_t kKeyCount = 80;
inline constexpr std::size_t kMouseButtonCount = 3;  // left, right, middle
inline constexpr std::size_t kGamepadButtonCount = 18;
inline constexpr std::size_t kGamepadAxisCount = 6;

// Bits of `KeyboardState::modifiers`.
inline constexpr std::uint8_t kModifierShift = 1;
inline constexpr std::uint8_t kModifierControl = 4;
inline constexpr std::uint8_t kModifierAlt = 8;

struct KeyboardState {
    std::string text;  // UTF-8 typed during the current step
    std::array<ButtonState, kKeyCount> keys{};
    std::uint8_t modifiers = 0;  // from the latest key event
};

struct MouseState {
    Vec2 position;  // window units, from the latest motion
    Vec2 wheel;     // the latest wheel event of the current step
    std::array<ButtonState, kMouseButtonCount> buttons{};
};

struct GamepadState {
    std::array<ButtonState, kGamepadButtonCount> buttons{};
    // Left stick x and y, right stick x and y, left and right trigger; stick y points up.
    std::array<float, kGamepadAxisCount> axes{};
    // High-frequency motor strength, then low-frequency; sent to the device every step.
    std::array<float, 2> vibration{};
    float dead_zone = 0.04f;  // compared with x² + y² of a stick
};

struct GamepadDetails {
    std::string name;
    std::array<std::uint8_t, 16> guid{};
    std::uint32_t slot = 0;
};

class Input {
public:
    virtual ~Input() = default;

    virtual TypeIdentity type_id() const = 0;
    // Ages the records after a fixed step: pressed becomes held, held-and-released becomes up;
    // the text and the wheel are emptied.
    virtual void end_step() = 0;
    // Between event handling and the steps of a frame.
    virtual void after_events() = 0;
    virtual const MouseState& mouse() const = 0;
    virtual const KeyboardState& keyboard() const = 0;
    virtual std::uint32_t gamepad_count() const = 0;
    // None for a vacant or out-of-range slot.
    virtual const GamepadState* gamepad(std::uint32_t slot) const = 0;
    virtual GamepadState* gamepad_mut(std::uint32_t slot) = 0;
    // The occupied slots in ascending order.
    virtual std::span<const std::uint32_t> gamepads() const = 0;
    virtual std::optional<std::uint32_t> first_gamepad() const = 0;
    virtual std::optional<GamepadDetails> gamepad_details(std::uint32_t slot) const = 0;
};

}  // namespace kiln::kle
