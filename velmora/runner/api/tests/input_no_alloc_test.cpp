// Once warm, the input builtins allocate nothing, except the two that make new script values
// (`keyboard_string` interns the typed text, `gamepads_connected` makes an array).

#include <gtest/gtest.h>

#include "anvil/util/testing/allocation_counter.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/runner/api/input.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

// Both runs execute the same compiled chunk, and only the second is counted, so anything allocated
// on first use lands in the uncounted warm-up run.
TEST(InputNoAllocation, InputBuiltinsAfterWarmUp) {
    world::testing::WorldScripts w;
    w.host.interpreter().arena().set_stress(false);
    ASSERT_TRUE(w.host.add_builtins(input::input_builtins()));
    // Each input constant becomes a global integer, so that names such as vk_anykey and gp_axislv
    // in the script resolve.
    for (const input::InputConstant& c : input::kInputConstants) w.set_global(c.name, vm::Value::integer(c.value()));
    // Pad 0 must be connected. The gamepad builtins raise "gamepad does not exist" for a missing
    // pad, and that error would end the loop after its first call.
    w.engine.platform->fake_input().connect(0);
    // The results are summed into s so that every call is evaluated. Two hundred iterations make
    // any per-call allocation show up many times over.
    auto chunk = w.compile(R"(
        var s = 0;
        for (var i = 0; i < 200; i++) {
            s += keyboard_check(vk_anykey) + keyboard_check(65) + keyboard_check_pressed(vk_space)
               + keyboard_check_released(vk_shift) + keyboard_check_control_modifier();
            s += mouse_check_button(mb_any) + mouse_check_button_pressed(mb_left)
               + mouse_check_button_released(mb_right) + mouse_wheel_up() + mouse_wheel_down();
            s += mouse_x() + mouse_y() + device_mouse_x_to_gui() + device_mouse_y_to_gui();
            s += gamepad_is_connected(0) + gamepad_connected_count() + gamepad_button_check(0, gp_face1)
               + gamepad_button_check_pressed(0, gp_shoulderlb) + gamepad_button_check_released(0, gp_start)
               + gamepad_axis_value(0, gp_axislv);
            gamepad_set_vibration(0, 0.5, 0.5);
            start_text_input();
            stop_text_input();
        }
    )");
    // An empty transcript means the warm-up raised no error. If it fails, the test stops before
    // anything is counted.
    ASSERT_EQ(w.run(chunk), "");
    const uint64_t before = anvil::test_support::allocation_count();
    ASSERT_EQ(w.run(chunk), "");
    // The counter is global, so any allocation made while the second run executes counts against
    // the builtins, including allocations made by the interpreter itself.
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
}

}  // namespace
}  // namespace velmora::runner::api
