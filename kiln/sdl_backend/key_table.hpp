#pragma once
// The engine's 80 keyboard keys and 18 gamepad button slots, and the SDL codes that map to them.

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>

namespace kiln::sdl_backend {

struct KeyMapping {
    SDL_Keycode keycode;
    std::uint8_t key;  // engine key index
};

// Every supported keycode; both Shift keys share index 78 and both Control keys 79.
inline constexpr std::array<KeyMapping, 82> kKeyTable{{
    {SDLK_BACKSPACE, 0},    {SDLK_TAB, 1},           {SDLK_RETURN, 2},        {SDLK_ESCAPE, 3},
    {SDLK_SPACE, 4},        {SDLK_COMMA, 5},         {SDLK_MINUS, 6},         {SDLK_EQUALS, 7},
    {SDLK_PERIOD, 8},       {SDLK_SLASH, 9},         {SDLK_0, 10},            {SDLK_1, 11},
    {SDLK_2, 12},           {SDLK_3, 13},            {SDLK_4, 14},            {SDLK_5, 15},
    {SDLK_6, 16},           {SDLK_7, 17},            {SDLK_8, 18},            {SDLK_9, 19},
    {SDLK_SEMICOLON, 20},   {SDLK_LESS, 21},         {SDLK_CAPSLOCK, 22},     {SDLK_GREATER, 23},
    {SDLK_QUESTION, 24},    {SDLK_AT, 25},           {SDLK_LEFTBRACKET, 26},  {SDLK_BACKSLASH, 27},
    {SDLK_RIGHTBRACKET, 28}, {SDLK_a, 29},           {SDLK_b, 30},            {SDLK_c, 31},
    {SDLK_d, 32},           {SDLK_e, 33},            {SDLK_f, 34},            {SDLK_g, 35},
    {SDLK_h, 36},           {SDLK_i, 37},            {SDLK_j, 38},            {SDLK_k, 39},
    {SDLK_l, 40},           {SDLK_m, 41},            {SDLK_n, 42},            {SDLK_o, 43},
    {SDLK_p, 44},           {SDLK_q, 45},            {SDLK_r, 46},            {SDLK_s, 47},
    {SDLK_t, 48},           {SDLK_u, 49},            {SDLK_v, 50},            {SDLK_w, 51},
    {SDLK_x, 52},           {SDLK_y, 53},            {SDLK_z, 54},            {SDLK_DELETE, 55},
    {SDLK_F1, 56},          {SDLK_F2, 57},           {SDLK_F3, 58},           {SDLK_F4, 59},
    {SDLK_F5, 60},          {SDLK_F6, 61},           {SDLK_F7, 62},           {SDLK_F8, 63},
    {SDLK_F9, 64},          {SDLK_F10, 65},          {SDLK_F11, 66},          {SDLK_F12, 67},
    {SDLK_RIGHT, 68},       {SDLK_LEFT, 69},         {SDLK_DOWN, 70},         {SDLK_UP, 71},
    {SDLK_BACKQUOTE, 72},   {SDLK_END, 73},          {SDLK_PAGEDOWN, 74},     {SDLK_PAGEUP, 75},
    {SDLK_INSERT, 76},      {SDLK_HOME, 77},         {SDLK_LSHIFT, 78},       {SDLK_RSHIFT, 78},
    {SDLK_LCTRL, 79},       {SDLK_RCTRL, 79},
}};

inline constexpr int kNoKey = -1;

namespace detail {

// Keycodes are either characters below 128 or a scancode with SDLK_SCANCODE_MASK; one direct
// table for each range makes the look-up two compares and a load.
struct KeyIndex {
    std::array<std::int8_t, 128> characters{};
    std::array<std::int8_t, SDL_NUM_SCANCODES> scancodes{};
};

constexpr KeyIndex make_key_index() {
    KeyIndex index;
    for (auto& k : index.characters) k = kNoKey;
    for (auto& k : index.scancodes) k = kNoKey;
    for (const KeyMapping& m : kKeyTable) {
        if (m.keycode >= 0 && m.keycode < 128) index.characters[static_cast<std::size_t>(m.keycode)] = static_cast<std::int8_t>(m.key);
        else index.scancodes[static_cast<std::size_t>(m.keycode & ~SDLK_SCANCODE_MASK)] = static_cast<std::int8_t>(m.key);
    }
    return index;
}

inline constexpr KeyIndex kKeyIndex = make_key_index();

}  // namespace detail

// The engine key of an SDL keycode, or kNoKey.
constexpr int engine_key(SDL_Keycode keycode) {
    if (keycode >= 0 && keycode < 128) return detail::kKeyIndex.characters[static_cast<std::size_t>(keycode)];
    if ((keycode & SDLK_SCANCODE_MASK) != 0) {
        const auto scancode = static_cast<std::uint32_t>(keycode & ~SDLK_SCANCODE_MASK);
        if (scancode < SDL_NUM_SCANCODES) return detail::kKeyIndex.scancodes[scancode];
    }
    return kNoKey;
}

// Button slot of each SDL game controller button (A is South, B East, X West, Y North; PADDLE1 to
// PADDLE4 are the Elite paddles P1, P3, P2, P4); Guide, Misc 1 and Touchpad have none.
inline constexpr int kNoButtonSlot = -1;
inline constexpr std::array<std::int8_t, SDL_CONTROLLER_BUTTON_MAX> kGamepadButtonSlots{
    /* A */ 3,
    /* B */ 0,
    /* X */ 2,
    /* Y */ 1,
    /* BACK */ 5,
    /* GUIDE */ kNoButtonSlot,
    /* START */ 4,
    /* LEFTSTICK */ 8,
    /* RIGHTSTICK */ 9,
    /* LEFTSHOULDER */ 6,
    /* RIGHTSHOULDER */ 7,
    /* DPAD_UP */ 11,
    /* DPAD_DOWN */ 13,
    /* DPAD_LEFT */ 12,
    /* DPAD_RIGHT */ 10,
    /* MISC1 */ kNoButtonSlot,
    /* PADDLE1 */ 14,
    /* PADDLE2 */ 16,
    /* PADDLE3 */ 15,
    /* PADDLE4 */ 17,
    /* TOUCHPAD */ kNoButtonSlot,
};

constexpr int gamepad_button_slot(std::uint8_t button) {
    return button < kGamepadButtonSlots.size() ? kGamepadButtonSlots[button] : kNoButtonSlot;
}

}  // namespace kiln::sdl_backend
