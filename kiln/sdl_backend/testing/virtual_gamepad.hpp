#pragma once
// A game controller that exists only inside SDL (a virtual joystick of the game-controller type),
// for tests and benchmarks: attaching it makes SDL announce a device, and every rumble that
// reaches it is recorded. SDL passes a rumble on only when the strengths change.

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend::testing {

struct RumbleCall {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    friend constexpr bool operator==(RumbleCall, RumbleCall) = default;
};

class VirtualGamepad {
public:
    // Attaches the device; a failure stops the program with SDL's error.
    VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;
    // Detaches the device if still attached.
    ~VirtualGamepad();

    // The device index SDL gave at attachment (the indexes of later devices shift on detachment).
    int device_index() const { return device_index_; }
    const std::vector<RumbleCall>& rumbles() const { return rumbles_; }
    // Unplugs the device.
    void detach();

private:
    static int SDLCALL on_rumble(void* self, Uint16 low, Uint16 high);

    SdlSubsystem joysticks_;
    int device_index_ = -1;
    SDL_JoystickID instance_id_ = -1;
    std::vector<RumbleCall> rumbles_;
};

}  // namespace kiln::sdl_backend::testing
