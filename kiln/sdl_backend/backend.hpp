#pragma once
// The engine's one platform backend: the SDL window with its OpenGL context and the input state.
// Everything here runs on the thread that first initialised SDL.

#include <memory>
#include <string_view>

#include "kiln/interfaces/platform.hpp"
#include "kiln/sdl_backend/event_loop.hpp"
#include "kiln/sdl_backend/input.hpp"
#include "kiln/sdl_backend/message_box.hpp"
#include "kiln/sdl_backend/window.hpp"

namespace kiln::sdl_backend {

class SdlBackend final : public kle::Platform {
public:
    static constexpr std::string_view kTypeName = "sdl_backend::SdlBackend";

    // Opens the window (an error names the failing step), then the input part.
    static kle::BackendResult<std::unique_ptr<SdlBackend>> create(std::string_view title, kle::WindowMode mode,
                                                                  SdlBackendFlags flags);

    SdlBackend(SdlWindow window, bool gamepads_enabled);
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    kle::TypeIdentity type_id() const override;
    std::unique_ptr<kle::EventLoop> create_event_loop() override;
    // The window part sees the event first; what it does not consume goes to the input part. An
    // event of another backend stops the program.
    void handle_event(kle::BackendEvent& event, bool& quit) override;
    const kle::Window& window() const override { return window_; }
    kle::Window& window_mut() override { return window_; }
    const kle::Input& input() const override { return input_; }
    kle::Input& input_mut() override { return input_; }

    SdlWindow& sdl_window() { return window_; }
    SdlInput& sdl_input() { return input_; }

    // SDL's own event, for callers that hold it directly.
    void handle_sdl_event(const SDL_Event& event, bool& quit) {
        if (!window_.handle_event(event, quit)) input_.handle_event(event);
    }

private:
    // Destroyed in reverse order: the input part first, then the window part.
    SdlWindow window_;
    SdlInput input_;
};

}  // namespace kiln::sdl_backend
