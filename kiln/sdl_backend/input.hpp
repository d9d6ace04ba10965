#pragma once
// The input part of the SDL backend: keyboard, mouse and gamepad records built from SDL events and
// aged after every fixed step.

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kiln/interfaces/input.hpp"
#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend {

// Rumble is re-sent every step, so this never runs out while a strength is set.
inline constexpr Uint32 kRumbleDurationMs = 1'000'000;

// A motor strength (1 is full) as SDL takes it: × 65,535, clamped to 0 … 65,535, truncated; NaN
// gives 0.
constexpr Uint16 rumble_strength(float strength) {
    const float scaled = strength * 65535.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 65535.0f) return 65535;
    return static_cast<Uint16>(scaled);
}

// A raw axis value scaled so that 32,767 is 1.
constexpr float axis_value(Sint16 raw) { return static_cast<float>(raw) / 32767.0f; }

// The record transitions shared by keys, mouse buttons and gamepad buttons.
constexpr void button_down(kle::ButtonState& b) {
    if (b.state == kle::ButtonState::kUp) b.released = 0;
    b.state = kle::ButtonState::kPressed;
}
constexpr void button_up(kle::ButtonState& b) {
    // An up without a recorded down (it went down while another window had focus) counts as a press.
    if (b.state == kle::ButtonState::kUp) b.state = kle::ButtonState::kPressed;
    b.released = 1;
}
// Pressed becomes held, held with the released flag becomes up; written without branches so that
// the 80 key records age as one vector loop.
constexpr void age_button(kle::ButtonState& b) {
    const std::uint8_t s = b.state;
    const bool pressed = s == kle::ButtonState::kPressed;
    const bool held_released = (s == kle::ButtonState::kHeld) & (b.released != 0);
    b.state = pressed ? kle::ButtonState::kHeld : held_released ? kle::ButtonState::kUp : s;
}

class SdlInput final : public kle::Input {
public:
    static constexpr std::string_view kTypeName = "sdl_backend::SdlInput";

    // With gamepads enabled, holds the game controller subsystem (a failure to open it is fatal).
    explicit SdlInput(bool gamepads_enabled);
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;
    // Closes every open gamepad.
    ~SdlInput() override;

    // Applies one SDL event; events that are not input are ignored. Never fails.
    void handle_event(const SDL_Event& event);

    kle::TypeIdentity type_id() const override;
    void end_step() override;
    void after_events() override;
    const kle::MouseState& mouse() const override;
    const kle::KeyboardState& keyboard() const override;
    std::uint32_t gamepad_count() const override;
    const kle::GamepadState* gamepad(std::uint32_t slot) const override;
    kle::GamepadState* gamepad_mut(std::uint32_t slot) override;
    std::span<const std::uint32_t> gamepads() const override;
    std::optional<std::uint32_t> first_gamepad() const override;
    std::optional<kle::GamepadDetails> gamepad_details(std::uint32_t slot) const override;

private:
    struct GamepadSlot {
        kle::GamepadState state;
        SDL_GameController* controller = nullptr;  // null: vacant
        SDL_JoystickID joystick_id = -1;
        // Each open gamepad keeps the game controller subsystem alive.
        std::optional<SdlSubsystem> subsystem;
    };

    void handle_key(const SDL_KeyboardEvent& event, bool down);
    void handle_mouse_button(const SDL_MouseButtonEvent& event, bool down);
    void handle_wheel(const SDL_MouseWheelEvent& event);
    void handle_axis(const SDL_ControllerAxisEvent& event);
    void handle_gamepad_button(const SDL_ControllerButtonEvent& event, bool down);
    void add_gamepad(Sint32 device_index);
    void remove_gamepad(SDL_JoystickID joystick_id);
    GamepadSlot* slot_of(SDL_JoystickID joystick_id);
    void close_slot(GamepadSlot& slot);

    kle::KeyboardState keyboard_;
    std::vector<GamepadSlot> slots_;
    std::vector<std::uint32_t> free_slots_;  // the most recently freed last
    std::vector<std::uint32_t> occupied_;    // ascending
    kle::MouseState mouse_;
    bool gamepads_enabled_;
    std::optional<SdlSubsystem> controller_subsystem_;
};

}  // namespace kiln::sdl_backend
