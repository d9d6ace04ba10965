/*
 * Allows only one SDL event loop at a time through a process-wide flag, and hands out SDL events
 * one at a time through a single reusable slot. Construction sets the flag and then takes the
 * events subsystem; destruction frees what the slot owns and then clears the flag. `poll_event`
 * frees the previous event's drop text before each poll, so a returned pointer holds only until
 * the next poll.
 */
#include "kiln/sdl_backend/event_loop.hpp"

#include <fmt/format.h>

#include <atomic>

#include "anvil/util/fatal.hpp"

namespace kiln::sdl_backend {

namespace {

std::atomic<bool> g_loop_alive{false};

SdlSubsystem take_events_subsystem() {
    // `exchange` sets the flag and returns its old value, so a true result means another loop is
    // already alive.
    if (g_loop_alive.exchange(true)) anvil::fatal("an SDL event loop was created while another is alive");
    auto events = SdlSubsystem::acquire(SDL_INIT_EVENTS);
    if (!events) anvil::fatal(events.error().render());
    return std::move(*events);
}

}  // namespace

kle::TypeIdentity SdlEvent::type_id() const { return kle::type_identity_of<SdlEvent>(); }

SdlEventLoop::SdlEventLoop() : events_(take_events_subsystem()) {}

SdlEventLoop::~SdlEventLoop() {
    clear_slot();
    g_loop_alive.store(false);
}

bool SdlEventLoop::exists() { return g_loop_alive.load(); }

kle::TypeIdentity SdlEventLoop::type_id() const { return kle::type_identity_of<SdlEventLoop>(); }

void SdlEventLoop::run(std::unique_ptr<kle::FrameClosure> frame) {
    // Calls the frame until it returns true.
    while (!(*frame)(*this)) {
    }
    // The frame is destroyed here, before `run` returns.
    frame.reset();
}

void SdlEventLoop::clear_slot() {
    const Uint32 type = slot_.event.type;
    // A drop event's text is allocated by SDL and must be released with `SDL_free`.
    if (type == SDL_DROPFILE || type == SDL_DROPTEXT) SDL_free(slot_.event.drop.file);
    // A zero type marks the slot empty, so a later clear frees nothing twice.
    slot_.event.type = 0;
}

kle::BackendEvent* SdlEventLoop::poll_event() {
    clear_slot();
    if (SDL_PollEvent(&slot_.event) == 0) {
        slot_.event.type = 0;
        return nullptr;
    }
    return &slot_;
}

}  // namespace kiln::sdl_backend
