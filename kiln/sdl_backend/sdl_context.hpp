#pragma once
// Shared ownership of SDL and its subsystems. SDL belongs to the first thread that initialises
// it; acquiring it from any other thread afterwards fails. Every holder of an `SdlLibrary` or an
// `SdlSubsystem` counts: the last subsystem reference quits that subsystem (SDL counts these
// itself), and the last library reference quits SDL.

#include <cstdint>
#include <string_view>

#include "kiln/interfaces/backend_result.hpp"

namespace kiln::sdl_backend {

inline constexpr std::string_view kNotMainThreadError =
    "SDL cannot be initialised from a thread other than the main thread";

class SdlLibrary {
public:
    static kle::BackendResult<SdlLibrary> acquire();

    SdlLibrary(SdlLibrary&& other) noexcept : held_(other.held_) { other.held_ = false; }
    SdlLibrary& operator=(SdlLibrary&& other) noexcept;
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;
    ~SdlLibrary() { release(); }

private:
    SdlLibrary() : held_(true) {}
    void release();

    bool held_;
};

// One reference on an SDL subsystem (`SDL_INIT_VIDEO`, `SDL_INIT_EVENTS`,
// `SDL_INIT_GAMECONTROLLER`), with a reference on SDL itself.
class SdlSubsystem {
public:
    static kle::BackendResult<SdlSubsystem> acquire(std::uint32_t subsystem);

    SdlSubsystem(SdlSubsystem&& other) noexcept
        : library_(std::move(other.library_)), subsystem_(other.subsystem_) {
        other.subsystem_ = 0;
    }
    SdlSubsystem& operator=(SdlSubsystem&& other) noexcept;
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;
    ~SdlSubsystem() { release(); }

private:
    SdlSubsystem(SdlLibrary library, std::uint32_t subsystem)
        : library_(std::move(library)), subsystem_(subsystem) {}
    void release();

    SdlLibrary library_;
    std::uint32_t subsystem_;
};

// An error report of SDL's current error text.
anvil::util::ErrorReport sdl_error();
// The same under `what`, the step that failed.
anvil::util::ErrorReport sdl_error(std::string_view what);

}  // namespace kiln::sdl_backend
