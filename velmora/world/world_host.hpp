#pragma once
// The frame's host record: everything scripts can reach (the World, the callback slots, the draw
// state), the reused snapshot list, the script heap's one thread, the background image decoder
// and the redraw flag. It is the game side of the engine's run loop: the engine runs a world frame
// per fixed step, then flushes the draw state when a frame ran since the last display, or shows
// the last picture again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/extern_value.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/utils/async_texture_loader.hpp"
#include "velmora/app/error_log.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/world/draw_events.hpp"
#include "velmora/world/draw_flush.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/frame_capture.hpp"
#include "velmora/world/frame_support.hpp"
#include "velmora/world/rooted.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

class WorldHost final : public kle::Game {
public:
    // A World over `assets`, the rest of its state empty. `thread` is rooted here for the host's
    // lifetime; it must be idle between host calls.
    WorldHost(kla::AssetDatabase assets, vm::Context& cx, vm::Thread& thread, std::unique_ptr<DrawState> draw_state);
    WorldHost(const WorldHost&) = delete;
    WorldHost& operator=(const WorldHost&) = delete;
    ~WorldHost() override;

    // kle::Game.
    void frame(kle::Engine& engine) override;
    bool take_stepped() override;
    void flush(kle::Engine& engine) override;
    void present(kle::Engine& engine) override;

    // The script host of one call into scripts (the World itself is lent by the call).
    ScriptHost script_host(kle::Engine& engine) { return ScriptHost{cx, *thread, engine, callback_state}; }
    FlushView flush_view(kle::Engine& engine);
    // Before a frame draws: lets a picture test read the window (FrameCapture's hold).
    void hold_for_picture(kle::Engine& engine);

    World world;
    CallbackState callback_state;
    std::unique_ptr<DrawState> draw_state;
    std::vector<InstanceId> id_scratch;
    vm::Context& cx;
    vm::Thread* thread;
    std::unique_ptr<TextureLoader> texture_loader;  // none once it has finished, or headless
    bool redraw = false;

    // The GPU side of the draw state; none in headless runs, which then never draw.
    std::unique_ptr<DrawStateGpu> gpu;
    // Where a fatal script error of the frame goes (the error log and the process's end).
    ErrorLogWriter write_error_log = &app::write_error_log;
    // The Steam step at the start of every frame, installed by start-up when Steam runs (the
    // Steam layer sits above the World).
    struct SteamFrameStep {
        void (*run)(void* context, World& world) = nullptr;
        void* context = nullptr;
    } steam_frame;
    // LOCAL_DIR, for the crash image's folder; empty when unknown.
    std::filesystem::path local_dir;
    // Pictures of listed frames for the picture tests; none in ordinary runs.
    std::optional<FrameCapture> capture;

    // Scratch of the frame, kept so that a warm frame allocates nothing.
    DrawLists draw_lists;
    struct Created {
        InstanceId id;
        Rooted<vm::Object> initial_variables;
    };
    std::vector<Created> created;
    std::vector<InstanceId> room_start;

private:
    anvil::gc::DynamicRoot<vm::Thread> thread_root_;
};

// The engine's background image decoder as the frame polls it: uploads through the World's
// renderer into its texture store and asset database.
class AsyncTextureLoaderPort final : public TextureLoader {
public:
    AsyncTextureLoaderPort(kle::AsyncTextureLoader loader, World& world) : loader_(std::move(loader)), world_(world) {}
    bool poll(const PollBudget& keep_going) override;

private:
    kle::AsyncTextureLoader loader_;
    World& world_;
};

// Calls a closure or native callback on the idle script thread with `this` (none when undefined)
// and `args`; gives its results copied out of the heap, or the failure (a failure of a nested host
// call is handed back unchanged).
anvil::Result<std::vector<vm::ExternValue>, vm::RunnerError> invoke_script_callable(
    vm::Thread& thread, vm::Context& cx, const vm::Value& callable, const vm::Value& this_value,
    std::span<const vm::Value> args);

// Runs the start-up script callables in order, each with no `this` and no arguments and the
// World, the Engine and the CallbackState lent. The first failure ends the run and is returned as
// an error report; the rest are not run. Scripts that all succeed but set no `draw_to_screen`
// callable are an error too, since the first frame needs it.
std::optional<anvil::util::ErrorReport> run_startup_scripts(WorldHost& host, std::span<const vm::Value> scripts,
                                                    kle::Engine& engine);

// Fatal path of a script error escaping the frame: the report tagged with the step, the crash
// image, the error-log writer, then a stop with the report's text when the writer returns.
[[noreturn]] void fatal_frame_error(WorldHost& host, kle::Engine& engine, FrameStep step, vm::RunnerError error);

}  // namespace velmora::world
