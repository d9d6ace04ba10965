#pragma once
// The engine's view of the machine: the platform backend owns the window and the input state and
// creates the event loop that drives the run loop. The one implementation is the SDL backend.

#include <memory>

#include "kiln/interfaces/input.hpp"
#include "kiln/interfaces/type_identity.hpp"
#include "kiln/interfaces/window.hpp"

namespace kiln::kle {

// One event of the backend, passed around opaquely; the backend accepts only its own.
class BackendEvent {
public:
    virtual TypeIdentity type_id() const = 0;

protected:
    ~BackendEvent() = default;
};

class EventLoop;

// The body of the run loop, called once per displayed frame; true ends the loop.
class FrameClosure {
public:
    virtual ~FrameClosure() = default;
    virtual bool operator()(EventLoop& event_loop) = 0;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;

    virtual TypeIdentity type_id() const = 0;
    // Calls `frame` with this loop until it returns true, then drops it.
    virtual void run(std::unique_ptr<FrameClosure> frame) = 0;
    // The next pending event, or null when the queue is empty. The event stays valid until the
    // next call.
    virtual BackendEvent* poll_event() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual TypeIdentity type_id() const = 0;
    // At most one event loop exists at a time.
    virtual std::unique_ptr<EventLoop> create_event_loop() = 0;
    // Window events may set `quit`; the rest update the input state.
    virtual void handle_event(BackendEvent& event, bool& quit) = 0;
    virtual const Window& window() const = 0;
    virtual Window& window_mut() = 0;
    virtual const Input& input() const = 0;
    virtual Input& input_mut() = 0;
};

}  // namespace kiln::kle
