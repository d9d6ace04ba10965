#include "kiln/kle/engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "kiln/kle/log.hpp"

namespace kiln::kle {

Engine::Engine(kla::ProjectSettings project_settings, MovingAverage frame_times, FrameClock clock,
               std::unique_ptr<Platform> platform, std::unique_ptr<AudioEngine> audio_engine)
    : project_settings(std::move(project_settings)),
      clock(clock),
      fixed_timestep(FixedTimestep::with_rate(clock.rate)),
      audio_engine(std::move(audio_engine)),
      frame_times(std::move(frame_times)),
      platform(std::move(platform)) {
    if (!this->platform || !this->audio_engine) anvil::fatal("the engine needs a platform and an audio engine");
    engine_log().trace("creating app: platform: `{}`, audio_engine: `{}`", this->platform->type_id().name,
                       this->audio_engine->type_id().name);
}

Engine::~Engine() { release(); }

void Engine::release() {
    project_settings = kla::ProjectSettings{};
    audio_engine.reset();
    frame_times = MovingAverage{};
    platform.reset();
}

bool Engine::frame(Game& world, EventLoop& event_loop) {
    clock.tick();
    if (frame_times.len() != 0) frame_times.push(clock.frame_time.as_secs_f64());

    while (BackendEvent* event = event_loop.poll_event()) platform->handle_event(*event, quit);
    platform->input_mut().after_events();

    const std::uint64_t due = fixed_timestep.steps(clock.frame_time);
    const std::uint64_t run = std::min(due, clock.max_steps_per_frame);
    for (std::uint64_t i = 0; i < run; ++i) {
        world.frame(*this);
        if (auto updated = audio_engine->update(); !updated) anvil::fatal(updated.error().render());
        platform->input_mut().end_step();
        ++clock.step_count;
    }

    if (world.take_stepped()) world.flush(*this);
    else world.present(*this);
    platform->window_mut().swap_buffers();
    ++clock.frame_count;
    return quit;
}

namespace {

class RunFrame final : public FrameClosure {
public:
    RunFrame(Engine& engine, Game& world) : engine_(engine), world_(world) {}
    bool operator()(EventLoop& event_loop) override { return engine_.frame(world_, event_loop); }

private:
    Engine& engine_;
    Game& world_;
};

}  // namespace

void run(std::unique_ptr<Game> world, Engine engine) {
    std::unique_ptr<EventLoop> event_loop = engine.platform->create_event_loop();
    kle_log().trace("Entering main loop");
    // Boxed once; the loop calls it for every frame.
    event_loop->run(std::make_unique<RunFrame>(engine, *world));
    // The loop holds the platform's event machinery, so it goes before the platform.
    event_loop.reset();
    world.reset();
    engine.release();
    kle_log().trace("Exited gracefully 🎉");
    std::quick_exit(0);
}

}  // namespace kiln::kle
