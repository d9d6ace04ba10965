/*
 * Attaches a virtual controller-type joystick with every controller axis and button while holding
 * a game-controller subsystem reference, and records each rumble SDL forwards. It detaches by
 * instance id because device indexes shift.
 */
#include "kiln/sdl_backend/testing/virtual_gamepad.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::sdl_backend::testing {

namespace {

SdlSubsystem joystick_subsystem() {
    auto subsystem = SdlSubsystem::acquire(SDL_INIT_GAMECONTROLLER);
    if (!subsystem) anvil::fatal(subsystem.error().render());
    return std::move(*subsystem);
}

}  // namespace

VirtualGamepad::VirtualGamepad() : joysticks_(joystick_subsystem()) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Velmora virtual gamepad";
    // this stays valid as the callback's userdata because the class can be neither copied nor
    // moved.
    desc.userdata = this;
    desc.Rumble = &VirtualGamepad::on_rumble;
    device_index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (device_index_ < 0) anvil::fatal(SDL_GetError());
    instance_id_ = SDL_JoystickGetDeviceInstanceID(device_index_);
}

VirtualGamepad::~VirtualGamepad() { detach(); }

void VirtualGamepad::detach() {
    // A second call, such as the destructor's after detach(), returns here.
    if (instance_id_ < 0) return;
    // Detaching takes the current device index of this instance.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_id_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    instance_id_ = -1;
}

// Returning 0 reports success to SDL.
int SDLCALL VirtualGamepad::on_rumble(void* self, Uint16 low, Uint16 high) {
    static_cast<VirtualGamepad*>(self)->rumbles_.push_back(RumbleCall{low, high});
    return 0;
}

}  // namespace kiln::sdl_backend::testing
