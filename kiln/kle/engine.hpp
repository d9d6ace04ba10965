#pragma once
// The engine object and the run loop. The `Engine` owns what the game needs from the machine
// (platform, audio, the frame clock and fixed time step, the quit flag); `kle::run` drives the
// game one `Engine::frame` per displayed frame until the quit flag is set, tears everything down
// and ends the process with code 0.

#include <cstdint>
#include <memory>

#include "kiln/kla/project_settings.hpp"
#include "kiln/interfaces/audio.hpp"
#include "kiln/interfaces/platform.hpp"
#include "kiln/kle/time/fixed_timestep.hpp"
#include "kiln/kle/time/frame_clock.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/kle/time/moving_average.hpp"
#include "kiln/klr/shared_cell.hpp"

namespace kiln::kla {
class AssetDatabase;
}
namespace kiln::klr {
class GlContext;
class TextureManager;
}  // namespace kiln::klr

namespace kiln::kle {

struct Engine;

// The game side handed to `kle::run`: the three world operations the frame calls and the
// world's stepped-since-last-draw flag.
class Game {
public:
    virtual ~Game() = default;

    // One world frame (room change, step events, draw events into the draw state). Sets the
    // stepped flag first.
    virtual void frame(Engine& engine) = 0;
    // Reads and clears the stepped-since-last-draw flag.
    virtual bool take_stepped() = 0;
    // Renders the queued draw commands and presents the world target on the back buffer.
    virtual void flush(Engine& engine) = 0;
    // Presents the last world image again without running any script.
    virtual void present(Engine& engine) = 0;
};

struct Engine {
    // Logs the backends' type names; cannot fail. The fixed time step starts without snapping at
    // the clock's rate.
    Engine(kla::ProjectSettings project_settings, MovingAverage frame_times, FrameClock clock,
           std::unique_ptr<Platform> platform, std::unique_ptr<AudioEngine> audio_engine);
    Engine(Engine&&) noexcept = default;
    Engine& operator=(Engine&&) = delete;
    ~Engine();

    // One displayed frame: tick, drain the events, run the due fixed steps (at most
    // `max_steps_per_frame`; the time of the rest is dropped), draw or present, swap. Returns
    // `quit`. Allocates nothing.
    bool frame(Game& world, EventLoop& event_loop);

    // Puts the loaded assets on the GPU, once at start: registers every font with the text
    // manager, uploads every atlas page and sprite strip already decoded (each frame of a strip
    // under its own `TextureId`; strips still to decode are left to the background loader), then
    // hands the audio banks to the audio engine. Returns the first error of the fonts or banks.
    kla::KlaResult<void> upload_assets(const klr::GlContext& context, klr::TextureManager& textures,
                                       const kla::AssetDatabase& db);

    // Drops the members in declaration order: project settings, audio engine, text manager,
    // frame-time history, then the platform (its input, then its window and context).
    void release();

    // Declaration order is teardown order (see `release`).
    kla::ProjectSettings project_settings;
    FrameClock clock;
    FixedTimestep fixed_timestep;
    std::unique_ptr<AudioEngine> audio_engine;
    // Shared with the draw code; borrowed for one operation at a time.
    std::unique_ptr<klr::SharedCell<TextManager>> text_manager;
    MovingAverage frame_times;
    std::unique_ptr<Platform> platform;
    bool quit = false;  // set once, by a quit request or the scripts ending the game
};

// Runs the game until the quit flag is set; never returns. Drops the game, then the engine
// member by member, and exits the process with code 0 (`std::quick_exit`).
[[noreturn]] void run(std::unique_ptr<Game> world, Engine engine);

}  // namespace kiln::kle
