/*
 * Turns SDL input events into keyboard, mouse and gamepad records and ages those records at the
 * end of each fixed step. `handle_event` dispatches on the event type, and key, mouse-button and
 * gamepad-button events go through `button_down` and `button_up`. `end_step` ages every record,
 * clears the step's text and wheel, and re-sends rumble. Gamepads live in a vector of slots that
 * are reused through a free list. `occupied_` lists the open slots in ascending order, and the
 * look-up and count methods read from it. Each open slot holds its own reference to the game
 * controller subsystem.
 */
#include "kiln/sdl_backend/input.hpp"

#include <algorithm>
#include <cstring>

#include "anvil/util/fatal.hpp"
#include "kiln/sdl_backend/key_table.hpp"
#include "kiln/sdl_backend/log.hpp"

namespace kiln::sdl_backend {

namespace {

// Either side's key sets the bit; for example left Shift with right Alt gives Shift | Alt, and any
// other modifier is dropped.
std::uint8_t modifier_bits(Uint16 mod) {
    std::uint8_t bits = 0;
    if ((mod & KMOD_SHIFT) != 0) bits |= kle::kModifierShift;
    if ((mod & KMOD_CTRL) != 0) bits |= kle::kModifierControl;
    if ((mod & KMOD_ALT) != 0) bits |= kle::kModifierAlt;
    return bits;
}

// Mouse slots: 0 left (SDL button 1), 1 right (3), 2 middle (2).
int mouse_slot(Uint8 button) {
    // Any other button (such as X1 or X2) gives -1 and is ignored.
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

}  // namespace

// Without gamepads no subsystem is held, and `add_gamepad` ignores every device.
SdlInput::SdlInput(bool gamepads_enabled) : gamepads_enabled_(gamepads_enabled) {
    if (gamepads_enabled_) {
        auto subsystem = SdlSubsystem::acquire(SDL_INIT_GAMECONTROLLER);
        if (!subsystem) anvil::fatal("couldn't init sdl game controller subsystem");
        controller_subsystem_.emplace(std::move(*subsystem));
    }
}

SdlInput::~SdlInput() {
    // `close_slot` skips vacant slots, so freed entries are harmless here.
    for (GamepadSlot& slot : slots_) close_slot(slot);
}

kle::TypeIdentity SdlInput::type_id() const { return kle::type_identity_of<SdlInput>(); }

void SdlInput::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: handle_key(event.key, true); break;
        case SDL_KEYUP: handle_key(event.key, false); break;
        case SDL_TEXTINPUT:
            // The text is NUL-terminated within its array unless the event was forged.
            keyboard_.text.append(event.text.text, strnlen(event.text.text, sizeof event.text.text));
            break;
        case SDL_MOUSEMOTION:
            // The position is replaced, not accumulated.
            mouse_.position = {static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
            break;
        case SDL_MOUSEBUTTONDOWN: handle_mouse_button(event.button, true); break;
        case SDL_MOUSEBUTTONUP: handle_mouse_button(event.button, false); break;
        case SDL_MOUSEWHEEL: handle_wheel(event.wheel); break;
        case SDL_CONTROLLERAXISMOTION: handle_axis(event.caxis); break;
        case SDL_CONTROLLERBUTTONDOWN: handle_gamepad_button(event.cbutton, true); break;
        case SDL_CONTROLLERBUTTONUP: handle_gamepad_button(event.cbutton, false); break;
        case SDL_CONTROLLERDEVICEADDED: add_gamepad(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: remove_gamepad(event.cdevice.which); break;
        default: break;
    }
}

void SdlInput::handle_key(const SDL_KeyboardEvent& event, bool down) {
    // Key repeats are ignored so that only real transitions change a record.
    if (event.repeat != 0 || event.keysym.sym == SDLK_UNKNOWN) return;
    const int key = engine_key(event.keysym.sym);
    if (key != kNoKey) {
        kle::ButtonState& record = keyboard_.keys[static_cast<std::size_t>(key)];
        if (down) button_down(record);
        else button_up(record);
    }
    // Modifiers are taken from any non-repeat key event, even one whose key has no engine index.
    keyboard_.modifiers = modifier_bits(event.keysym.mod);
}

void SdlInput::handle_mouse_button(const SDL_MouseButtonEvent& event, bool down) {
    const int slot = mouse_slot(event.button);
    if (slot < 0) return;
    kle::ButtonState& record = mouse_.buttons[static_cast<std::size_t>(slot)];
    if (down) button_down(record);
    else button_up(record);
}

void SdlInput::handle_wheel(const SDL_MouseWheelEvent& event) {
    // The wheel is overwritten, not summed, so only the step's last wheel event counts; the
    // flipped direction negates only y.
    if (event.direction == SDL_MOUSEWHEEL_NORMAL) mouse_.wheel = {event.preciseX, event.preciseY};
    else if (event.direction == SDL_MOUSEWHEEL_FLIPPED) mouse_.wheel = {event.preciseX, -event.preciseY};
}

void SdlInput::handle_axis(const SDL_ControllerAxisEvent& event) {
    // Axes beyond the engine's count are ignored.
    if (event.axis >= kle::kGamepadAxisCount) return;
    GamepadSlot* slot = slot_of(event.which);
    if (slot == nullptr) return;
    // For example, raw 32767 gives 1 and raw -32768 gives about -1.00003.
    float value = axis_value(event.value);
    // Both stick y axes point up.
    if (event.axis == SDL_CONTROLLER_AXIS_LEFTY || event.axis == SDL_CONTROLLER_AXIS_RIGHTY) value = -value;
    slot->state.axes[event.axis] = value;
}

void SdlInput::handle_gamepad_button(const SDL_ControllerButtonEvent& event, bool down) {
    const int button = gamepad_button_slot(event.button);
    if (button == kNoButtonSlot) return;
    GamepadSlot* slot = slot_of(event.which);
    if (slot == nullptr) return;
    kle::ButtonState& record = slot->state.buttons[static_cast<std::size_t>(button)];
    if (down) button_down(record);
    else button_up(record);
}

// A linear scan over the open slots only.
SdlInput::GamepadSlot* SdlInput::slot_of(SDL_JoystickID joystick_id) {
    for (std::uint32_t index : occupied_)
        if (slots_[index].joystick_id == joystick_id) return &slots_[index];
    return nullptr;
}

void SdlInput::add_gamepad(Sint32 device_index) {
    // The added event carries a device index, while later events carry the joystick instance id,
    // so the id is read from the opened controller.
    if (!gamepads_enabled_ || SDL_IsGameController(device_index) != SDL_TRUE) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID joystick_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // A device announced twice stays in its slot; opening it again only took another reference.
    if (joystick_id < 0 || slot_of(joystick_id) != nullptr) {
        SDL_GameControllerClose(controller);
        return;
    }
    // The slot's own subsystem reference is taken before any slot is claimed, so a failure leaves
    // the tables untouched.
    auto subsystem = SdlSubsystem::acquire(SDL_INIT_GAMECONTROLLER);
    if (!subsystem) {
        SDL_GameControllerClose(controller);
        return;
    }

    std::uint32_t index = 0;
    // The most recently freed slot is reused first; for example, after freeing 2 and then 0, the
    // next gamepad gets 0.
    if (!free_slots_.empty()) {
        index = free_slots_.back();
        free_slots_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    GamepadSlot& slot = slots_[index];
    // Resetting the state keeps the previous occupant's buttons and axes from showing.
    slot.state = kle::GamepadState{};
    slot.controller = controller;
    slot.joystick_id = joystick_id;
    slot.subsystem.emplace(std::move(*subsystem));
    // `upper_bound` keeps `occupied_` ascending.
    occupied_.insert(std::upper_bound(occupied_.begin(), occupied_.end(), index), index);
    input_log().info("Added controller {}", index);
}

void SdlInput::remove_gamepad(SDL_JoystickID joystick_id) {
    GamepadSlot* slot = slot_of(joystick_id);
    if (slot == nullptr) return;
    const auto index = static_cast<std::uint32_t>(slot - slots_.data());
    close_slot(*slot);
    // `slot_of` found this slot through `occupied_`, so `find` cannot miss.
    occupied_.erase(std::find(occupied_.begin(), occupied_.end(), index));
    free_slots_.push_back(index);
    input_log().info("Removed controller {}", index);
}

// A vacant slot is a no-op; the subsystem reference is released only after the controller is
// closed.
void SdlInput::close_slot(GamepadSlot& slot) {
    if (slot.controller == nullptr) return;
    SDL_GameControllerClose(slot.controller);
    slot.controller = nullptr;
    slot.joystick_id = -1;
    slot.subsystem.reset();
}

void SdlInput::end_step() {
    for (kle::ButtonState& key : keyboard_.keys) age_button(key);
    // Text and wheel last one step and are cleared each time.
    keyboard_.text.clear();
    for (kle::ButtonState& button : mouse_.buttons) age_button(button);
    mouse_.wheel = {};
    // Rumble is re-sent every step from the stored vibration; for example, 0.5 scales to 32767.5
    // and is truncated to 32767.
    for (std::uint32_t index : occupied_) {
        GamepadSlot& slot = slots_[index];
        for (kle::ButtonState& button : slot.state.buttons) age_button(button);
        // Low-frequency motor first; a device without rumble reports an error, which changes nothing.
        SDL_GameControllerRumble(slot.controller, rumble_strength(slot.state.vibration[1]),
                                 rumble_strength(slot.state.vibration[0]), kRumbleDurationMs);
    }
}

void SdlInput::after_events() {}

const kle::MouseState& SdlInput::mouse() const { return mouse_; }

const kle::KeyboardState& SdlInput::keyboard() const { return keyboard_; }

// Counts open gamepads, not the slot vector's length.
std::uint32_t SdlInput::gamepad_count() const { return static_cast<std::uint32_t>(occupied_.size()); }

const kle::GamepadState* SdlInput::gamepad(std::uint32_t slot) const {
    // A slot number indexes `slots_` directly, as in `gamepads()`; a vacant or out-of-range slot
    // gives null.
    if (slot >= slots_.size() || slots_[slot].controller == nullptr) return nullptr;
    return &slots_[slot].state;
}

// The mutable state lets callers set `vibration`, which `end_step` sends.
kle::GamepadState* SdlInput::gamepad_mut(std::uint32_t slot) {
    if (slot >= slots_.size() || slots_[slot].controller == nullptr) return nullptr;
    return &slots_[slot].state;
}

std::span<const std::uint32_t> SdlInput::gamepads() const { return occupied_; }

std::optional<std::uint32_t> SdlInput::first_gamepad() const {
    if (occupied_.empty()) return std::nullopt;
    // The lowest open slot number, since `occupied_` is ascending.
    return occupied_.front();
}

std::optional<kle::GamepadDetails> SdlInput::gamepad_details(std::uint32_t slot) const {
    if (slot >= slots_.size() || slots_[slot].controller == nullptr) return std::nullopt;
    SDL_GameController* controller = slots_[slot].controller;
    kle::GamepadDetails details;
    // A null name leaves the default name in place.
    if (const char* name = SDL_GameControllerName(controller)) details.name = name;
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(controller));
    std::copy(std::begin(guid.data), std::end(guid.data), details.guid.begin());
    details.slot = slot;
    return details;
}

}  // namespace kiln::sdl_backend
