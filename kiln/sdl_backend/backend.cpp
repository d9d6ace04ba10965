/*
 * Builds the SDL platform backend from a window and input state and routes platform events to
 * them, refusing events of any other backend.
 */
#include "kiln/sdl_backend/backend.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::sdl_backend {

kle::BackendResult<std::unique_ptr<SdlBackend>> SdlBackend::create(std::string_view title, kle::WindowMode mode,
                                                                   SdlBackendFlags flags) {
    auto window = SdlWindow::create(title, mode, flags);
    // A window failure is passed on unchanged.
    if (!window) return anvil::unexpected(std::move(window).error());
    // Gamepad support in the input part follows the Gamepads flag.
    return std::make_unique<SdlBackend>(std::move(*window), has_flag(flags, SdlBackendFlags::Gamepads));
}

SdlBackend::SdlBackend(SdlWindow window, bool gamepads_enabled)
    : window_(std::move(window)), input_(gamepads_enabled) {}

kle::TypeIdentity SdlBackend::type_id() const { return kle::type_identity_of<SdlBackend>(); }

std::unique_ptr<kle::EventLoop> SdlBackend::create_event_loop() { return std::make_unique<SdlEventLoop>(); }

void SdlBackend::handle_event(kle::BackendEvent& event, bool& quit) {
    const SdlEvent* sdl_event = kle::downcast<SdlEvent>(event);
    // Only an SdlEvent can be handled; any other event stops the program.
    if (sdl_event == nullptr) anvil::fatal("non-sdl backend event given?");
    handle_sdl_event(sdl_event->event, quit);
}

}  // namespace kiln::sdl_backend
