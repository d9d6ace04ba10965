// Gamepads through SDL's game controller subsystem, with virtual devices standing in for real
// ones: slots, button and axis records, details and the rumble sent every step.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/sdl_backend/input.hpp"
#include "kiln/sdl_backend/log.hpp"
#include "kiln/sdl_backend/testing/virtual_gamepad.hpp"
#include "kiln/sdl_backend/tests/sdl_events.hpp"

namespace kiln::sdl_backend {
namespace {

using testing::RumbleCall;
using testing::VirtualGamepad;

// Hands every queued SDL event to the input part.
void drain(SdlInput& input) {
    // SDL_PollEvent pumps SDL's event sources, so attachments and virtual-device changes made
    // since the last drain arrive here as events.
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) input.handle_event(event);
}

// Looks the instance id up by the index given at attachment, which is current only while no
// earlier device has been detached.
SDL_JoystickID instance_id(const VirtualGamepad& pad) { return SDL_JoystickGetDeviceInstanceID(pad.device_index()); }

// Copies the occupied slot numbers in the order gamepads() yields them.
std::vector<std::uint32_t> occupied(const SdlInput& input) {
    return {input.gamepads().begin(), input.gamepads().end()};
}

// Trace: a takes 0 and b takes 1; freeing 0 and attaching c gives c slot 0; freeing 1 then 0
// leaves 0 on top, so d takes 0 and e takes 1.
TEST(Gamepads, SlotsAreReusedMostRecentlyFreedFirst) {
    anvil::test_support::LogCapture log(input_log());
    SdlInput input(true);
    auto a = std::make_unique<VirtualGamepad>();
    drain(input);
    auto b = std::make_unique<VirtualGamepad>();
    drain(input);
    EXPECT_EQ(occupied(input), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(input.gamepad_count(), 2u);

    // Unplugging gamepad 0 and plugging in another reuses slot 0.
    a.reset();
    drain(input);
    EXPECT_EQ(occupied(input), (std::vector<std::uint32_t>{1}));
    // With only slot 1 occupied, first_gamepad gives 1 and slot 0 has no record.
    EXPECT_EQ(input.first_gamepad(), 1u);
    EXPECT_EQ(input.gamepad(0), nullptr);
    auto c = std::make_unique<VirtualGamepad>();
    drain(input);
    EXPECT_EQ(occupied(input), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(input.gamepad_details(0)->slot, 0u);

    // Free slot 1, then 0: the next device takes 0, the one after it 1.
    b.reset();
    drain(input);
    c.reset();
    drain(input);
    EXPECT_EQ(input.gamepad_count(), 0u);
    // With nothing attached, first_gamepad is empty.
    EXPECT_FALSE(input.first_gamepad());
    auto d = std::make_unique<VirtualGamepad>();
    drain(input);
    EXPECT_EQ(occupied(input), (std::vector<std::uint32_t>{0}));
    auto e = std::make_unique<VirtualGamepad>();
    drain(input);
    EXPECT_EQ(occupied(input), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(input.gamepad_details(1)->slot, 1u);

    // Each attachment and removal logs one line with the slot number, in event order.
    EXPECT_EQ(log.text(),
              "info Added controller 0\n"
              "info Added controller 1\n"
              "info Removed controller 0\n"
              "info Added controller 0\n"
              "info Removed controller 1\n"
              "info Removed controller 0\n"
              "info Added controller 0\n"
              "info Added controller 1\n");
}

// A second added event naming the same device index must not take a second slot.
TEST(Gamepads, ADeviceAnnouncedTwiceKeepsOneSlot) {
    SdlInput input(true);
    VirtualGamepad pad;
    drain(input);
    SDL_Event again{};
    again.type = SDL_CONTROLLERDEVICEADDED;
    again.cdevice.which = pad.device_index();
    input.handle_event(again);
    EXPECT_EQ(input.gamepad_count(), 1u);
    // A device index that names nothing is ignored.
    again.cdevice.which = 57;
    input.handle_event(again);
    again.cdevice.which = -1;
    input.handle_event(again);
    EXPECT_EQ(input.gamepad_count(), 1u);
    // Removal of an unknown instance is ignored too.
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    // The instance id plus 1000 is chosen to name no attached device.
    removed.cdevice.which = instance_id(pad) + 1000;
    input.handle_event(removed);
    EXPECT_EQ(input.gamepad_count(), 1u);
}

TEST(Gamepads, DetailsNameTheDevice) {
    SdlInput input(true);
    VirtualGamepad pad;
    drain(input);
    const std::optional<kle::GamepadDetails> details = input.gamepad_details(0);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->name, "Velmora virtual gamepad");
    // The reported GUID is compared byte for byte with the one SDL gives for the device index.
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(pad.device_index());
    EXPECT_TRUE(std::equal(details->guid.begin(), details->guid.end(), std::begin(guid.data)));
    EXPECT_FALSE(input.gamepad_details(1));
    // A slot far past any in use gives no details rather than indexing out of range.
    EXPECT_FALSE(input.gamepad_details(4'000'000'000u));
}

TEST(Gamepads, ButtonsAndAxesFromPushedEvents) {
    SdlInput input(true);
    VirtualGamepad pad;
    drain(input);
    const SDL_JoystickID id = instance_id(pad);

    struct AxisCase {
        Uint8 axis;
        Sint16 raw;
        size_t index;
        float value;
    };
    // Raw values scale by 32767, so -32768 gives -1.0000305. Both stick y axes are negated, so
    // LEFTY -32768 reads +1.0000305 and RIGHTY 32767 reads -1. Triggers keep their sign, so 100
    // reads 100/32767.
    const AxisCase axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, 0, -1.0000305f},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, 1, 1.0000305f},  // stick y points up
        {SDL_CONTROLLER_AXIS_RIGHTX, 16384, 2, 16384.0f / 32767.0f},
        {SDL_CONTROLLER_AXIS_RIGHTY, 32767, 3, -1.0f},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 4, 1.0f},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 100, 5, 100.0f / 32767.0f},
    };
    for (const AxisCase& c : axes) {
        input.handle_event(testing::axis_event(id, c.axis, c.raw));
        EXPECT_FLOAT_EQ(input.gamepad(0)->axes[c.index], c.value) << int(c.axis);
    }
    const auto before = input.gamepad(0)->axes;
    // An axis at or past SDL_CONTROLLER_AXIS_MAX, and any event from another instance, leave every
    // axis as it was.
    input.handle_event(testing::axis_event(id, SDL_CONTROLLER_AXIS_MAX, 5));
    input.handle_event(testing::axis_event(id, 255, 5));
    input.handle_event(testing::axis_event(id + 1, SDL_CONTROLLER_AXIS_LEFTX, 5));
    EXPECT_EQ(input.gamepad(0)->axes, before);

    // A maps to slot 3 and PADDLE2 to slot 16; GUIDE has no slot and B comes from another
    // instance, so only those two slots change.
    input.handle_event(testing::gamepad_button_event(id, SDL_CONTROLLER_BUTTON_A, true));
    input.handle_event(testing::gamepad_button_event(id, SDL_CONTROLLER_BUTTON_PADDLE2, true));
    input.handle_event(testing::gamepad_button_event(id, SDL_CONTROLLER_BUTTON_PADDLE2, false));
    input.handle_event(testing::gamepad_button_event(id, SDL_CONTROLLER_BUTTON_GUIDE, true));
    input.handle_event(testing::gamepad_button_event(id + 1, SDL_CONTROLLER_BUTTON_B, true));
    const auto& buttons = input.gamepad(0)->buttons;
    for (size_t slot = 0; slot < buttons.size(); ++slot) {
        // PADDLE2 went down then up within the step, so slot 16 is pressed with the released flag
        // 1.
        const kle::ButtonState expected = slot == 3    ? kle::ButtonState{kle::ButtonState::kPressed, 0}
                                          : slot == 16 ? kle::ButtonState{kle::ButtonState::kPressed, 1}
                                                       : kle::ButtonState{};
        EXPECT_EQ(buttons[slot], expected) << slot;
    }
    // end_step turns pressed into held and keeps the released flag.
    input.end_step();
    EXPECT_EQ(buttons[3], (kle::ButtonState{kle::ButtonState::kHeld, 0}));
    EXPECT_EQ(buttons[16], (kle::ButtonState{kle::ButtonState::kHeld, 1}));
}

TEST(Gamepads, DeviceStateArrivesThroughSdl) {
    SdlInput input(true);
    VirtualGamepad pad;
    drain(input);
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance_id(pad));
    ASSERT_NE(joystick, nullptr);
    // State set on the virtual joystick reaches the input part only as SDL events on the next
    // drain: DPAD_UP lands in slot 11, and LEFTY -32767 reads 1.0 after negation.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32767), 0);
    drain(input);
    EXPECT_EQ(input.gamepad(0)->buttons[11], (kle::ButtonState{kle::ButtonState::kPressed, 0}));
    EXPECT_FLOAT_EQ(input.gamepad(0)->axes[1], 1.0f);
}

TEST(Gamepads, RumbleIsSentEveryStep) {
    SdlInput input(true);
    VirtualGamepad pad;
    drain(input);
    kle::GamepadState* state = input.gamepad_mut(0);
    ASSERT_NE(state, nullptr);
    // A new gamepad starts with no vibration and a 0.04 dead zone.
    EXPECT_EQ(state->vibration, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(state->dead_zone, 0.04f);

    struct Step {
        float high, low;
        RumbleCall sent;
    };
    // vibration is {high, low} while RumbleCall lists low first. Strengths clamp to 0..1 and scale
    // to 65535, truncating: 0.5 gives 32767, 0.25 gives 16383, 2.0 gives 65535 and -1.0 gives 0.
    const Step steps[] = {
        {0.5f, 0.5f, {32767, 32767}},
        {2.0f, 0.25f, {16383, 65535}},  // low-frequency first
        {-1.0f, 1.0f, {65535, 0}},
        {-1.0f, -1.0f, {0, 0}},
    };
    for (const Step& s : steps) {
        state->vibration = {s.high, s.low};
        // end_step sends the current vibration to the device.
        input.end_step();
        ASSERT_FALSE(pad.rumbles().empty());
        EXPECT_EQ(pad.rumbles().back(), s.sent) << s.high << " " << s.low;
    }
    // SDL forwards only changes, so one call per distinct step.
    EXPECT_EQ(pad.rumbles().size(), 4u);
}

// a is detached early, so its destructor's detach then does nothing. After the scope every holder
// is gone, so the controller subsystem and the joystick subsystem SDL brought up with it are both
// down.
TEST(Gamepads, EveryReferenceOnTheSubsystemIsReleased) {
    {
        SdlInput input(true);
        VirtualGamepad a;
        VirtualGamepad b;
        drain(input);
        ASSERT_EQ(input.gamepad_count(), 2u);
        a.detach();
        drain(input);
        // Still initialised here, because b and input are alive and b holds a controller subsystem
        // reference.
        EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
}

}  // namespace
}  // namespace kiln::sdl_backend
