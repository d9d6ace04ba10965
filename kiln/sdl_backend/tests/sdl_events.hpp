/*
 * Builds SDL_Event values by hand, so tests can feed input and window events to the backend
 * without a real device or event queue. Each helper zero-initialises the whole event and fills
 * only the fields of the union member that its type selects. Every other field stays zero.
 */
#pragma once
// SDL events built by hand, as SDL would deliver them.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kiln::sdl_backend::testing {

// The scancode is looked up from the keycode through SDL's current keymap, so both fields agree as
// they would in a delivered key event. Repeat stays 0 unless a test asks for a held-key repeat.
inline SDL_Event key_event(SDL_Keycode keycode, bool down, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    e.key.keysym.mod = mod;
    return e;
}

inline SDL_Event text_event(std::string_view text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // This copies at most the size of the fixed buffer. A text that fills the buffer leaves no
    // terminating NUL. A shorter text stays terminated because the rest of the zeroed buffer is
    // still zero.
    std::memcpy(e.text.text, text.data(), std::min(text.size(), sizeof e.text.text));
    return e;
}

inline SDL_Event motion_event(Sint32 x, Sint32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event mouse_button_event(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

inline SDL_Event wheel_event(float x, float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    // The integer fields are the precise values truncated toward zero, so a wheel step of 0.5
    // gives preciseY 0.5 and y 0.
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.direction = direction;
    return e;
}

inline SDL_Event axis_event(SDL_JoystickID which, Uint8 axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

inline SDL_Event gamepad_button_event(SDL_JoystickID which, Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = button;
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

inline SDL_Event window_event(Uint8 which_event, Uint32 window_id = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which_event;
    e.window.windowID = window_id;
    return e;
}

}  // namespace kiln::sdl_backend::testing
