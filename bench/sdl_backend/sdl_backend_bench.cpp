// The per-frame costs of the platform layer: one key event through the platform, the input
// end-of-step with and without gamepads, and draining a full event queue. Runs under SDL's
// offscreen driver, gamepads are SDL virtual devices.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
#include "kiln/sdl_backend/testing/virtual_gamepad.hpp"

namespace {

using kiln::sdl_backend::SdlBackend;
using kiln::sdl_backend::SdlBackendFlags;
using kiln::sdl_backend::SdlEvent;
using kiln::sdl_backend::SdlInput;
using kiln::sdl_backend::testing::VirtualGamepad;

SdlEvent key(SDL_Keycode keycode, bool down) {
    SdlEvent e;
    e.event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.event.key.keysym.sym = keycode;
    e.event.key.keysym.mod = KMOD_LSHIFT;
    return e;
}

// One key event (alternately down and up, over several keys) through `Platform::handle_event`:
// the type test, the window part's refusal and the input part's record update.
void BM_HandleKeyEvent(benchmark::State& state) {
    auto backend = kiln::sdl_backend::testing::open_offscreen_backend(64, 64, SdlBackendFlags::Hidden);
    kiln::kle::Platform& platform = *backend;
    std::vector<SdlEvent> events;
    for (SDL_Keycode k : {SDLK_a, SDLK_LEFT, SDLK_SPACE, SDLK_F5, SDLK_RSHIFT, SDLK_z, SDLK_UP, SDLK_RETURN}) {
        events.push_back(key(k, true));
        events.push_back(key(k, false));
    }
    bool quit = false;
    size_t i = 0;
    for (auto _ : state) {
        platform.handle_event(events[i], quit);
        i = (i + 1) % events.size();
    }
    benchmark::DoNotOptimize(platform.input().keyboard());
}
BENCHMARK(BM_HandleKeyEvent);

void BM_EndStepWithoutGamepads(benchmark::State& state) {
    SdlInput input(false);
    kiln::kle::Input& interface = input;
    for (auto _ : state) {
        interface.end_step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EndStepWithoutGamepads);

// Four connected gamepads with rumble set: each step ages their buttons and sends their rumble.
void BM_EndStepWithFourGamepads(benchmark::State& state) {
    SdlInput input(true);
    std::vector<std::unique_ptr<VirtualGamepad>> pads;
    for (int i = 0; i < 4; ++i) pads.push_back(std::make_unique<VirtualGamepad>());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) input.handle_event(event);
    if (input.gamepad_count() != 4) {
        state.SkipWithError("virtual gamepads did not connect");
        return;
    }
    for (std::uint32_t slot : input.gamepads()) input.gamepad_mut(slot)->vibration = {0.25f, 0.75f};
    kiln::kle::Input& interface = input;
    for (auto _ : state) {
        interface.end_step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EndStepWithFourGamepads);

// Polls and handles 1,000 queued events (key, motion and button events) through the event loop.
void BM_Drain1000Events(benchmark::State& state) {
    auto backend = kiln::sdl_backend::testing::open_offscreen_backend(64, 64, SdlBackendFlags::Hidden);
    auto loop = backend->create_event_loop();
    while (loop->poll_event() != nullptr) {
    }
    std::vector<SDL_Event> batch(1000);
    for (size_t i = 0; i < batch.size(); ++i) {
        SDL_Event& e = batch[i];
        e = {};
        switch (i % 3) {
            case 0: e = key(SDLK_a + static_cast<SDL_Keycode>(i % 26), (i / 3) % 2 == 0).event; break;
            case 1:
                e.type = SDL_MOUSEMOTION;
                e.motion.x = static_cast<Sint32>(i);
                e.motion.y = 7;
                break;
            case 2:
                e.type = (i / 3) % 2 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.button = SDL_BUTTON_LEFT;
                break;
        }
    }
    bool quit = false;
    for (auto _ : state) {
        state.PauseTiming();
        SDL_PeepEvents(batch.data(), static_cast<int>(batch.size()), SDL_ADDEVENT, 0, 0);
        state.ResumeTiming();
        int handled = 0;
        while (kiln::kle::BackendEvent* event = loop->poll_event()) {
            backend->handle_event(*event, quit);
            ++handled;
        }
        if (handled != 1000) state.SkipWithError("not every event arrived");
    }
}
BENCHMARK(BM_Drain1000Events)->Unit(benchmark::kMicrosecond);

}  // namespace
