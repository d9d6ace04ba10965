#pragma once
// SDL events as the engine's backend events, and the event loop that polls them one at a time.

#include <SDL2/SDL.h>

#include <memory>
#include <string_view>

#include "kiln/interfaces/platform.hpp"
#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend {

struct SdlEvent final : kle::BackendEvent {
    static constexpr std::string_view kTypeName = "sdl_backend::SdlEvent";

    SDL_Event event{};

    kle::TypeIdentity type_id() const override;
};

// At most one lives at a time: creating a second while the first is alive stops the program.
// `poll_event` keeps the current event in one slot, valid until the next poll.
class SdlEventLoop final : public kle::EventLoop {
public:
    static constexpr std::string_view kTypeName = "sdl_backend::SdlEventLoop";

    // Takes the one slot and the SDL events subsystem; a failure of either is fatal.
    SdlEventLoop();
    SdlEventLoop(const SdlEventLoop&) = delete;
    SdlEventLoop& operator=(const SdlEventLoop&) = delete;
    ~SdlEventLoop() override;

    kle::TypeIdentity type_id() const override;
    void run(std::unique_ptr<kle::FrameClosure> frame) override;
    kle::BackendEvent* poll_event() override;

    // Whether an event loop is alive.
    static bool exists();

private:
    // Frees what the slot's event owns (the text of a drop event).
    void clear_slot();

    SdlSubsystem events_;
    SdlEvent slot_;
};

}  // namespace kiln::sdl_backend
