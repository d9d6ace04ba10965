// The input builtins over the engine's test platform: keys, mouse, gamepads, typed text, rumble
// and the input constants.

#include "velmora/runner/api/input.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "anvil/vm/float_text.hpp"

#include "kiln/kle/renderer/ortho_projection.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/runner/api/register_builtins.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace kle = kiln::kle;
using kle::ButtonState;

// Each test gets a fresh WorldScripts with the input builtins and constants installed, and edits
// the fake platform's state directly before running a script.
class Input : public ::testing::Test {
protected:
    Input() {
        if (!w.host.add_builtins(input::input_builtins())) ADD_FAILURE() << "input builtins";
        // Scripts refer to keys, buttons and axes only through these globals, so every test
        // depends on this loop.
        for (const input::InputConstant& c : input::kInputConstants)
            w.set_global(c.name, vm::Value::integer(c.value()));
    }

    kle::testing::FakeInput& fake() { return w.engine.platform->fake_input(); }
    kle::testing::FakeWindow& window() { return w.engine.platform->fake_window(); }
    // Writes to this array are read by the builtins on the next w.run, with no frame in between.
    std::array<ButtonState, kle::kKeyCount>& keys() { return fake().keyboard_state.keys; }

    world::testing::WorldScripts w;
};

// A press in the current step. The second field is 0 here, while the tap test below uses 1 in it.
constexpr ButtonState kDownNow{ButtonState::kPressed, 0};
constexpr ButtonState kHeld{ButtonState::kHeld, 0};

// The numbers follow the test's name: vk_anykey 32847 = 1 × 32767 + 80, mb_left 65534 = 2 × 32767
// + 0, gp_face1 98304 = 3 × 32767 + 3, and gp_axislv 131068 = 4 × 32767 + 0.
TEST(InputConstants, ValuesAreKindTimes32767PlusCode) {
    std::map<std::string_view, int64_t> values;
    for (const auto& c : input::kInputConstants) values[c.name] = c.value();
    // The map is keyed by name, so 69 also proves that no name appears twice in the table.
    ASSERT_EQ(values.size(), 69u);
    EXPECT_EQ(values["vk_anykey"], 32847);
    EXPECT_EQ(values["mb_left"], 65534);
    EXPECT_EQ(values["gp_face1"], 98304);
    EXPECT_EQ(values["gp_axislv"], 131068);
    // Two names share one value, so they reach the same key, as the next test checks.
    EXPECT_EQ(values["vk_plus"], values["vk_equals"]);
    EXPECT_EQ(values["gp_shoulderrb"], 98320);
    EXPECT_EQ(values["mb_any"], 65537);
}

// Script key codes are either constants or character codes such as 65 or ord("2"). The builtins
// map them to slots of the fake key array, for example 65 to slot 29.
TEST_F(Input, KeyCodesNameKeysByConstantOrCharacter) {
    keys()[29] = kHeld;  // 'A'
    keys()[78] = kHeld;  // Shift
    keys()[12] = kHeld;  // '2'
    EXPECT_EQ(w.run("print(keyboard_check(65), keyboard_check(vk_shift), keyboard_check(ord(\"2\")),"
                    " keyboard_check(vk_control), keyboard_check(66));"),
              "true true true false false\n");
    // Each value is rejected as out of range rather than wrapped or clamped. 32848 is one past
    // vk_anykey's 32847.
    for (const char* bad : {"97", "32848", "-1", "0xD800", "0x110041"}) {
        EXPECT_EQ(w.run(std::string("keyboard_check(") + bad + ");"),
                  "error: runtime error: type error, expected a valid numerical KeyCode, found a number out of range\n")
            << bad;
    }
    // A string key is refused at the type check, before any range check.
    EXPECT_EQ(w.run("keyboard_check(\"A\");"), "error: runtime error: type error, expected i64, found string\n");
}

// One held slot answers to vk_plus, vk_equals and vk_anykey alike.
TEST_F(Input, PlusAndEqualsAreOneKeyAndAnyKeyScansThemAll) {
    EXPECT_EQ(w.run("print(keyboard_check(vk_anykey), keyboard_check(vk_plus), keyboard_check(vk_equals));"),
              "false false false\n");
    keys()[7] = kHeld;
    EXPECT_EQ(w.run("print(keyboard_check(vk_anykey), keyboard_check(vk_plus), keyboard_check(vk_equals));"),
              "true true true\n");
    // Slot 7 is cleared first, so that vk_anykey's pressed reading can only come from slot 79's
    // fresh press.
    keys()[7] = ButtonState{};
    keys()[79] = kDownNow;
    EXPECT_EQ(w.run("print(keyboard_check(vk_anykey), keyboard_check_pressed(vk_anykey),"
                    " keyboard_check_released(vk_anykey));"),
              "true true false\n");
}

TEST_F(Input, APressAndReleaseBetweenStepsReadsPressedThenReleasedThenNothing) {
    // Three consecutive step states of slot 4 (vk_space), each read by a separate run.
    const char* check = "print(keyboard_check_pressed(vk_space), keyboard_check(vk_space), keyboard_check_released(vk_space));";
    // Down and up before the first step sees it; the end of each step ages the record.
    const ButtonState steps[] = {{ButtonState::kPressed, 1}, {ButtonState::kHeld, 1}, {ButtonState::kUp, 1}};
    // A tap inside one step reads as pressed but not down, then released, then nothing.
    // keyboard_check is false in all three steps.
    const char* expected[] = {"true false false\n", "false false true\n", "false false false\n"};
    for (size_t i = 0; i < 3; ++i) {
        keys()[4] = steps[i];
        EXPECT_EQ(w.run(check), expected[i]) << "step " << i + 1;
    }
}

TEST_F(Input, MouseButtonsWheelAndTheAnyButton) {
    auto& mouse = fake().mouse_state;
    mouse.buttons[2] = kHeld;  // middle
    // A wheel y of 0.5 counts as up, while the -0.1 set further down counts as neither up nor
    // down.
    mouse.wheel = {0.0f, 0.5f};
    // mb_any is down whenever any button is held, but its pressed reading stays false because the
    // middle button was not newly pressed.
    EXPECT_EQ(w.run("print(mouse_check_button(mb_middle), mouse_check_button(mb_left), mouse_check_button(mb_any),"
                    " mouse_check_button_pressed(mb_any), mouse_wheel_up(), mouse_wheel_down());"),
              "true false true false true false\n");
    mouse.wheel = {0.0f, -0.1f};
    EXPECT_EQ(w.run("print(mouse_wheel_up(), mouse_wheel_down());"), "false false\n");
    // Values just around the mouse range are refused: 0, 65533 (one below mb_left's 65534) and
    // 65538 (one past mb_any's 65537).
    for (const char* bad : {"0", "65538", "65533"}) {
        EXPECT_EQ(w.run(std::string("mouse_check_button(") + bad + ");"),
                  "error: runtime error: type error, expected a valid mouse button, found an invalid number for a "
                  "mouseb utton\n");
    }
}

// Axes 4 and 5 act as the trigger buttons gp_shoulderlb and gp_shoulderrb. A reading strictly
// above 0.25 counts as down, so 0.3 is down and exactly 0.25 is not.
TEST_F(Input, TriggersReadAsButtonsAboveAQuarter) {
    fake().connect(0);
    auto& pad = *fake().gamepad_mut(0);
    pad.axes[4] = 0.3f;
    pad.axes[5] = 0.25f;
    pad.buttons[3] = kDownNow;
    // A trigger crossing the threshold reports pressed, like a real button. Button slot 3, set to
    // a fresh press, answers as gp_face1.
    EXPECT_EQ(w.run("print(gamepad_button_check(0, gp_shoulderlb), gamepad_button_check(0, gp_shoulderrb),"
                    " gamepad_button_check_pressed(0, gp_shoulderlb), gamepad_button_check_released(0, gp_shoulderlb));\n"
                    "print(gamepad_button_check(0, gp_face1), gamepad_button_check_pressed(0, gp_face1),"
                    " gamepad_button_check(0, gp_face2));"),
              "true false true false\ntrue true false\n");
    // 98321 is one past gp_shoulderrb's 98320.
    EXPECT_EQ(w.run("gamepad_button_check(0, 98321);"),
              "error: runtime error: type error, expected a valid numerical GamepadButton, found a number out of range\n");
}

TEST_F(Input, AxesHaveADeadZoneAndPointDown) {
    fake().connect(0);
    auto& pad = *fake().gamepad_mut(0);
    // At (0.1, 0.1) the left stick is inside the dead zone and reads 0 and -0. The vertical axes
    // come back negated, so -1.0 on axis 3 reads as 1.
    pad.axes = {0.1f, 0.1f, 0.5f, -1.0f, 0.0f, 0.0f};
    EXPECT_EQ(w.run("print(gamepad_axis_value(0, gp_axislh), gamepad_axis_value(0, gp_axislv),"
                    " gamepad_axis_value(0, gp_axisrh), gamepad_axis_value(0, gp_axisrv));"),
              "0 -0 0.5 1\n");
    pad.axes[0] = 0.3f;
    // With lh at 0.3, lv now reads -0.1 even though its own value is unchanged. The dead zone is
    // therefore judged on the stick as a pair, not on each axis alone.
    EXPECT_EQ(w.run("print(gamepad_axis_value(0, gp_axislh), gamepad_axis_value(0, gp_axislv));"),
              "0.30000001192092896 -0.10000000149011612\n");
    // (The transcript hides hexadecimal numbers: the conversion's own texts are checked here.)
    EXPECT_EQ(w.run("gamepad_axis_value(0, 0);").substr(0, 50), "error: runtime error: type error, expected a numbe");
    // gamepad_axis_of accepts only 131068 to 131071 (0x1FFFC to 0x1FFFF). 0, 131067 and 131072
    // fall outside that range on either side.
    for (int64_t bad : {0, 131067, 131072}) {
        auto r = input::gamepad_axis_of(vm::Value::integer(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().expected, "a number between 0x1FFFC..=0x1FFFF");
        EXPECT_EQ(r.error().found, "a number outside that range");
    }
    // The axis index is the value minus 131068, so 131071 gives axis 3.
    EXPECT_EQ(input::gamepad_axis_of(vm::Value::integer(131071)).value(), 3);
}

TEST_F(Input, MissingGamepadsAreRefusedOrAnsweredFalse) {
    fake().connect(1);
    fake().connect(3);
    // gamepad_is_connected answers false for unknown pads instead of raising an error, including a
    // negative index. gamepads_connected lists only the connected indices, in ascending order.
    EXPECT_EQ(w.run("print(gamepad_is_connected(5), gamepad_is_connected(-1), gamepad_is_connected(3),"
                    " gamepad_connected_count(), string(gamepads_connected()));"),
              "false false true 2 [1, 3]\n");
    // By contrast, the per-pad queries raise an error. Pad 0 is not connected here. 4294967297 is
    // 2^32 + 1, and because pad 1 is connected, the error shows that the index is not cut to 32
    // bits.
    for (const char* call : {"gamepad_button_check(5, gp_face1)", "gamepad_button_check_released(-1, gp_face1)",
                             "gamepad_axis_value(0, gp_axislv)", "gamepad_set_vibration(4294967297, 1, 1)"}) {
        EXPECT_EQ(w.run(std::string(call) + ";"), "error: runtime error: gamepad does not exist\n") << call;
    }
}

TEST_F(Input, VibrationStoresHighThenLow) {
    fake().connect(0);
    EXPECT_EQ(w.run("gamepad_set_vibration(0, 1, 0);"), "");
    EXPECT_EQ(fake().gamepad(0)->vibration, (std::array<float, 2>{1.0f, 0.0f}));
    // Vibration values are stored as given, with no clamping: 2.5 reaches the pad unchanged.
    EXPECT_EQ(w.run("gamepad_set_vibration(0, 0.25, 2.5);"), "");
    EXPECT_EQ(fake().gamepad(0)->vibration, (std::array<float, 2>{0.25f, 2.5f}));
}

TEST_F(Input, TypedTextModifiersAndTextInput) {
    // Before any text is typed, keyboard_string is the empty string, not undefined, so the
    // concatenation works.
    EXPECT_EQ(w.run("print(\"[\" + keyboard_string() + \"]\", keyboard_check_control_modifier());"), "[] false\n");
    fake().keyboard_state.text = "hé";
    fake().keyboard_state.modifiers = kle::kModifierControl | kle::kModifierShift;
    EXPECT_EQ(w.run("print(\"[\" + keyboard_string() + \"]\", keyboard_check_control_modifier());"), "[hé] true\n");
    // A raw modifier mask of 2 also reads as control, with no shift bit set.
    fake().keyboard_state.modifiers = 2;
    EXPECT_EQ(w.run("print(keyboard_check_control_modifier());"), "true\n");
    // Text input is switched on the fake window, and the flag can be checked right after each
    // call.
    EXPECT_EQ(w.run("start_text_input();"), "");
    EXPECT_TRUE(window().text_input);
    EXPECT_EQ(w.run("stop_text_input();"), "");
    EXPECT_FALSE(window().text_input);
}

TEST_F(Input, MousePositionsInTheWorldAndInPhysicalPixels) {
    window().pixels = {1280, 720};
    // mouse_x and mouse_y map the window position 160 × 90 through the camera over the 640 × 360
    // window units. The GUI readings come back in physical pixels: 160 × 2 = 320 and 90 × 2 = 180.
    window().density = 2.0f;  // 640 × 360 window units
    fake().mouse_state.position = {160.0f, 90.0f};
    w.world.screen->camera = kle::OrthoProjection(320.0f, 180.0f);
    w.world.screen->camera.position = {100.0f, 50.0f};
    const kle::Vec2 expected = kle::screen_to_world(w.world.screen->camera, 160.0f, 90.0f, 640.0f, 360.0f, 1.0f);
    EXPECT_EQ(w.run("print(mouse_x(), mouse_y(), device_mouse_x_to_gui(1), device_mouse_y_to_gui());"),
              vm::float_display(expected.x) + " " + vm::float_display(expected.y) + " 320 180\n");
}

// The World's own camera, placed as the camera builtins place it: the window's top-left corner
// shows the view's top-left corner, and the window's bottom the view's bottom, as rooms are laid
// out.
TEST_F(Input, TheMouseOverTheWindowsCornersIsOverTheViewsCorners) {
    // The view is 320 × 180 at (100, 50). The window's corner (640, 360) maps to 100 + 320 = 420
    // and 50 + 180 = 230.
    window().pixels = {640, 360};
    w.world.screen->set_camera_view_size(320, 180);
    w.world.screen->set_camera_view_pos(100, 50);
    fake().mouse_state.position = {0.0f, 0.0f};
    EXPECT_EQ(w.run("print(round(mouse_x()), round(mouse_y()));"), "100 50\n");
    fake().mouse_state.position = {640.0f, 360.0f};
    EXPECT_EQ(w.run("print(round(mouse_x()), round(mouse_y()));"), "420 230\n");
}

}  // namespace
}  // namespace velmora::runner::api
