// The audio builtins over the FMOD Studio stand-in: ids of the World's instance arena, playback
// that ends by itself, stops, placement, buses, the listener, global parameters and pausing.

#include "velmora/runner/api/audio.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace kle = kiln::kle;
namespace fmod = kiln::fmod_audio;
using anvil::util::GenerationalIndex;

// An id packs the generation above bit 32 and the arena slot below it. So slot 0 of the first
// generation reads as 1 << 32, and slot 1 of that generation as (1 << 32) + 1.
constexpr uint64_t kGeneration = uint64_t{1} << 32;

// Builds a World with the audio builtins and an FMOD backend on a manual clock, and loads a bank
// with it. The bank holds two buses, a 500 ms door effect, a looping theme and one global
// parameter, all reached through the engine the scripts see.
class Audio : public ::testing::Test {
protected:
    Audio() {
        // A failed registration is recorded, but construction goes on and the backend is still
        // built.
        if (!w.host.add_builtins(audio::audio_builtins())) ADD_FAILURE() << "audio builtins";
        auto made = fmod::FmodAudio::create();
        if (!made) {
            // Without a backend, `audio` stays null and no bank is loaded.
            ADD_FAILURE() << made.error().render();
            return;
        }
        audio = made->get();
        clock.attach(audio->system().raw());
        // Door lasts 500 ms on the effects bus. Theme loops on the music bus, so it never ends by
        // itself. Weather ranges from 0 to 1 and starts at 0.
        const auto bank = fmod::testing::TestBank()
                              .bus("bus:/Music")
                              .bus("bus:/SoundEffects")
                              .event("event:/Sfx/Door", {.length_ms = 500, .bus = "bus:/SoundEffects"})
                              .event("event:/Music/Theme", {.looping = true, .bus = "bus:/Music"})
                              .global_parameter({"Weather", 0.0f, 1.0f, 0.0f});
        // The strings text loads under bank id 1 and the bank text under id 2, both before the
        // backend is handed over.
        EXPECT_TRUE(audio->load_bank(1, fmod::testing::bytes_of(bank.strings_text())));
        EXPECT_TRUE(audio->load_bank(2, fmod::testing::bytes_of(bank.bank_text())));
        w.engine.engine->audio_engine = std::move(*made);
        w.engine.audio = nullptr;
    }

    void tick(int64_t ms) {
        clock.advance_ms(ms);
        ASSERT_TRUE(audio->update());
    }
    // The instance an id names in the World's arena, or null.
    kle::AudioEventInstance* instance(uint64_t id) {
        // `from_bits` rejects ids that are not valid indices. The arena lookup gives null for a
        // freed slot or a stale generation, so both come back as null here.
        auto index = GenerationalIndex::from_bits(id);
        auto* entry = index ? w.world.stores->audio_instances.get(*index) : nullptr;
        return entry ? entry->get() : nullptr;
    }
    // A second handle on the same instance, which outlives the arena entry.
    std::unique_ptr<fmod::FmodEventInstance> handle_of(uint64_t id) {
        // Copies the raw handle into a separate wrapper, so a test can still read playback state
        // after a stop has removed the arena entry. The cast relies on the arena holding FMOD
        // instances.
        return std::make_unique<fmod::FmodEventInstance>(
            static_cast<fmod::FmodEventInstance&>(*instance(id)).handle());
    }
    // `tango_play` prints its id, and `stoull` stops at the trailing newline.
    uint64_t play(const std::string& args) { return std::stoull(w.run("print(tango_play(" + args + "));")); }
    // Returns the printed status with its newline. Tests compare against "0\n", "2\n" and "3\n".
    std::string status(uint64_t id) { return w.run("print(tango_event_instance_status(" + std::to_string(id) + "));"); }

    world::testing::WorldScripts w;
    fmod::FmodAudio* audio = nullptr;
    fmod::studio_standin::ManualClock clock;
};

// Ids follow arena slots. A force stop frees the slot at once, and the next play reuses slot 0
// with generation 2, so the first id becomes stale.
TEST_F(Audio, IdsNameArenaSlotsAndGoStaleWhenStopped) {
    const uint64_t first = play("\"event:/Music/Theme\"");
    const uint64_t second = play("\"event:/Sfx/Door\"");
    EXPECT_EQ(first, kGeneration + 0);
    EXPECT_EQ(second, kGeneration + 1);

    // A force stop prints nothing and removes the arena entry immediately, before any update.
    EXPECT_EQ(w.run("tango_force_stop(" + std::to_string(first) + ");"), "");
    EXPECT_EQ(instance(first), nullptr);
    // The freed slot comes back with the next generation; the old id names nothing any more.
    const uint64_t third = play("\"event:/Music/Theme\"");
    EXPECT_EQ(third, 2 * kGeneration + 0);
    // A stale id reads 2, the same status an event reads once it has ended by itself.
    EXPECT_EQ(status(first), "2\n");
    // Stopping through a stale id is silent and leaves the slot's new occupant alone. The arena
    // still holds the second and third instances.
    EXPECT_EQ(w.run("tango_request_stop(" + std::to_string(first) + "); tango_force_stop(" + std::to_string(first) +
                    ");"),
              "");
    EXPECT_NE(instance(third), nullptr);
    EXPECT_EQ(w.world.stores->audio_instances.size(), 2u);
}

TEST_F(Audio, PlayPlacesTunesStartsAndReleases) {
    // Arguments are the name, x, y and pitch. The position lands in the first two attribute
    // members, and the instance sits in Starting until an update runs.
    const uint64_t placed = play("\"event:/Sfx/Door\", 10, -20.5, 1.5");
    kle::AudioEventInstance* i = instance(placed);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(*i->get_3d_attributes(), (kle::Attributes2d{10.0f, -20.5f, 0.0f, 0.0f}));
    EXPECT_EQ(*i->pitch(), 1.5f);
    EXPECT_EQ(*i->playback_state(), kle::PlaybackState::Starting);

    // Undefined counts as not supplied.
    const uint64_t plain = play("\"EVENT:/SFX/DOOR\", undefined, undefined, undefined");
    EXPECT_EQ(*instance(plain)->pitch(), 1.0f);
    tick(16);
    EXPECT_EQ(status(plain), "0\n");

    // Released at start: once it has stopped the backend destroys it at its next update.
    EXPECT_EQ(fmod::studio_standin::live_instance_count(audio->system().raw()), 2u);
    tick(1000);
    tick(16);
    EXPECT_EQ(fmod::studio_standin::live_instance_count(audio->system().raw()), 0u);
}

// Each row fails before an instance is stored. A lone x, or x and y without the other, is rejected
// as a pair. Pitch, the fourth argument, must convert to f32 like the coordinates.
TEST_F(Audio, PlayFailuresStoreNothing) {
    struct Row {
        const char* call;
        const char* error;
    } rows[] = {
        {"tango_play(\"event:/Sfx/Door\", 1)", "xy must both be undefined or both be defined"},
        {"tango_play(\"event:/Sfx/Door\", undefined, 1)", "xy must both be undefined or both be defined"},
        {"tango_play(\"event:/Sfx/Nope\")", "fmod error: failed to create event_instance: no event named "
                                            "\"event:/Sfx/Nope\""},
        {"tango_play(5)", "type error, expected string, found integer"},
        {"tango_play()", "type error, expected string, found undefined"},
        {"tango_play(\"event:/Sfx/Door\", \"1\", 2)", "type error, expected f32, found string"},
        {"tango_play(\"event:/Sfx/Door\", 1, 2, [])", "type error, expected f32, found array"},
    };
    for (const Row& row : rows) {
        // Script errors come back from `run` as text with the runtime error prefix and a newline,
        // rather than as a C++ failure.
        EXPECT_EQ(w.run(std::string(row.call) + ";"), std::string("error: runtime error: ") + row.error + "\n")
            << row.call;
    }
    EXPECT_EQ(w.world.stores->audio_instances.size(), 0u);
}

// A non-looping event ends and is destroyed by the backend. Its arena entry stays and keeps
// reading as stopped until a stop builtin names it.
TEST_F(Audio, AnEventThatEndsByItselfReadsStoppedAndStopsQuietly) {
    const uint64_t id = play("\"event:/Sfx/Door\"");
    tick(16);
    EXPECT_EQ(status(id), "0\n");
    // 16 + 600 = 616 ms, which is past the 500 ms length.
    tick(600);  // past its length: stopped, then destroyed by the backend
    tick(16);
    EXPECT_EQ(status(id), "2\n");
    EXPECT_EQ(w.world.stores->audio_instances.size(), 1u);  // the entry stays until a stop names it

    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::audio"));
    // Placing a destroyed instance raises nothing to the script. Exactly one error line goes to
    // the audio logger instead.
    EXPECT_EQ(w.run("tango_update_instance_position(" + std::to_string(id) + ", 1, 2);"), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("error tango error: ")) << log.lines()[0];

    // A stop on an instance that has already ended returns undefined and only drops the arena
    // entry.
    EXPECT_EQ(w.run("print(tango_request_stop(" + std::to_string(id) + "));"), "undefined\n");
    EXPECT_EQ(w.world.stores->audio_instances.size(), 0u);
}

// Two looping themes play, so neither ends on its own. Handles copied before the stops show the
// difference: a request lets the first fade in Stopping, while a force stop cuts the second to
// Stopped.
TEST_F(Audio, RequestStopFadesAndForceStopCuts) {
    const uint64_t fading = play("\"event:/Music/Theme\"");
    const uint64_t cut = play("\"event:/Music/Theme\"");
    tick(16);
    auto fading_handle = handle_of(fading);
    auto cut_handle = handle_of(cut);
    EXPECT_EQ(w.run("tango_request_stop(" + std::to_string(fading) + "); tango_force_stop(" + std::to_string(cut) +
                    ");"),
              "");
    EXPECT_EQ(*fading_handle->playback_state(), kle::PlaybackState::Stopping);
    EXPECT_EQ(*cut_handle->playback_state(), kle::PlaybackState::Stopped);
    // Both stop builtins remove their arena entries at once, whether or not the sound has
    // finished.
    EXPECT_EQ(w.world.stores->audio_instances.size(), 0u);
}

// The rows check conversion order and errors for ids. A u64 must convert first; then the id must
// form a valid index. After that, missing coordinates are reported one at a time.
TEST_F(Audio, InstanceIdsAreCheckedBeforeUse) {
    const uint64_t id = play("\"event:/Music/Theme\"");
    const std::string live = std::to_string(id);
    struct Row {
        std::string call;
        std::string out;
    } rows[] = {
        {"print(tango_event_instance_status(5))",
         "error: runtime error: type error, expected a generational index, found an invalid generational index\n"},
        {"tango_update_instance_position(5, 1, 2)",
         "error: runtime error: type error, expected a generational index, found an invalid generational index\n"},
        {"print(tango_request_stop(5), tango_force_stop(0))", "undefined undefined\n"},
        {"tango_force_stop(-1)", "error: runtime error: type error, expected u64, found integer out of range\n"},
        {"tango_event_instance_status(\"a\")", "error: runtime error: type error, expected u64, found string\n"},
        {"tango_update_instance_position(" + live + ")",
         "error: runtime error: type error, expected an f32 argument for an x-coordinate, found no parameter\n"},
        {"tango_update_instance_position(" + live + ", 1)",
         "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n"},
        {"print(tango_event_instance_status(" + live + "))", "3\n"},
        // A stale id of a live slot: the next generation.
        {"print(tango_event_instance_status(" + std::to_string(id + kGeneration) + "))", "2\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(w.run(row.call + ";"), row.out) << row.call;
    // A valid position call prints nothing and writes x and y into the first two attribute
    // members.
    EXPECT_EQ(w.run("tango_update_instance_position(" + live + ", 3, 4.5);"), "");
    EXPECT_EQ(*instance(id)->get_3d_attributes(), (kle::Attributes2d{3.0f, 4.5f, 0.0f, 0.0f}));
}

// Buses are chosen by TangoBus number. 0 maps to the music bus and 2 to the effects bus. 1 names
// the ambience path, which this bank lacks, so it fails in FMOD rather than in conversion.
TEST_F(Audio, BusVolumesByTangoBus) {
    EXPECT_EQ(w.run("tango_set_bus_volume(0, 0.25); tango_set_bus_volume(2, 0.75);"), "");
    EXPECT_EQ(*(*audio->bus("bus:/Music"))->volume(), 0.25f);
    EXPECT_EQ(*(*audio->bus("bus:/SoundEffects"))->volume(), 0.75f);
    struct Row {
        const char* call;
        const char* error;
    } rows[] = {
        // The test bank has no ambience bus.
        {"tango_set_bus_volume(1, 0.5)", "fmod error: error getting a bus: "},
        {"tango_set_bus_volume(3, 0.5)", "type error, expected a TangoBus value, found a number outside the TangoBus range"},
        {"tango_set_bus_volume(-1, 0.5)", "type error, expected usize, found integer out of range"},
        {"tango_set_bus_volume(0)", "type error, expected f32, found undefined"},
    };
    for (const Row& row : rows) {
        // A prefix match is used because the FMOD error text goes on past the part checked.
        const std::string out = w.run(std::string(row.call) + ";");
        EXPECT_TRUE(out.starts_with(std::string("error: runtime error: ") + row.error)) << row.call << ": " << out;
    }
    EXPECT_EQ(audio::tango_bus_path(audio::TangoBus::Ambience), "bus:/AmbienceAndEnvironment");
}

// Lookups ignore letter case. The assert builtin returns the name as the script wrote it, and on
// failure quotes it unchanged.
TEST_F(Audio, NamesAreFoundInAnyLetterCase) {
    EXPECT_EQ(w.run("print(tango_name_exists(\"event:/Sfx/Door\"), tango_name_exists(\"EVENT:/sfx/DOOR\"),"
                    " tango_name_exists(\"event:/Sfx/Window\"));"),
              "true true false\n");
    EXPECT_EQ(w.run("print(audio_asset_assert_exists(\"event:/sfx/door\"));"), "event:/sfx/door\n");
    EXPECT_EQ(w.run("audio_asset_assert_exists(\"event:/Sfx/Window\");"),
              "error: runtime error: fmod asset \"event:/Sfx/Window\" does not exist\n");
    EXPECT_EQ(w.run("tango_name_exists(1);"), "error: runtime error: type error, expected string, found integer\n");
}

TEST_F(Audio, ListenerParametersAndPause) {
    EXPECT_EQ(w.run("tango_listener_position(12, -3);"), "");
    // The listener takes x and y from the script, and z stays 0.
    auto listener = fmod::studio_standin::listener_attributes(audio->system().raw());
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->position.x, 12.0f);
    EXPECT_EQ(listener->position.y, -3.0f);
    EXPECT_EQ(listener->position.z, 0.0f);
    EXPECT_EQ(w.run("tango_listener_position(1);"),
              "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n");

    EXPECT_EQ(w.run("tango_set_global_parameter(\"Weather\", 0.5);"), "");
    // An unknown parameter name fails inside FMOD with the prefix checked below, not in argument
    // conversion.
    const std::string unknown = w.run("tango_set_global_parameter(\"Wind\", 0.5);");
    EXPECT_TRUE(unknown.starts_with("error: runtime error: fmod error: failed to set global parameter: ")) << unknown;

    auto master = audio->master_bus();
    ASSERT_TRUE(master);
    // Pause takes any value as a truth value. true, 0.6 and a string pause; 0 and a missing
    // argument unpause. Each row flips the state the previous row left.
    for (auto [arg, paused] : {std::pair{"true", true}, {"0", false}, {"0.6", true}, {"", false}, {"\"x\"", true}}) {
        EXPECT_EQ(w.run(std::string("tango_pause_all(") + arg + ");"), "") << arg;
        EXPECT_EQ(*(*master)->paused(), paused) << arg;
    }
}

}  // namespace
}  // namespace velmora::runner::api
