/*
 * Runs the game around the world it owns: each frame goes through `World::frame`, then the draw
 * state is flushed and presented through the GPU when there is one. Picture capture can make the
 * engine quit before a frame, after a flush or at present. Start-up scripts run through the same
 * call path and must leave a draw_to_screen callable for the frames. A fatal frame error becomes
 * an error log, with a crash image and the scripts' exception state when they can be had, before
 * the program stops.
 */
#include "velmora/world/world_host.hpp"

#include <utility>

#include "anvil/stdlib/json.hpp"
#include "anvil/util/fatal.hpp"
#include "velmora/world/crash_image.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"

namespace velmora::world {

namespace {

// The running game as the error-log writer sees it.
class FrameErrorLogHost final : public app::ErrorLogHost {
public:
    FrameErrorLogHost(WorldHost& host, kle::Engine& engine) : host_(host), engine_(engine) {}

    // Adds the scripts' own JSON to the error log by calling their exception_state callable with
    // the world lent; gives none when no callable is set, the thread is busy, or the call fails or
    // gives nothing.
    std::optional<anvil::stdlib::JsonValue> exception_state() override {
        if (host_.callback_state.exception_state.empty()) return std::nullopt;
        const vm::Value callable = host_.callback_state.exception_state.value();
        // A failure in the middle of a call may leave the thread in use: the context is then
        // unavailable rather than a second failure.
        if (!host_.thread->is_idle()) return std::nullopt;
        ScriptHost script = host_.script_host(engine_);
        auto result = lend_host_state(script, host_.world, nullptr, [&] {
            return anvil::stdlib::call_on_idle_thread_json(host_.cx, *host_.thread, callable, std::nullopt, {});
        });
        if (!result || !*result) return std::nullopt;
        return std::move(**result);
    }

    bool window_is_sdl() const override {
        return engine_.platform && engine_.platform->type_id().name == "sdl_backend::SdlBackend";
    }

private:
    WorldHost& host_;
    kle::Engine& engine_;
};

}  // namespace

WorldHost::WorldHost(kla::AssetDatabase assets, vm::Context& cx_in, vm::Thread& thread_in, std::unique_ptr<DrawState> ds)
    : world(std::move(assets)),
      draw_state(std::move(ds)),
      cx(cx_in),
      thread(&thread_in),
      thread_root_(cx_in.roots().stash(&thread_in)) {}

WorldHost::~WorldHost() = default;

// True once after each frame, since `run` sets `redraw` and this read clears it.
bool WorldHost::take_stepped() {
    const bool stepped = redraw;
    redraw = false;
    return stepped;
}

FlushView WorldHost::flush_view(kle::Engine& engine) {
    FlushView view;
    view.surfaces = world.screen->surfaces;
    view.shaders = &world.screen->shaders;
    view.camera = world.screen->camera;
    view.background_color = world.screen->background_color;
    // The platform's window size when there is a platform, else the stored window size.
    view.window_pixels = engine.platform ? engine.platform->window().size_in_pixels() : world.screen->window_pixels;
    view.text_manager = engine.text_manager.get();
    return view;
}

void WorldHost::hold_for_picture(kle::Engine& engine) {
    if (capture && capture->hold_if_due()) engine.quit = true;
}

void WorldHost::frame(kle::Engine& engine) {
    hold_for_picture(engine);
    World::frame(*this, engine);
}

void WorldHost::flush(kle::Engine& engine) {
    if (!gpu) return;
    const FlushView view = flush_view(engine);
    gpu->flush(*draw_state, view);
    // Capture is told whether a texture loader is still pending; it can end the run after this
    // flush.
    if (capture && capture->after_flush(world.screen->renderer->context(), view.window_pixels, texture_loader != nullptr))
        engine.quit = true;
}

void WorldHost::present(kle::Engine& engine) {
    hold_for_picture(engine);
    if (gpu) gpu->present_world_target(flush_view(engine));
}

bool AsyncTextureLoaderPort::poll(const PollBudget& keep_going) {
    // With no renderer nothing can be uploaded, so only the loader's own finished state is given.
    if (!world_.screen->renderer) return loader_.finished();
    const klr::GlRenderer& renderer = *world_.screen->renderer;
    auto textures = renderer.textures().borrow_mut();
    return loader_.poll(renderer.context(), *textures, world_.assets, false, [&] { return keep_going(); });
}

anvil::Result<std::vector<vm::ExternValue>, vm::RunnerError> invoke_script_callable(
    vm::Thread& thread, vm::Context& cx, const vm::Value& callable, const vm::Value& this_value,
    std::span<const vm::Value> args) {
    std::optional<vm::Value> self;
    // An undefined `this` means the callable runs with no receiver.
    if (!this_value.is_undefined()) self = this_value;
    auto results = vm::call_on_idle_thread(cx, thread, callable, self, args);
    if (!results) return anvil::unexpected(std::move(results.error()));
    std::vector<vm::ExternValue> owned;
    owned.reserve(results->size());
    // Each result is turned into an owned value so the caller can keep it past the thread's next
    // call.
    for (const vm::Value& v : *results) owned.push_back(v.to_owned());
    return owned;
}

std::optional<anvil::util::ErrorReport> run_startup_scripts(WorldHost& host, std::span<const vm::Value> scripts,
                                                    kle::Engine& engine) {
    ScriptHost script_host = host.script_host(engine);
    // The first failing script stops start-up and its error becomes the report; later scripts do
    // not run.
    for (const vm::Value& script : scripts)
        if (auto r = call(script_host, host.world, script); !r) return anvil::util::ErrorReport(r.error().to_string());
    // Every frame draws through this callable; without it the first frame could not run.
    if (host.callback_state.draw_to_screen.empty())
        return anvil::util::ErrorReport("the scripts set no draw_to_screen callable: call draw_to_screen(fn) at start-up");
    return std::nullopt;
}

void fatal_frame_error(WorldHost& host, kle::Engine& engine, FrameStep step, vm::RunnerError error) {
    anvil::util::ErrorReport report = frame_error_report(step, std::move(error));
    // A failure that names an asset whose meta file was left out points at that file.
    if (std::optional<std::string> note = host.world.assets.left_out_note(report.one_line()))
        report = std::move(report).with_note(std::move(*note));
    std::optional<std::vector<char>> image;
    // A crash image is saved only for an ordinary run (no command-line command) with surfaces,
    // taken from the staging target.
    const bool ordinary_run = !host.world.run->cli_command.has_value();
    const std::vector<klr::Framebuffer>& surfaces = host.world.screen->surfaces;
    if (ordinary_run && !surfaces.empty())
        image = save_crash_image(true, surfaces[static_cast<size_t>(RenderTarget::Staging)], host.local_dir);
    FrameErrorLogHost log_host(host, engine);
    host.write_error_log(report, log_host, std::move(image));
    anvil::fatal(report.one_line());
}

}  // namespace velmora::world
