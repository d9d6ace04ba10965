// The world frame on scripts: room changes, the step events, the draw lists and the screen
// callables, with transcripts of what the handlers saw compared against golden files.

#include "velmora/world/world_host.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/named_logger.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/frame_scripts.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::world {
namespace {

using testing::FrameScripts;
using testing::room_instance;

constexpr kla::AssetId kRoomOne{0x501};
constexpr kla::AssetId kRoomTwo{0x502};

// Builds a layer whose content is the given objects, kept in the order passed, with the given name
// and depth. Its other fields keep their defaults, so a test that wants a hidden layer sets
// `visible` afterwards.
assets::GmRoomLayer object_layer(std::string name, int16_t depth, std::vector<assets::GmRoomObject> objects) {
    assets::GmRoomLayer layer;
    layer.name = std::move(name);
    layer.depth = depth;
    layer.content = assets::GmRoomObjects{std::move(objects)};
    return layer;
}

// The handlers every logging object has: each logs its event with the instance's `name`.
#define LOGGING_HANDLERS                                                         \
    "create: function() { log(\"Create\", self.name, self.x, self.speed); },"  \
    "room_start: function() { log(\"RoomStart\", self.name); },"              \
    "cleanup: function() { log(\"Cleanup\", self.name); },"                   \
    "destroy: function() { log(\"Destroy\", self.name); },"                   \
    "name: \"?\", speed: 1,"

// Room one holds five placements on two layers. `obj_x` is placed but never defined by the script,
// and whatever the world warns about during frame 1 goes into the transcript. b2's step
// deactivates b2 and asks for room two, so the room changes within the three frames. Only the
// persistent a1 comes through that change. b1 destroys c1 from its RoomEnd, so c1 gets a Destroy
// but no Cleanup.
TEST(WorldFrame, ARoomChangeRunsItsEventsInOrder) {
    FrameScripts f;
    assets::GmRoom one;
    one.width_px = 640;
    one.height_px = 360;
    one.background_colour = {10, 20, 30, 255};
    one.layers.push_back(object_layer("Instances", 2,
                                      {room_instance("obj_a", 1, 1, {{"name", std::string("a1")}}),
                                       room_instance("obj_b", 2, 2, {{"name", std::string("b1")}, {"speed", 7}}),
                                       room_instance("obj_x", 0, 0),
                                       room_instance("obj_c", 3, 3, {{"name", std::string("c1")}, {"x", 30.5f}})}));
    one.layers.push_back(object_layer("Lower", 1, {room_instance("obj_b", 4, 4, {{"name", std::string("b2")}})}));
    assets::GmRoom two;
    two.layers.push_back(object_layer("Only", 1, {room_instance("obj_b", 5, 5, {{"name", std::string("b3")}})}));
    f.add_room("rm_one", kRoomOne, std::move(one));
    f.add_room("rm_two", kRoomTwo, std::move(two));

    const std::string source = R"(
        test_persist(test_object("obj_a", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() { log("RoomEnd", self.name); },
        }));
        test_object("obj_b", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() {
                log("RoomEnd", self.name);
                // Destroyed during RoomEnd: it still gets its RoomEnd, but no Cleanup at the change.
                if (self.name == "b1") with (test_object_named("obj_c")) test_destroy(self);
            },
            step: function() {
                if (self.name == "b2") { test_deactivate(self); test_goto(rm_two); }
            },
        });
        test_object("obj_c", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() { log("RoomEnd", self.name); },
        });
        test_draw_to_screen(function() {});
        test_goto(rm_one);
    )";
    // `run` returns the text of any error the setup script raised, so "" means it ran through. The
    // `test_goto` at the end makes room one the first room frame 1 enters.
    ASSERT_EQ(f.run(source), "");

    // Captures only what the `velmora::world` logger writes while this object lives, which spans
    // frame 1 and no later frame.
    anvil::test_support::LogCapture warnings(anvil::named_logger("velmora::world"));
    f.frame();
    std::string transcript = "-- frame 1\n" + f.take_log();
    transcript += "-- warnings\n" + warnings.text();
    EXPECT_EQ(f.world().current_room, kRoomOne);
    // The room's colour {10, 20, 30, 255} packed with red in the low byte: 10 = 0x0A, 20 = 0x14,
    // 30 = 0x1E, and alpha 0xFF in the top byte.
    EXPECT_EQ(f.world().screen->background_color, 0xFF1E140Au);
    f.frame();
    transcript += "-- frame 2\n" + f.take_log();
    f.frame();
    transcript += "-- frame 3\n" + f.take_log();
    EXPECT_EQ(f.world().current_room, kRoomTwo);
    // b1, b2 and c1 belonged to room one and are gone even though b2 was deactivated. Only the
    // persistent a1 and room two's b3 remain.
    EXPECT_EQ(f.world().instances.size(), 2u);  // a1 (persistent) and b3
    // The persistent instance left its old layer, keeping its depth; the new room's first layer
    // (id 0) is not its own.
    const Instance& a1 = f.world().instance(InstanceId(0, 1));
    EXPECT_FALSE(a1.placement.is_layer());
    EXPECT_EQ(a1.placement.depth, 2);
    // Layer id 0 now belongs to room two's "Only" layer, whose single member is b3.
    EXPECT_EQ(f.world().layer(0).instances.size(), 1u);
    // Compares the whole transcript, with per-frame markers and warnings, against the golden file.
    anvil::test_support::expect_golden("tests/golden/room_change.txt", transcript);
}

}  // namespace
}  // namespace velmora::world

namespace velmora::world {
namespace {

// Each step phase walks a snapshot taken as the phase starts. The child made in frame 1's
// StepBegin gets no step events that frame, yet it is drawn, since drawing snapshots again. The
// victim was made first, so in slot order its Step comes before the spawner's. The spawner's Step
// then destroys it, running its Destroy at once. After that the victim gets no StepEnd or Draw,
// and no AnimationEnd, though image_speed 1000 on a five-frame sprite would pass its last frame.
TEST(WorldFrame, StepEventsVisitOneSnapshot) {
    FrameScripts f;
    ASSERT_EQ(f.run(R"(
        var child = test_object("obj_child", undefined, {
            step_begin: function() { log("StepBegin", self.name); },
            step: function() { log("Step", self.name); },
            step_end: function() { log("StepEnd", self.name); },
            draw: function() { log("Draw", self.name); },
            animation_end: function() { log("AnimationEnd", self.name); },
            name: "child",
        });
        var spawner = test_object("obj_spawner", undefined, {
            step_begin: function() {
                log("StepBegin spawner");
                if (!self.spawned) { self.spawned = true; test_create(test_object_named("obj_child"), 0, 0); }
            },
            step: function() { log("Step spawner"); with (test_object_named("obj_victim")) test_destroy(self); },
            step_end: function() { log("StepEnd spawner"); },
            spawned: false,
        });
        test_object("obj_victim", undefined, {
            step: function() { log("Step victim"); },
            step_end: function() { log("StepEnd victim"); },
            draw: function() { log("Draw victim"); },
            animation_end: function() { log("AnimationEnd victim"); },
            destroy: function() { log("Destroy victim"); },
        });
        var v = test_create(test_object_named("obj_victim"), 0, 0);
        v.sprite_index = five_frames;
        v.image_speed = 1000;
        test_create(spawner, 0, 0);
        test_draw_to_screen(function() {});
    )"),
              "");
    // The spawner has no draw handler, and the victim has no step_begin handler, so neither logs
    // in those phases.
    f.frame();
    EXPECT_EQ(f.take_log(),
              "StepBegin spawner\n"
              "Step victim\n"
              "Step spawner\n"
              "Destroy victim\n"
              "StepEnd spawner\n"
              "Draw child\n");  // the draw phase takes a snapshot of its own
    EXPECT_EQ(f.world().instances.size(), 2u);  // the victim is gone at the end of the frame
    // In frame 2 the spawner (slot 1) comes before the child, which got slot 2 because slot 0 was
    // not freed until the end of frame 1.
    f.frame();
    EXPECT_EQ(f.take_log(),
              "StepBegin spawner\n"
              "StepBegin child\n"
              "Step spawner\n"
              "Step child\n"
              "StepEnd spawner\n"
              "StepEnd child\n"
              "Draw child\n");
}

// Larger depth is drawn first, so "deep" at 100 comes before 0 and then -5. The two instances at
// depth 0 run newest slot first, and the invisible instance is not drawn at all. `test_depth`
// reads the current draw depth, so draw_to_screen still sees -5, the last value set. draw_begin
// only logs for "deep", which shows it runs before deep's draw.
TEST(WorldFrame, DrawListsFollowDepthThenGenerationThenSlot) {
    FrameScripts f;
    ASSERT_EQ(f.run(R"(
        var o = test_object("obj_drawn", undefined, {
            draw: function() { log("Draw", self.name, test_depth()); },
            draw_begin: function() { if (self.name == "deep") log("DrawBegin", self.name, test_depth()); },
            name: "?",
        });
        var a = test_create(o, 0, 0, { name: "front" });
        a.depth = -5;
        var b = test_create(o, 0, 0, { name: "deep" });
        b.depth = 100;
        var c = test_create(o, 0, 0, { name: "middle-first" });
        var d = test_create(o, 0, 0, { name: "middle-second" });
        var hidden = test_create(o, 0, 0, { name: "hidden" });
        hidden.visible = false;
        test_draw_to_screen(function() { log("draw_to_screen", test_depth()); });
        test_frame_finish(function() { log("frame_finish"); });
    )"),
              "");
    f.frame();
    // The newer slot at equal depth first; the current depth is never reset between entries,
    // lists or before the screen callables.
    EXPECT_EQ(f.take_log(),
              "DrawBegin deep 100\n"
              "Draw deep 100\n"
              "Draw middle-second 0\n"
              "Draw middle-first 0\n"
              "Draw front -5\n"
              "draw_to_screen -5\n"
              "frame_finish\n");
}

// Layer "Things" at depth 3 lists an asset entry before an instance, yet the instance's record
// comes first. The "Hidden" layer at depth 9 is invisible, so its asset gives no record, which
// leaves exactly two.
TEST(WorldFrame, AnInstanceIsDrawnBeforeALayerAssetOfItsLayer) {
    FrameScripts f;
    // Dereferences the lookup result directly, so the fixture must already hold the one-frame
    // animation.
    auto [animation, id] = *f.world().assets.get_shared<kla::AnimationAsset>(testing::kOneFrame);
    assets::GmRoomObject asset;
    asset.kind = assets::AssetLayerProperties{};
    asset.animation = {animation, id};
    asset.x = 7;
    assets::GmRoom room;
    room.layers.push_back(object_layer(
        "Things", 3, {asset, room_instance("obj_sprite", 1, 1, {{"sprite_index", int32_t(kla::to_u64(testing::kFiveFrames))}})}));
    assets::GmRoomLayer gone = object_layer("Hidden", 9, {asset});
    gone.visible = false;
    room.layers.push_back(std::move(gone));
    f.add_room("rm", kRoomOne, std::move(room));
    ASSERT_EQ(f.run(R"(
        test_object("obj_sprite", undefined, {});
        test_draw_to_screen(function() {});
        test_goto(rm);
    )"),
              "");
    f.frame();
    // The draw records of the frame just run, in the order they were issued.
    const auto& records = f.host->draw_state->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].texture.animation, testing::kFiveFrames);
    EXPECT_EQ(records[1].texture.animation, testing::kOneFrame);
    EXPECT_EQ(records[0].depth, map_depth(3));
    EXPECT_EQ(records[1].depth, map_depth(3));
}

// No script ran, so draw_to_screen was never set and the first frame stops the process with this
// message. The threadsafe style runs the death statement in a freshly started copy of the test
// binary.
TEST(WorldFrameDeathTest, AnEmptyDrawToScreenStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameScripts f;
    EXPECT_DEATH(f.frame(), "the draw_to_screen slot is empty in a frame");
}

}  // namespace
}  // namespace velmora::world

namespace velmora::world {
namespace {

// The first value a chunk returns.
vm::Value returned(FrameScripts& f, std::string_view source) {
    // Compiles `source`, wraps the chunk in a closure and calls it on the idle thread with no self
    // and no arguments. A failure is recorded with ADD_FAILURE, and the function still goes on to
    // index the result.
    auto chunk = f.scripts.compile(source);
    if (!chunk) ADD_FAILURE() << chunk.error();
    auto made = vm::call_on_idle_thread(f.cx(), *f.host->thread, vm::Value::closure(f.cx().roots().fetch(*chunk)), std::nullopt, {});
    if (!made || made->empty()) ADD_FAILURE() << "no value";
    return (*made)[0];
}

// The error-log writer's stand-in: says what it got on the standard error stream and returns, as
// the real one does for failures it leaves to its caller.
void recording_error_log(const anvil::util::ErrorReport& report, app::ErrorLogHost& host,
                         std::optional<std::vector<char>> screenshot) {
    // Prints the report's message and only the first line of its root message, then "yes" or
    // "none" for the exception-state context and the screenshot. The death tests match this line
    // on the standard error stream.
    const std::optional<anvil::stdlib::JsonValue> context = host.exception_state();
    std::fprintf(stderr, "write_error_log: [%s] [%s] context: %s screenshot: %s\n", report.message().c_str(),
                 report.root_message().substr(0, report.root_message().find('\n')).c_str(),
                 context ? "yes" : "none", screenshot ? "png" : "none");
}

// A failing step handler makes the frame call `write_error_log` first and then stop. The pattern
// expects the recorder's line and, later, the full report message. The context is "none" because
// no exception_state callable is set.
TEST(WorldFrameDeathTest, AScriptErrorInStepGoesToTheErrorLogThenStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameScripts f;
    f.host->write_error_log = &recording_error_log;
    ASSERT_EQ(f.run(R"(
        var o = test_object("obj_failing", undefined, { step: function() { test_fail(); } });
        test_create(o, 0, 0);
        test_draw_to_screen(function() {});
    )"),
              "");
    EXPECT_DEATH(f.frame(),
                 "write_error_log: \\[script error in the step events\\] \\[runtime error: missing up-value\\] "
                 "context: none screenshot: none\n(.|\n)*script error in the step events: runtime error: missing "
                 "up-value");
}

TEST(WorldFrameDeathTest, TheErrorLogGetsTheScriptsExceptionState) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameScripts f;
    f.host->write_error_log = &recording_error_log;
    ASSERT_EQ(f.run(R"(
        test_draw_to_screen(function() { test_fail(); });
    )"),
              "");
    // Installs a callable that returns a struct, so the error log now receives a context and
    // prints "yes".
    f.host->callback_state.exception_state =
        CallableSlot::holding(f.cx(), returned(f, "return function() { return { room: \"rm\" }; };"));
    EXPECT_DEATH(f.frame(), "write_error_log: \\[script error in draw_to_screen\\] \\[runtime error: missing "
                            "up-value\\] context: yes screenshot: none");
}

// The second script logs and then fails, so "third" never logs and the report carries the failure.
// Running only the first script afterwards succeeds, because the earlier `run` already set
// draw_to_screen.
TEST(StartupScripts, RunInOrderAndStopAtTheFirstFailure) {
    FrameScripts f;
    ASSERT_EQ(f.run("test_draw_to_screen(function() {});"), "");
    auto first = f.scripts.compile("log(\"first\");");
    auto failing = f.scripts.compile("log(\"second\"); test_fail();");
    auto third = f.scripts.compile("log(\"third\");");
    const vm::Value scripts[] = {vm::Value::closure(f.cx().roots().fetch(*first)), vm::Value::closure(f.cx().roots().fetch(*failing)),
                                 vm::Value::closure(f.cx().roots().fetch(*third))};
    const std::optional<anvil::util::ErrorReport> report = run_startup_scripts(*f.host, scripts, *f.engine.engine);
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->message().find("missing up-value"), std::string::npos) << report->message();
    EXPECT_EQ(f.take_log(), "first\nsecond\n");
    EXPECT_FALSE(run_startup_scripts(*f.host, std::span(scripts, 1), *f.engine.engine).has_value());
}

// A game whose scripts never call draw_to_screen stops at the end of start-up, naming what is
// missing, before any frame could run.
TEST(StartupScripts, ScriptsThatSetNoDrawToScreenEndStartUp) {
    // No script calls `test_draw_to_screen`, so start-up returns this report even though every
    // script succeeded.
    FrameScripts f;
    auto no_drawing = f.scripts.compile("log(\"no drawing\");");
    const vm::Value scripts[] = {vm::Value::closure(f.cx().roots().fetch(*no_drawing))};
    const std::optional<anvil::util::ErrorReport> report = run_startup_scripts(*f.host, scripts, *f.engine.engine);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->message(), "the scripts set no draw_to_screen callable: call draw_to_screen(fn) at start-up");
}

TEST(InvokeScriptCallable, GivesOwnedResultsOrTheFailure) {
    FrameScripts f;
    // Both callables come from chunks that return a function, so they are built without a world
    // event.
    const vm::Value add = returned(f, "return function(a, b) { return a + b; };");
    const vm::Value fail = returned(f, "return function() { test_fail(); };");
    const vm::Value args[] = {vm::Value::integer(2), vm::Value::integer(40)};
    // Calls with an empty `vm::Value()` as self and the two integers as arguments, giving 2 + 40 =
    // 42 as the one result.
    auto sum = invoke_script_callable(*f.host->thread, f.cx(), add, vm::Value(), args);
    ASSERT_TRUE(sum.has_value());
    ASSERT_EQ(sum->size(), 1u);
    EXPECT_EQ((*sum)[0].as_integer(), 42);
    auto failed = invoke_script_callable(*f.host->thread, f.cx(), fail, vm::Value(), {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().to_string().find("missing up-value"), std::string::npos);
    // The failed call leaves the thread idle, so it can run the next callable.
    EXPECT_TRUE(f.host->thread->is_idle());
}

}  // namespace
}  // namespace velmora::world

namespace velmora::world {
namespace {

namespace kle = kiln::kle;

// A decoder whose every upload takes a millisecond of the engine's fake clock.
class FakeLoader final : public TextureLoader {
public:
    // `waiting` is the number of images left to upload; `clock_` is the engine's fake clock, which
    // each upload advances.
    FakeLoader(kle::testing::FakeClock& clock, int images) : clock_(clock), waiting(images) {}
    // Each upload takes 1 ms on the fake clock. After every upload it asks `keep_going` and
    // returns false as soon as the budget says stop. With nothing left waiting, it returns
    // `worker_done`, the signal that the loader has finished.
    bool poll(const PollBudget& keep_going) override {
        ++polls;
        while (waiting > 0) {
            clock_.advance(kle::Duration::from_nanos(1'000'000));
            --waiting;
            ++uploaded;
            if (!keep_going()) return false;
        }
        return worker_done;
    }

    kle::testing::FakeClock& clock_;
    int waiting = 0;
    int uploaded = 0;
    int polls = 0;
    bool worker_done = false;
};

// Each frame polls the loader once. The 60 images take 60 ms of the fake clock even though the
// frame starts 20 ms past the last tick, and all of them are still uploaded. The next 40 are
// likewise all taken in the following frame.
TEST(WorldFrame, EachFrameUploadsEveryImageTheDecoderSent) {
    FrameScripts f;
    ASSERT_EQ(f.run("test_draw_to_screen(function() {});"), "");
    auto owned = std::make_unique<FakeLoader>(f.engine.clock, 0);
    FakeLoader& loader = *owned;
    f.host->texture_loader = std::move(owned);
    // The test keeps its own copy of the held archive, so when the hold is released one other copy
    // remains, and that is logged as an error.
    auto archive = std::make_shared<int>(0);
    f.world().run->zip_loader_hold = {archive, true};

    // A frame that starts after its step is over still uploads all 60 images waiting, though
    // each takes a millisecond.
    loader.waiting = 60;
    f.engine.engine->clock.last_tick = f.engine.clock.now();
    f.engine.clock.advance(kle::Duration::from_nanos(20'000'000));
    f.frame();
    EXPECT_EQ(loader.uploaded, 60);
    EXPECT_EQ(loader.polls, 1);
    // More arrive: the next frame takes them all.
    loader.waiting = 40;
    f.engine.engine->clock.last_tick = f.engine.clock.now();
    f.engine.clock.advance(kle::Duration::from_nanos(6'000'000));
    f.frame();
    EXPECT_EQ(loader.uploaded, 100);
    EXPECT_EQ(loader.polls, 2);

    // With nothing waiting and the worker done, the poll returns true. The host then drops the
    // loader and releases the hold, leaving the test's copy as the only owner.
    loader.waiting = 0;
    loader.worker_done = true;
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::app"));
    f.frame();
    EXPECT_EQ(log.text(), "error ZipFileLoader was held somewhere. Remaining copies: 1\n");
    EXPECT_EQ(f.host->texture_loader, nullptr);  // finished: never polled again
    EXPECT_EQ(f.world().run->zip_loader_hold.value, nullptr);
    EXPECT_EQ(archive.use_count(), 1);
}

// When the hold is the archive's only copy, releasing it is logged at trace level instead of as an
// error.
TEST(WorldFrame, ADisposedArchiveReaderIsLoggedAtTrace) {
    FrameScripts f;
    ASSERT_EQ(f.run("test_draw_to_screen(function() {});"), "");
    auto loader = std::make_unique<FakeLoader>(f.engine.clock, 0);
    loader->worker_done = true;
    f.host->texture_loader = std::move(loader);
    f.world().run->zip_loader_hold = {std::make_shared<int>(0), true};
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::app"));
    f.frame();
    EXPECT_EQ(log.text(), "trace Disposed of ZipFileLoader\n");
}

// Each step, every one of the 50 instances destroys itself and creates a replacement holding a
// fresh array, so each frame makes garbage. After 100 warm-up frames, 500 more must finish at
// least one more collection cycle. Live cells must also stay under twice the warm-up count plus
// 1000.
TEST(WorldFrame, EachFrameGivesTheCollectorExtraDebtAndAStep) {
    FrameScripts f;
    ASSERT_EQ(f.run(R"(
        var o = test_object("obj_churn", undefined, {
            step: function() { test_destroy(self); test_create(test_object_named("obj_churn"), 0, 0, { junk: [1, 2, 3] }); },
        });
        for (var i = 0; i < 50; i++) test_create(o, 0, 0);
        test_draw_to_screen(function() {});
    )"),
              "");
    const anvil::gc::Metrics& metrics = f.cx().arena().metrics();
    for (int i = 0; i < 100; ++i) f.frame();
    const uint64_t cycles = metrics.cycles_completed;
    const uint64_t live = metrics.live_cells;
    for (int i = 0; i < 500; ++i) f.frame();
    EXPECT_EQ(f.world().instances.size(), 50u);
    EXPECT_GT(metrics.cycles_completed, cycles);
    // A steady churn keeps the heap steady: what each frame makes is collected.
    EXPECT_LT(metrics.live_cells, live * 2 + 1000) << "live cells grew from " << live;
}

}  // namespace
}  // namespace velmora::world

namespace velmora::world {
namespace {

// Two layers each hold one asset, so the first frame draws two records.
TEST(WorldFrame, ALayerAssetWithoutItsLayerIsNotDrawn) {
    FrameScripts f;
    auto [animation, id] = *f.world().assets.get_shared<kla::AnimationAsset>(testing::kOneFrame);
    assets::GmRoomObject asset;
    asset.kind = assets::AssetLayerProperties{};
    asset.animation = {animation, id};
    assets::GmRoom room;
    room.layers.push_back(object_layer("Kept", 1, {asset}));
    room.layers.push_back(object_layer("Lost", 2, {asset}));
    f.add_room("rm", kRoomOne, std::move(room));
    ASSERT_EQ(f.run("test_draw_to_screen(function() {}); test_goto(rm);"), "");
    f.frame();
    EXPECT_EQ(f.host->draw_state->records().size(), 2u);
    // A layer freed behind the World's back (no builtin does this): its asset is skipped, not a
    // stop and not drawn on whatever layer takes the slot next.
    f.world().layers.remove(1);
    f.frame();
    ASSERT_EQ(f.host->draw_state->records().size(), 1u);
    EXPECT_EQ(f.host->draw_state->records()[0].depth, map_depth(1));
}

}  // namespace
}  // namespace velmora::world
