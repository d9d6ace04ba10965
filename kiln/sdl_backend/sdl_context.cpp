/*
 * Keeps process-wide reference counts on SDL and its subsystems in one mutex-guarded state.
 * SdlLibrary::acquire runs SDL_Init(0) for the first holder and ties SDL to the calling thread,
 * and the last release runs SDL_Quit. SdlSubsystem::acquire takes a library reference first, then
 * runs SDL_InitSubSystem. Video holders are counted separately so the last one frees all cursors
 * before the video subsystem quits. Moves hand over the held flag or subsystem mask, leaving the
 * source nothing to release.
 */
#include "kiln/sdl_backend/sdl_context.hpp"

#include "kiln/sdl_backend/cursor.hpp"

#include <SDL2/SDL.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiln::sdl_backend {

namespace {

struct LibraryState {
    std::mutex mutex;
    std::optional<std::thread::id> owner;  // the first thread that initialised SDL, for good
    // Counts live SdlLibrary objects whose held_ is set; SDL_Init runs when it goes from 0 to 1,
    // and SDL_Quit when it goes from 1 to 0.
    std::uint64_t users = 0;
    std::uint64_t video_users = 0;  // references on the video subsystem
};

LibraryState& library_state() {
    static LibraryState state;
    return state;
}

// A combined mask such as SDL_INIT_VIDEO | SDL_INIT_EVENTS matches no case and gets the generic
// step.
std::string_view subsystem_step(std::uint32_t subsystem) {
    switch (subsystem) {
        case SDL_INIT_VIDEO: return "initialising the SDL video subsystem";
        case SDL_INIT_EVENTS: return "initialising the SDL events subsystem";
        case SDL_INIT_GAMECONTROLLER: return "initialising the SDL game controller subsystem";
        default: return "initialising an SDL subsystem";
    }
}

}  // namespace

kle::BackendResult<SdlLibrary> SdlLibrary::acquire() {
    LibraryState& state = library_state();
    std::lock_guard lock(state.mutex);
    const std::thread::id self = std::this_thread::get_id();
    // The owner is never cleared: after thread A's last release quits SDL, thread B still fails
    // here.
    if (state.owner && *state.owner != self)
        return anvil::unexpected(anvil::util::ErrorReport(std::string(kNotMainThreadError)));
    // A failed SDL_Init returns before the owner or the count is set, so a later call tries again.
    if (state.users == 0 && SDL_Init(0) != 0) return anvil::unexpected(sdl_error("initialising SDL"));
    state.owner = self;
    ++state.users;
    return SdlLibrary();
}

SdlLibrary& SdlLibrary::operator=(SdlLibrary&& other) noexcept {
    if (this != &other) {
        release();
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

void SdlLibrary::release() {
    if (!held_) return;
    held_ = false;
    LibraryState& state = library_state();
    std::lock_guard lock(state.mutex);
    // SDL_Quit runs under the lock, so no acquire can run SDL_Init between the count reaching 0
    // and the quit.
    if (--state.users == 0) SDL_Quit();
}

kle::BackendResult<SdlSubsystem> SdlSubsystem::acquire(std::uint32_t subsystem) {
    auto library = SdlLibrary::acquire();
    if (!library) return anvil::unexpected(std::move(library).error());
    // On failure the local library is destroyed on return, dropping the reference just taken.
    if (SDL_InitSubSystem(subsystem) != 0) return anvil::unexpected(sdl_error(subsystem_step(subsystem)));
    if (subsystem & SDL_INIT_VIDEO) {
        LibraryState& state = library_state();
        std::lock_guard lock(state.mutex);
        ++state.video_users;
    }
    return SdlSubsystem(std::move(*library), subsystem);
}

SdlSubsystem& SdlSubsystem::operator=(SdlSubsystem&& other) noexcept {
    if (this != &other) {
        release();
        library_ = std::move(other.library_);
        subsystem_ = other.subsystem_;
        other.subsystem_ = 0;
    }
    return *this;
}

void SdlSubsystem::release() {
    // The subsystem goes before the library reference that the member destructor drops; the
    // cursors made over the video subsystem go before it.
    if (subsystem_ & SDL_INIT_VIDEO) {
        LibraryState& state = library_state();
        bool last = false;
        {
            std::lock_guard lock(state.mutex);
            last = --state.video_users == 0;
        }
        if (last) free_all_cursors();
    }
    if (subsystem_ != 0) SDL_QuitSubSystem(subsystem_);
    subsystem_ = 0;
}

anvil::util::ErrorReport sdl_error() {
    const char* text = SDL_GetError();
    return anvil::util::ErrorReport(std::string(text != nullptr ? text : ""));
}

anvil::util::ErrorReport sdl_error(std::string_view what) { return sdl_error().context(std::string(what)); }

}  // namespace kiln::sdl_backend
