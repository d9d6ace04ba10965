// The input records as SDL events change them, without a display: events go through SDL's queue
// (which needs only SDL's events subsystem) or straight to the input part.

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kiln/sdl_backend/input.hpp"
#include "kiln/sdl_backend/key_table.hpp"
#include "kiln/sdl_backend/tests/sdl_events.hpp"

namespace kiln::sdl_backend {
namespace {

using kle::ButtonState;
using testing::key_event;

constexpr ButtonState kUp{ButtonState::kUp, 0};
constexpr ButtonState kPressed{ButtonState::kPressed, 0};
constexpr ButtonState kPressedReleased{ButtonState::kPressed, 1};
constexpr ButtonState kHeld{ButtonState::kHeld, 0};
constexpr ButtonState kHeldReleased{ButtonState::kHeld, 1};
// Up after a release: the flag stays set, it means nothing once the record is up.
constexpr ButtonState kUpReleased{ButtonState::kUp, 1};

// What the input builtins read from a record.
struct Reading {
    bool pressed, down, released;
    friend bool operator==(Reading, Reading) = default;
};
Reading read(ButtonState b) { return {b.pressed(), b.down(), b.is_released()}; }

// Pushes events into SDL's queue and hands what comes out to the input part.
class SdlQueue {
public:
    SdlQueue() : events_(std::move(*SdlSubsystem::acquire(SDL_INIT_EVENTS))) {}

    void feed(SdlInput& input, SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        SDL_Event out;
        while (SDL_PollEvent(&out) != 0) input.handle_event(out);
    }

private:
    SdlSubsystem events_;
};

// One key's record through a sequence of key events ('D' down, 'U' up, 'R' repeat down) and
// steps ('S'), checked after each.
struct Sequence {
    const char* name;
    const char* ops;
    std::vector<ButtonState> after;  // one per op
};

TEST(InputRecords, KeySequencesAcrossSteps) {
    const Sequence sequences[] = {
        // Pressed and let go within one step: pressed (not down) in that step, released in the
        // next, then up.
        {"press and release in one step", "DUSSS", {kPressed, kPressedReleased, kHeldReleased, kUpReleased, kUpReleased}},
        // Held across steps: pressed, then held; after the key-up released for one step, then up.
        {"held across steps", "DSSUSS", {kPressed, kHeld, kHeld, kHeldReleased, kUpReleased, kUpReleased}},
        // Up for a key recorded as up (it went down elsewhere): pressed, then released, then up.
        {"up without a down", "USS", {kPressedReleased, kHeldReleased, kUpReleased}},
        // A down on an up record clears the old flag.
        {"second press after a release", "DUSSDS", {kPressed, kPressedReleased, kHeldReleased, kUpReleased, kPressed, kHeld}},
        // Key repeats change nothing.
        {"repeats ignored", "DRSRS", {kPressed, kPressed, kHeld, kHeld, kHeld}},
        // Down again after an up within the same step: the released flag stays until the record
        // has been up, so the next step reports released.
        {"down, up, down in one step", "DUDSS", {kPressed, kPressedReleased, kPressedReleased, kHeldReleased, kUpReleased}},
        {"released then pressed next step", "DSUDS", {kPressed, kHeld, kHeldReleased, kPressedReleased, kHeldReleased}},
    };
    SdlQueue queue;
    for (const Sequence& s : sequences) {
        SdlInput input(false);
        const std::string ops = s.ops;
        ASSERT_EQ(ops.size(), s.after.size()) << s.name;
        for (size_t i = 0; i < ops.size(); ++i) {
            switch (ops[i]) {
                case 'D': queue.feed(input, key_event(SDLK_a, true)); break;
                case 'U': queue.feed(input, key_event(SDLK_a, false)); break;
                case 'R': queue.feed(input, key_event(SDLK_a, true, KMOD_NONE, 1)); break;
                case 'S': input.end_step(); break;
            }
            EXPECT_EQ(input.keyboard().keys[29], s.after[i]) << s.name << " after op " << i << " '" << ops[i] << "'";
        }
    }
}

TEST(InputRecords, ReadersDeriveFromTheTwoBytes) {
    EXPECT_EQ(read(kUp), (Reading{false, false, false}));
    EXPECT_EQ(read(kUpReleased), (Reading{false, false, false}));
    EXPECT_EQ(read(kPressed), (Reading{true, true, false}));
    EXPECT_EQ(read(kPressedReleased), (Reading{true, false, false}));
    EXPECT_EQ(read(kHeld), (Reading{false, true, false}));
    EXPECT_EQ(read(kHeldReleased), (Reading{false, false, true}));
}

TEST(InputRecords, MouseButtonsUseTheirSlotsAndTheSameTransitions) {
    SdlInput input(false);
    input.handle_event(testing::mouse_button_event(SDL_BUTTON_LEFT, true));
    input.handle_event(testing::mouse_button_event(SDL_BUTTON_RIGHT, true));
    input.handle_event(testing::mouse_button_event(SDL_BUTTON_RIGHT, false));
    input.handle_event(testing::mouse_button_event(SDL_BUTTON_MIDDLE, false));
    input.handle_event(testing::mouse_button_event(SDL_BUTTON_X1, true));  // no slot
    input.handle_event(testing::mouse_button_event(0, true));
    input.handle_event(testing::mouse_button_event(255, true));
    EXPECT_EQ(input.mouse().buttons, (std::array{kPressed, kPressedReleased, kPressedReleased}));
    input.end_step();
    EXPECT_EQ(input.mouse().buttons, (std::array{kHeld, kHeldReleased, kHeldReleased}));
    input.end_step();
    EXPECT_EQ(input.mouse().buttons, (std::array{kHeld, kUpReleased, kUpReleased}));
}

TEST(KeyTable, EveryEngineKeyHasItsKeycode) {
    struct Case {
        SDL_Keycode keycode;
        int key;
    };
    const Case cases[] = {
        {SDLK_BACKSPACE, 0}, {SDLK_TAB, 1},         {SDLK_RETURN, 2},        {SDLK_ESCAPE, 3},
        {SDLK_SPACE, 4},     {SDLK_COMMA, 5},       {SDLK_MINUS, 6},         {SDLK_EQUALS, 7},
        {SDLK_PERIOD, 8},    {SDLK_SLASH, 9},       {SDLK_0, 10},            {SDLK_9, 19},
        {SDLK_SEMICOLON, 20}, {SDLK_LESS, 21},      {SDLK_CAPSLOCK, 22},     {SDLK_GREATER, 23},
        {SDLK_QUESTION, 24}, {SDLK_AT, 25},         {SDLK_LEFTBRACKET, 26},  {SDLK_BACKSLASH, 27},
        {SDLK_RIGHTBRACKET, 28}, {SDLK_a, 29},      {SDLK_m, 41},            {SDLK_z, 54},
        {SDLK_DELETE, 55},   {SDLK_F1, 56},         {SDLK_F12, 67},          {SDLK_RIGHT, 68},
        {SDLK_LEFT, 69},     {SDLK_DOWN, 70},       {SDLK_UP, 71},           {SDLK_BACKQUOTE, 72},
        {SDLK_END, 73},      {SDLK_PAGEDOWN, 74},   {SDLK_PAGEUP, 75},       {SDLK_INSERT, 76},
        {SDLK_HOME, 77},     {SDLK_LSHIFT, 78},     {SDLK_RSHIFT, 78},       {SDLK_LCTRL, 79},
        {SDLK_RCTRL, 79},
        // No entry: apostrophe, plus, Alt, GUI, keypad, others.
        {SDLK_QUOTE, kNoKey}, {SDLK_PLUS, kNoKey},  {SDLK_LALT, kNoKey},     {SDLK_RALT, kNoKey},
        {SDLK_LGUI, kNoKey}, {SDLK_KP_1, kNoKey},   {SDLK_KP_ENTER, kNoKey}, {SDLK_F13, kNoKey},
        {SDLK_EXCLAIM, kNoKey},            {SDLK_UNKNOWN, kNoKey},  {0x7fffffff, kNoKey},
        {-1, kNoKey},        {SDLK_SCANCODE_MASK | 0xFFFF, kNoKey},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_key(c.keycode), c.key) << std::hex << c.keycode;

    // Each of the 80 keys is reached, and a down event touches only its own record.
    std::bitset<kle::kKeyCount> reached;
    for (const KeyMapping& m : kKeyTable) {
        SdlInput input(false);
        input.handle_event(key_event(m.keycode, true));
        for (size_t k = 0; k < kle::kKeyCount; ++k)
            EXPECT_EQ(input.keyboard().keys[k], k == m.key ? kPressed : kUp) << "keycode " << m.keycode << " key " << k;
        reached.set(m.key);
    }
    EXPECT_TRUE(reached.all());
}

TEST(KeyTable, UnsupportedKeysChangeNoRecordButSetTheModifiers) {
    struct Case {
        SDL_Keycode keycode;
        Uint16 mod;
        std::uint8_t modifiers;
    };
    const Case cases[] = {
        {SDLK_LALT, KMOD_LALT, 8},
        {SDLK_RALT, KMOD_RALT, 8},
        {SDLK_QUOTE, KMOD_LSHIFT, 1},
        {SDLK_KP_5, KMOD_RCTRL, 4},
        {SDLK_LGUI, KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT, 13},
        {SDLK_F13, KMOD_GUI | KMOD_NUM | KMOD_CAPS | KMOD_MODE, 0},  // no bit 2, nothing else counts
    };
    SdlQueue queue;
    for (const Case& c : cases) {
        SdlInput input(false);
        queue.feed(input, key_event(c.keycode, true, c.mod));
        EXPECT_EQ(input.keyboard().modifiers, c.modifiers) << c.keycode;
        for (const ButtonState& key : input.keyboard().keys) EXPECT_EQ(key, kUp);
    }
}

TEST(KeyTable, ModifiersComeFromTheLatestKeyEvent) {
    SdlInput input(false);
    input.handle_event(key_event(SDLK_LSHIFT, true, KMOD_LSHIFT));
    EXPECT_EQ(input.keyboard().modifiers, 1);
    input.handle_event(key_event(SDLK_RCTRL, true, KMOD_LSHIFT | KMOD_RCTRL));
    EXPECT_EQ(input.keyboard().modifiers, 5);
    // A repeat or an event without a keycode leaves them.
    input.handle_event(key_event(SDLK_RCTRL, true, KMOD_NONE, 1));
    input.handle_event(key_event(SDLK_UNKNOWN, true, KMOD_NONE));
    EXPECT_EQ(input.keyboard().modifiers, 5);
    input.handle_event(key_event(SDLK_LSHIFT, false, KMOD_RCTRL));
    EXPECT_EQ(input.keyboard().modifiers, 4);
    input.end_step();  // steps do not touch them
    EXPECT_EQ(input.keyboard().modifiers, 4);
}

TEST(GamepadButtonSlots, FollowTheSlotTable) {
    struct Case {
        Uint8 button;
        int slot;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_B, 0},            {SDL_CONTROLLER_BUTTON_Y, 1},
        {SDL_CONTROLLER_BUTTON_X, 2},            {SDL_CONTROLLER_BUTTON_A, 3},
        {SDL_CONTROLLER_BUTTON_START, 4},        {SDL_CONTROLLER_BUTTON_BACK, 5},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 6}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 7},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 8},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 9},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 10},  {SDL_CONTROLLER_BUTTON_DPAD_UP, 11},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 12},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 13},
        {SDL_CONTROLLER_BUTTON_PADDLE1, 14},     {SDL_CONTROLLER_BUTTON_PADDLE3, 15},
        {SDL_CONTROLLER_BUTTON_PADDLE2, 16},     {SDL_CONTROLLER_BUTTON_PADDLE4, 17},
        {SDL_CONTROLLER_BUTTON_GUIDE, kNoButtonSlot},
        {SDL_CONTROLLER_BUTTON_MISC1, kNoButtonSlot},
        {SDL_CONTROLLER_BUTTON_TOUCHPAD, kNoButtonSlot},
        {SDL_CONTROLLER_BUTTON_MAX, kNoButtonSlot},
        {255, kNoButtonSlot},
    };
    for (const Case& c : cases) EXPECT_EQ(gamepad_button_slot(c.button), c.slot) << int(c.button);
}

TEST(Text, TypedTextAppendsUntilTheStepEnds) {
    SdlInput input(false);
    input.handle_event(testing::text_event("Hé"));
    input.handle_event(testing::text_event("llo 日本"));
    EXPECT_EQ(input.keyboard().text, "Héllo 日本");
    input.end_step();
    EXPECT_EQ(input.keyboard().text, "");
    // A forged event whose text fills its whole array without a terminator stops at the array.
    SDL_Event forged = testing::text_event("");
    std::fill(std::begin(forged.text.text), std::end(forged.text.text), 'x');
    input.handle_event(forged);
    EXPECT_EQ(input.keyboard().text, std::string(sizeof forged.text.text, 'x'));
}

TEST(Mouse, PositionAndWheel) {
    SdlInput input(false);
    EXPECT_EQ(input.mouse().position, (kle::Vec2{0, 0}));
    input.handle_event(testing::motion_event(120, -4));
    input.handle_event(testing::motion_event(320, 240));
    EXPECT_EQ(input.mouse().position, (kle::Vec2{320, 240}));

    // Each wheel event replaces the last; flipped negates y; another direction is ignored.
    input.handle_event(testing::wheel_event(0.5f, 1.25f));
    input.handle_event(testing::wheel_event(-1.0f, 3.0f));
    EXPECT_EQ(input.mouse().wheel, (kle::Vec2{-1.0f, 3.0f}));
    input.handle_event(testing::wheel_event(2.0f, 0.75f, SDL_MOUSEWHEEL_FLIPPED));
    EXPECT_EQ(input.mouse().wheel, (kle::Vec2{2.0f, -0.75f}));
    input.handle_event(testing::wheel_event(9.0f, 9.0f, 7));
    EXPECT_EQ(input.mouse().wheel, (kle::Vec2{2.0f, -0.75f}));
    input.end_step();
    EXPECT_EQ(input.mouse().wheel, (kle::Vec2{0, 0}));
    EXPECT_EQ(input.mouse().position, (kle::Vec2{320, 240}));  // the position stays
}

TEST(Gamepads, DisabledGamepadsIgnoreTheirEvents) {
    SdlInput input(false);
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = 0;
    input.handle_event(added);
    input.handle_event(testing::gamepad_button_event(0, SDL_CONTROLLER_BUTTON_A, true));
    input.handle_event(testing::axis_event(0, SDL_CONTROLLER_AXIS_LEFTX, 1000));
    EXPECT_EQ(input.gamepad_count(), 0u);
    EXPECT_FALSE(input.first_gamepad());
    EXPECT_TRUE(input.gamepads().empty());
    EXPECT_EQ(input.gamepad(0), nullptr);
    EXPECT_EQ(input.gamepad_mut(0), nullptr);
    EXPECT_FALSE(input.gamepad_details(0));
}

TEST(Rumble, StrengthsBecomeSixteenBitValues) {
    struct Case {
        float strength;
        Uint16 value;
    };
    const Case cases[] = {
        {0.0f, 0},      {0.5f, 32767},  {1.0f, 65535}, {2.0f, 65535},
        {-1.0f, 0},     {1e-9f, 0},     {0.25f, 16383},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 65535},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rumble_strength(c.strength), c.value) << c.strength;
    EXPECT_EQ(kRumbleDurationMs, 1'000'000u);
}

TEST(Axes, RawValuesScaleByMaximum) {
    EXPECT_EQ(axis_value(32767), 1.0f);
    EXPECT_EQ(axis_value(0), 0.0f);
    EXPECT_FLOAT_EQ(axis_value(-32768), -1.0000305f);  // slightly below -1
    EXPECT_LT(axis_value(-32768), -1.0f);
    EXPECT_FLOAT_EQ(axis_value(16384), 16384.0f / 32767.0f);
}

TEST(Events, EventsThatAreNotInputChangeNothing) {
    SdlInput input(false);
    input.handle_event(key_event(SDLK_b, true));
    const kle::KeyboardState before_keys = input.keyboard();
    const kle::MouseState before_mouse = input.mouse();
    for (Uint32 type : {Uint32(SDL_WINDOWEVENT), Uint32(SDL_JOYAXISMOTION), Uint32(SDL_FINGERDOWN),
                        Uint32(SDL_TEXTEDITING), Uint32(SDL_USEREVENT), Uint32(SDL_LASTEVENT), Uint32(0),
                        Uint32(0xFFFFFFFF)}) {
        SDL_Event e{};
        e.type = type;
        input.handle_event(e);
    }
    EXPECT_EQ(input.keyboard().keys, before_keys.keys);
    EXPECT_EQ(input.keyboard().text, before_keys.text);
    EXPECT_EQ(input.mouse().buttons, before_mouse.buttons);
    EXPECT_EQ(input.mouse().position, before_mouse.position);
}

}  // namespace
}  // namespace kiln::sdl_backend
