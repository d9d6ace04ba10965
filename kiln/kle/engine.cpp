/*
 * Holds the engine's platform, audio engine, text manager, settings and frame-time average, and
 * drives a game through them. The constructor requires both a platform and an audio engine.
 * upload_assets registers fonts, uploads atlas and animation textures and then registers audio
 * banks. frame runs one frame: polling events, a capped number of fixed steps, a flush or present,
 * and a buffer swap. run hands frame to the platform's event loop, then tears everything down in
 * order and ends the process.
 */
#include "kiln/kle/engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/interfaces/register_audio_banks.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::kle {

Engine::Engine(kla::ProjectSettings project_settings, MovingAverage frame_times, FrameClock clock,
               std::unique_ptr<Platform> platform, std::unique_ptr<AudioEngine> audio_engine)
    : project_settings(std::move(project_settings)),
      clock(clock),
      fixed_timestep(FixedTimestep::with_rate(clock.rate)),
      audio_engine(std::move(audio_engine)),
      text_manager(std::make_unique<klr::SharedCell<TextManager>>()),
      frame_times(std::move(frame_times)),
      platform(std::move(platform)) {
    // The parameters of the same names have been moved from, so the members are read through
    // this->.
    if (!this->platform || !this->audio_engine) anvil::fatal("the engine needs a platform and an audio engine");
    engine_log().trace("creating app: platform: `{}`, audio_engine: `{}`", this->platform->type_id().name,
                       this->audio_engine->type_id().name);
}

Engine::~Engine() { release(); }

// Called both by the destructor and by run, so it can run twice; the second call only resets
// members that are already empty.
void Engine::release() {
    project_settings = kla::ProjectSettings{};
    audio_engine.reset();
    text_manager.reset();
    frame_times = MovingAverage{};
    platform.reset();
}

namespace {


// An image without levels is fatal rather than uploaded.
const kla::AnimationBin& with_levels(const kla::AnimationBin& image, const kla::MetaPath& meta_path) {
    if (image.levels.empty()) anvil::fatal(fmt::format("the decoded image of {} has no levels", meta_path.debug()));
    return image;
}

// A failed upload leaves the asset's images unmapped: they draw nothing.
void log_failed_upload(const kla::MetaPath& meta_path, const kla::KlaResult<klr::TextureKey>& inserted) {
    if (!inserted) engine_log().error("{} was not uploaded: {}", meta_path.debug(), inserted.error().render());
}

}  // namespace

kla::KlaResult<void> Engine::upload_assets(const klr::GlContext& context, klr::TextureManager& textures,
                                           const kla::AssetDatabase& db) {
    // Fonts go first; if registering them fails, the call returns before any texture is uploaded.
    if (auto fonts = text_manager->borrow_mut()->register_fonts(db); !fonts) return fonts;

    db.container<kla::TextureAtlasAsset>().for_each([&](const kla::AssetEntry<kla::TextureAtlasAsset>& entry) {
        if (!entry.payload.image) return;
        const kla::TextureAtlas& atlas = *entry.payload.atlas;
        const auto upload = klr::TextureUpload::from_bin(with_levels(*entry.payload.image, entry.meta_path),
                                                         klr::colour_kind(atlas.srgb), atlas.texture_wrap,
                                                         atlas.filter_kind, atlas.mipmap_filter_kind);
        log_failed_upload(entry.meta_path, textures.insert_atlas(context, entry.meta_path.asset_name(), upload,
                                                                 atlas.placements));
    });

    // Reused across animations and cleared for each one, so its storage is allocated once.
    std::vector<klr::RegionPlacement> frames;
    db.container<kla::AnimationAsset>().for_each([&](const kla::AssetEntry<kla::AnimationAsset>& entry) {
        if (!entry.payload.image) return;
        const kla::Animation& animation = *entry.payload.animation;
        frames.clear();
        std::pair<std::uint32_t, std::uint32_t> range{0, animation.frame_len};
        // Every frame the search finds becomes an untrimmed region at the frame's position and
        // size; the loop ends when the search returns none.
        while (auto frame = kla::animation_frame_search(animation, entry.id(), range,
                                                        [&](const kla::TextureId& id) { return textures.lookup(id); }))
            frames.push_back(klr::RegionPlacement{frame->first, klr::kUntrimmed, kla::UVec2{frame->second.x, frame->second.y},
                                                  kla::UVec2{frame->second.width, frame->second.height}});
        const auto upload =
            klr::TextureUpload::from_bin(with_levels(*entry.payload.image, entry.meta_path), klr::colour_kind(animation.srgb),
                                         animation.wrap, animation.filter_kind, animation.mipmap_filter_kind);
        log_failed_upload(entry.meta_path,
                          textures.insert_with_regions(context, entry.meta_path.asset_name(), upload, frames));
    });

    return register_audio_banks(*audio_engine, db);
}

bool Engine::frame(Game& world, EventLoop& event_loop) {
    clock.tick();
    if (frame_times.len() != 0) frame_times.push(clock.frame_time.as_secs_f64());

    while (BackendEvent* event = event_loop.poll_event()) platform->handle_event(*event, quit);
    platform->input_mut().after_events();

    const std::uint64_t due = fixed_timestep.steps(clock.frame_time);
    // Steps are capped per frame: with 5 due and max_steps_per_frame 3, only 3 run in this frame.
    const std::uint64_t run = std::min(due, clock.max_steps_per_frame);
    for (std::uint64_t i = 0; i < run; ++i) {
        world.frame(*this);
        // An audio update failure is fatal, so a step never continues with audio in an error
        // state.
        if (auto updated = audio_engine->update(); !updated) anvil::fatal(updated.error().render());
        platform->input_mut().end_step();
        ++clock.step_count;
    }

    if (world.take_stepped()) world.flush(*this);
    else world.present(*this);
    platform->window_mut().swap_buffers();
    ++clock.frame_count;
    // The quit flag is set by the platform while it handles events and tells the loop whether to
    // stop.
    return quit;
}

namespace {

// Adapts Engine::frame to the event loop's closure. It holds references, so the engine and the
// world must outlive the loop; run keeps both until after the loop is reset.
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
    // The world goes after the event loop and before the engine's members are released.
    world.reset();
    engine.release();
    kle_log().trace("Exited gracefully 🎉");
    // std::quick_exit does not return and skips static destructors, so run never returns to its
    // caller.
    std::quick_exit(0);
}

}  // namespace kiln::kle
