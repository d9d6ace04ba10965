// The backend interfaces: type tests and downcasts, and the records the input builtins read.

#include <gtest/gtest.h>

#include "kiln/interfaces/audio.hpp"
#include "kiln/interfaces/input.hpp"
#include "kiln/interfaces/platform.hpp"
#include "kiln/interfaces/window.hpp"
#include "kiln/kle/testing/fake_backends.hpp"

using namespace kiln::kle;
using namespace kiln::kle::testing;

// A downcast yields the object's own address when the requested concrete type matches the dynamic
// type identity. The window and input reached through the platform interface must be the same
// objects the fake platform owns, so the interface accessors hand out members rather than copies.
TEST(TypeIdentity, DowncastsOnlyToTheConcreteType) {
    CallTrace trace;
    FakePlatform fake(&trace);
    Platform& platform = fake;
    EXPECT_EQ(downcast<FakePlatform>(platform), &fake);
    EXPECT_EQ(platform.type_id().name, "testing::FakePlatform");

    Window& window = platform.window_mut();
    EXPECT_EQ(downcast<FakeWindow>(window), &fake.fake_window());
    EXPECT_EQ(downcast<FakeInput>(platform.input()), &fake.fake_input());
    // Same interface family, other concrete type.
    EXPECT_NE(platform.window().type_id(), platform.input().type_id());

    FakeAudio audio(&trace);
    AudioEngine& engine = audio;
    EXPECT_EQ(downcast<FakeAudio>(engine), &audio);
    EXPECT_EQ(engine.type_id().name, "testing::FakeAudio");
}

namespace {
// A second concrete BackendEvent with its own type name gives a type identity that differs from
// FakeEvent's. It lets the tests feed a wrong-typed event to code that downcasts.
struct OtherEvent final : BackendEvent {
    static constexpr std::string_view kTypeName = "OtherEvent";
    TypeIdentity type_id() const override { return type_identity_of<OtherEvent>(); }
};
}  // namespace

TEST(TypeIdentity, EventsAreTestedBeforeUse) {
    OtherEvent other;
    FakeEvent fake;
    // Casting to the base reference makes the downcast decide from type_id alone, not from the
    // static type. The wrong type gives nullptr and the matching type gives the object.
    EXPECT_EQ(downcast<FakeEvent>(static_cast<BackendEvent&>(other)), nullptr);
    EXPECT_EQ(downcast<FakeEvent>(static_cast<BackendEvent&>(fake)), &fake);

    CallTrace trace;
    FakePlatform platform(&trace);
    bool quit = false;
    // The fake platform aborts with this message instead of silently ignoring an event it cannot
    // downcast, so the quit flag is never touched.
    EXPECT_DEATH(platform.handle_event(other, quit), "non-fake backend event given");
}

TEST(ButtonState, ReadersDeriveDownPressedAndReleased) {
    struct Case {
        std::uint8_t state, released;
        bool down, pressed, released_reading;
    };
    // The released byte only changes readings when the state is not up. With it set, down is
    // always false, pressed follows kPressed, and is_released is true only for kHeld. In each row,
    // down is true exactly for pressed or held with released 0.
    const Case cases[] = {
        {ButtonState::kUp, 0, false, false, false},
        {ButtonState::kPressed, 0, true, true, false},
        {ButtonState::kHeld, 0, true, false, false},
        // Pressed and let go within one step: pressed now, released in the next step.
        {ButtonState::kPressed, 1, false, true, false},
        {ButtonState::kHeld, 1, false, false, true},
        // The released byte means nothing once the state is up.
        {ButtonState::kUp, 1, false, false, false},
    };
    for (const Case& c : cases) {
        // The bytes are widened to int so the trace prints numbers rather than raw characters.
        SCOPED_TRACE(::testing::Message() << int(c.state) << "/" << int(c.released));
        const ButtonState b{c.state, c.released};
        EXPECT_EQ(b.down(), c.down);
        EXPECT_EQ(b.pressed(), c.pressed);
        EXPECT_EQ(b.is_released(), c.released_reading);
    }
}

TEST(InputRecords, StartUpAndAtRest) {
    // A button is exactly two bytes, its state and its released flag, so the input arrays stay
    // compact.
    static_assert(sizeof(ButtonState) == 2);
    const KeyboardState keyboard;
    EXPECT_EQ(keyboard.keys.size(), 80u);
    for (const ButtonState& key : keyboard.keys) EXPECT_EQ(key.state, ButtonState::kUp);
    EXPECT_TRUE(keyboard.text.empty());
    EXPECT_EQ(keyboard.modifiers, 0);

    const MouseState mouse;
    EXPECT_EQ(mouse.buttons.size(), 3u);
    EXPECT_EQ(mouse.position, (Vec2{0, 0}));

    const GamepadState pad;
    EXPECT_EQ(pad.buttons.size(), 18u);
    EXPECT_EQ(pad.axes.size(), 6u);
    // The dead zone is compared in float ULPs, because 0.04 has no exact float form.
    EXPECT_FLOAT_EQ(pad.dead_zone, 0.04f);
    EXPECT_EQ(pad.vibration[0], 0.0f);
    EXPECT_EQ(pad.buttons[17].state, ButtonState::kUp);
}

// The variant indices and enum values are pinned as numbers, so reordering any of these
// declarations fails here.
TEST(InterfaceValues, NumberingMatchesTheBackends) {
    EXPECT_EQ(WindowSize(PhysicalSize{1, 2}).index(), 0u);
    EXPECT_EQ(WindowSize(LogicalSize{1, 2}).index(), 1u);
    EXPECT_EQ(static_cast<int>(VsyncMode::Vsync), 0);
    EXPECT_EQ(static_cast<int>(VsyncMode::Adaptive), 1);
    EXPECT_EQ(static_cast<int>(VsyncMode::Immediate), 2);
    EXPECT_EQ(static_cast<int>(PlaybackState::Playing), 0);
    EXPECT_EQ(static_cast<int>(PlaybackState::Stopping), 4);
    EXPECT_NE(WindowMode::fullscreen(), WindowMode::window(PhysicalSize{0, 0}));
    EXPECT_EQ(WindowMode::window(LogicalSize{3, 4}), WindowMode::window(LogicalSize{3, 4}));
}

// A null trace is passed, so this double is used without call recording. Slots connected out of
// order still list ascending, and an empty slot and an out-of-range slot both give nullptr.
TEST(FakeInputDouble, OccupiedSlotsInAscendingOrder) {
    FakeInput input(nullptr);
    input.connect(2);
    input.connect(0);
    ASSERT_EQ(input.gamepad_count(), 2u);
    EXPECT_EQ(std::vector<std::uint32_t>(input.gamepads().begin(), input.gamepads().end()),
              (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(input.first_gamepad(), 0u);
    EXPECT_EQ(input.gamepad(1), nullptr);
    EXPECT_EQ(input.gamepad(99), nullptr);
    // After slot 0 goes, the first gamepad is the lowest slot still occupied.
    input.disconnect(0);
    EXPECT_EQ(input.first_gamepad(), 2u);
    EXPECT_EQ(input.gamepad_details(2)->slot, 2u);
}
