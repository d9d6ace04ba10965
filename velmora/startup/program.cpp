#include "velmora/startup/program.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/spdlog.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/time/fixed_timestep.hpp"
#include "kiln/kle/time/frame_clock.hpp"
#include "kiln/kle/time/moving_average.hpp"
#include "kiln/kle/utils/async_texture_loader.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/init.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/sdl_message_box.hpp"
#include "velmora/app/settings.hpp"
#include "velmora/bird/splash.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/localizer/localizer.hpp"
#include "velmora/host/sandbox.hpp"
#include "velmora/startup/bootstrap.hpp"
#include "velmora/startup/renderer.hpp"
#include "velmora/startup/script_chunks.hpp"
#include "velmora/startup/startup_phase.hpp"
#include "velmora/steam/steam.hpp"
#include "velmora/world/draw_flush.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/render_targets.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/shaders.hpp"
#include "velmora/world/start_tables.hpp"
#include "velmora/world/world_host.hpp"

namespace velmora {

namespace {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace klr = kiln::klr;
namespace vm = anvil::vm;

constexpr std::string_view kFirstRoom = "tiled/rooms/Setup/rm_menu.meta.toml";

spdlog::logger& velmora_log() { return app::log_target("velmora"); }

// The game as the run loop holds it: the script heap, the compiled scripts and the host record,
// dropped in the reverse order.
class RunningGame final : public kle::Game {
public:
    void frame(kle::Engine& engine) override { host->frame(engine); }
    bool take_stepped() override { return host->take_stepped(); }
    void flush(kle::Engine& engine) override { host->flush(engine); }
    void present(kle::Engine& engine) override { host->present(engine); }

    std::unique_ptr<vm::Interpreter> interpreter;
    std::optional<startup::BootstrapOutput> scripts;
    std::unique_ptr<world::WorldHost> host;
    std::shared_ptr<steam::SteamSession> steam;  // none without Steam
};

app::GpuInfo gpu_info_of(const klr::GlInfo& info) {
    app::GpuInfo gpu;
    gpu.renderer = info.renderer;
    gpu.version = info.version.value_or("");
    gpu.driver_version = info.driver.value_or("");
    gpu.vendor = info.vendor.value_or("");
    gpu.gles = info.api == "OpenGL ES";
    gpu.shading_language_version = info.shader_version.value_or("");
    gpu.max_texture_size = info.max_texture_size;
    return gpu;
}

// The collector pacing of the game's heap: a cycle after every 4,096 allocated bytes.
anvil::gc::Pacing game_pacing() {
    anvil::gc::Pacing p;
    p.sleep_factor = 0.0;
    p.min_sleep = 4096;
    p.mark_factor = 0.1;
    p.trace_factor = 0.4;
    p.keep_factor = 0.05;
    p.drop_factor = 0.2;
    p.free_factor = 0.3;
    return p;
}

// The report, with a note for each asset it names whose meta file was left out at start-up: the
// failure is often that asset's absence.
anvil::util::ErrorReport noting_left_out_assets(anvil::util::ErrorReport report, const kla::AssetDatabase& db) {
    if (std::optional<std::string> note = db.left_out_note(report.render())) return std::move(report).with_note(*note);
    return report;
}

}  // namespace

anvil::util::ErrorReport main(int argc, const char* const* argv) {
    // The command line, logging and crash reports, message boxes and the sandbox's LOCAL_DIR.
    app::Cli cli = app::parse_command_line(argc, argv);
    app::init_logging_and_crash_reports();
    app::install_sdl_message_boxes();
    host::install_local_dir_file_opener();

    // The project settings, LOCAL_DIR and its settings file, then the start-up phase.
    auto project = kla::load_project_settings(true);
    if (!project) return project.error().report();
    app::local_dir_ensure();
    const app::StartupSettings settings = app::read_startup_settings();
    auto started = startup::run_startup_threads(project->settings, project->asset_path, settings);
    if (!started) return std::move(started).error();
    startup::StartupOutput& out = *started;
    // Declared before everything that uses the GL context, so that on an error return those go
    // first and the window with its context last.
    std::optional<kle::Engine> engine_slot;

    // This build has no profiler: a request for one is only logged.
    app::warn_about_auto_profile(cli.config);

    // The renderer, and the GPU's description for crash reports.
    auto renderer = startup::create_renderer(*out.platform);
    if (!renderer) return std::move(renderer).error();
    app::set_crash_scope_contexts(gpu_info_of(klr::GlInfo::query((*renderer)->context())));

    // The splash screen.
    bird::show_splash(**renderer, out.assets, out.platform->window_mut(), settings.placement,
                      kla::pack_color(out.project.clear_color));

    // The frame clock, at a rate of 1 to 10,000 frames a second, and the engine.
    const uint32_t fps = cli.config.fps;
    if (fps < 1 || fps > 10'000)
        return anvil::util::ErrorReport(fmt::format("the frame rate must lie between 1 and 10000, not {}", fps));
    kle::FrameClock clock(fps, 1);
    kle::MovingAverage frame_times(clock);
    kle::Engine& engine = engine_slot.emplace(out.project, std::move(frame_times), std::move(clock),
                                              std::move(out.platform), std::move(out.audio));

    // The fixed step snaps to the frame rate when the settings ask for it.
    velmora_log().trace("snap_frame_rate: {}", settings.snap_frame_rate);
    if (settings.snap_frame_rate) engine.fixed_timestep = kle::FixedTimestep(fps, kle::Duration(0, 200'000));

    // The start-up assets' textures.
    {
        auto textures = (*renderer)->textures().borrow_mut();
        if (auto up = engine.upload_assets((*renderer)->context(), *textures, out.assets); !up)
            return noting_left_out_assets(std::move(up).error(), out.assets);
    }

    // The window's size in pixels (the render targets) and in window units (the draw state's view).
    const kla::UVec2 window_pixels = engine.platform->window().size_in_pixels();
    const kla::UVec2 window_units = engine.platform->window().size();

    // The World's start tables (asset names, sprite masks, texture regions) and the built-in shaders.
    auto files_by_name = world::build_file_name_index(out.assets);
    if (!files_by_name) return noting_left_out_assets(std::move(files_by_name).error(), out.assets);
    world::SpriteShapeTable shapes = world::build_sprite_shapes(out.assets);
    world::TextureRegionTable texture_regions = world::build_texture_regions(out.assets);
    auto shaders = world::create_builtin_shaders(**renderer);
    if (!shaders) return std::move(shaders).error();

    // The first room, which must exist.
    const std::optional<kla::AssetId> first_room = out.assets.id_for_path(kFirstRoom);
    if (!first_room)
        return noting_left_out_assets(anvil::util::ErrorReport(fmt::format("the first room {} is missing", kFirstRoom)),
                                      out.assets);
    app::local_dir_ensure();

    // The render targets, the tunable values and the player's language.
    std::vector<klr::Framebuffer> surfaces = world::create_render_targets(**renderer, window_pixels.x, window_pixels.y);
    auto tunable_values = fiddle::load_fiddle(out.assets);
    if (!tunable_values) return noting_left_out_assets(std::move(tunable_values).error(), out.assets);
    auto localizer = localizer::Localizer::load(out.assets);
    if (!localizer) return noting_left_out_assets(std::move(localizer).error(), out.assets);

    // The script heap, paced for the game.
    auto game = std::make_unique<RunningGame>();
    game->interpreter = std::make_unique<vm::Interpreter>();
    game->interpreter->metrics().pacing = game_pacing();
    vm::Context& cx = game->interpreter->context();

    // The draw state, the script thread and the host record with its World.
    auto gpu = std::make_unique<world::DrawStateGpu>(*renderer);
    auto draw_state = std::make_unique<world::DrawState>(kle::Vec2{float(window_units.x), float(window_units.y)},
                                                         gpu->texture_identity());
    vm::Thread* thread = vm::Thread::create(cx);
    game->host = std::make_unique<world::WorldHost>(std::move(out.assets), cx, *thread, std::move(draw_state));
    world::WorldHost& host = *game->host;
    world::World& w = host.world;
    w.run->config = cli.config;
    w.run->cli_command = cli.command;
    w.files_by_name = std::move(*files_by_name);
    w.shapes = std::move(shapes);
    w.texture_regions = std::move(texture_regions);
    w.screen->shaders = std::move(*shaders);
    w.pending_room = *first_room;
    w.screen->surfaces = std::move(surfaces);
    w.game_data->tunable_values = std::make_shared<fiddle::FiddleValues>(std::move(*tunable_values));
    w.game_data->localizer = std::move(*localizer);
    w.screen->window_pixels = window_pixels;
    w.screen->renderer = *renderer;
    host.gpu = std::move(gpu);
    host.texture_loader =
        std::make_unique<world::AsyncTextureLoaderPort>(kle::AsyncTextureLoader::start(w.assets), w);
    host.local_dir = app::local_dir();
    host.capture = world::FrameCapture::from_environment();
    if (game->steam = std::move(out.steam); game->steam) {
        host.steam_frame = {&steam::serve_world_steam, game->steam.get()};
        w.run->steam = game->steam;  // the Steam builtins read its layer and keyboard flag
    }
    host.redraw = true;

    // The script bootstrap: the builtins, the compile, and the static world data beside it.
    auto scripts = startup::bootstrap_on_scoped_threads(cx, w, cli.config, *engine.audio_engine);
    if (!scripts) return noting_left_out_assets(std::move(scripts).error(), w.assets);
    game->scripts.emplace(std::move(*scripts));
    app::set_script_source_provider(game->scripts->sources.get());

    // The start-up scripts.
    const std::vector<vm::Value> startup_scripts = game->scripts->script_values(cx);
    if (auto failed = world::run_startup_scripts(host, startup_scripts, engine))
        return noting_left_out_assets(std::move(*failed), w.assets);

    // Vsync as the settings ask.
    (void)engine.platform->window_mut().set_vsync(settings.vsync ? kle::VsyncMode::Vsync : kle::VsyncMode::Immediate);

    // The run loop owns the game from here.
    kle::run(std::move(game), std::move(*engine_slot));
}

}  // namespace velmora
