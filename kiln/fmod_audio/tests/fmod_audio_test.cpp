// FmodAudio over the stand-in: bank loading and indexing, event lookup, one-shots over time,
// buses, the listener, and the engine's hand-over of the loaded bank assets.

#include <sys/mman.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/guid.hpp"
#include "kiln/fmod_audio/log.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/interfaces/register_audio_banks.hpp"

namespace kiln::fmod_audio {
namespace {

using EnginePlaybackState = kle::PlaybackState;
using testing::bytes_of;
using testing::TestBank;
using testing::test_guid;

// Reduces an ErrorReport to its top-level message so expectations compare one plain string; tests
// that care about the causes underneath compare chain() instead.
std::string message(const anvil::util::ErrorReport& e) { return e.message(); }

// Each test gets a fresh FmodAudio built over the studio_standin function table, plus a
// ManualClock attached to its system, so time moves only when tick is called and every timeline
// position below is exact.
class AudioTest : public ::testing::Test {
protected:
    // Builds over the unpatched table; tests that need one call to fail patch a copy of the table
    // and call make again, which replaces audio_.
    void SetUp() override { make(studio_standin::api()); }

    // The clock is attached to the raw system of each new FmodAudio, so after a rebuild tick
    // drives the current system and not a discarded one.
    void make(const api::FmodApi& table) {
        auto audio = FmodAudio::create(table);
        ASSERT_TRUE(audio.has_value()) << audio.error().render();
        audio_ = std::move(*audio);
        clock_.attach(audio_->system().raw());
    }
    void load(std::uint64_t id, const std::string& text) {
        // Blocking load under a caller-chosen id; a failure stops the test with the rendered
        // report, causes included.
        auto r = audio_->load_bank(id, bytes_of(text));
        ASSERT_TRUE(r.has_value()) << r.error().render();
    }
    // The strings bank goes first (id 100) so that the event bank (id 101) finds its paths when it
    // is indexed at load; the reverse order leaves the events unindexed until
    // finish_loading_banks.
    void load_both(const TestBank& bank) {
        load(100, bank.strings_text());
        load(101, bank.bank_text());
    }
    // Advances the clock and then runs update; the tests show update is the step that moves
    // instances from Starting to Playing, advances their timelines and destroys released instances
    // that have stopped.
    void tick(std::int64_t ms) {
        clock_.advance_ms(ms);
        ASSERT_TRUE(audio_->update().has_value());
    }
    // Counts instances held by the system itself, so it also sees instances that were released
    // after a refused call and can no longer be reached by event path.
    std::size_t live_instances() const { return studio_standin::live_instance_count(audio_->system().raw()); }

    std::unique_ptr<FmodAudio> audio_;
    studio_standin::ManualClock clock_;
};

// Lookup ignores the "event:/" prefix and letter case with full case folding: "Straße" matches
// "STRASSE" and "straẞe", and "Música" matches "MÚSICA". A prefix alone, a parent folder, a
// snapshot path or an empty string matches nothing.
TEST_F(AudioTest, EventsAreFoundByPathInAnyLetterCase) {
    load_both(TestBank().event("event:/Sfx/Door").event("event:/Música/Straße").event("snapshot:/Indoors"));
    for (std::string_view path : {"event:/Sfx/Door", "event:/sfx/door", "Sfx/Door", "SFX/DOOR", "event:/Música/Straße",
                                  "MÚSICA/STRASSE", "música/straẞe", "EVENT:/MÚSICA/STRASSE"})
        EXPECT_TRUE(audio_->event_exists(path)) << path;
    for (std::string_view path : {"event:/Sfx/Window", "Sfx", "event:/", "snapshot:/Indoors", "Indoors", ""})
        EXPECT_FALSE(audio_->event_exists(path)) << path;
    EXPECT_EQ(audio_->events().size(), 4u);  // two keys for each of the two event paths

    // Errors for unknown events quote the path as given.
    auto missing = audio_->create_event_instance("event:/Sfx/Window");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(message(missing.error()), "no event named \"event:/Sfx/Window\"");
    // The quoted path is escaped: the inner quotes become \" and the newline becomes \n, so a
    // message always stays on one line.
    EXPECT_EQ(message(audio_->play_one_shot("say \"hi\"\n").error()), R"(no event named "say \"hi\"\n")");
    EXPECT_EQ(message(audio_->instance_count("Nope").error()), "no event named \"Nope\"");
}

// A bank's events get their keys only from paths known when that bank is indexed.
TEST_F(AudioTest, EventsNeedTheirStringsBank) {
    const TestBank bank = TestBank().event("event:/Sfx/Door");
    // With no strings bank loaded there is no path for the event, so nothing is indexed under
    // "event:/Sfx/Door".
    load(1, bank.bank_text());
    EXPECT_FALSE(audio_->event_exists("event:/Sfx/Door"));
    // Indexing happens when a bank loads: the strings bank coming later does not help that bank,
    // but a bank indexed again after it (as the wait for banks does) is found.
    load(2, bank.strings_text());
    EXPECT_FALSE(audio_->event_exists("event:/Sfx/Door"));
    ASSERT_TRUE(audio_->finish_loading_banks().has_value());
    EXPECT_TRUE(audio_->event_exists("event:/Sfx/Door"));
}

// Follows a one-shot from creation to destruction with a 250 ms event.
TEST_F(AudioTest, AOneShotPlaysStopsAndIsDestroyed) {
    load_both(TestBank().event("event:/Sfx/Door", {.length_ms = 250}));
    auto shot = audio_->play_one_shot("sfx/door");
    ASSERT_TRUE(shot.has_value()) << shot.error().render();
    kle::AudioEventInstance& door = **shot;
    // Right after play_one_shot the state is Starting; nothing has run update yet.
    EXPECT_EQ(*door.playback_state(), EnginePlaybackState::Starting);
    EXPECT_EQ(*audio_->instance_count("event:/Sfx/Door"), 1);
    EXPECT_TRUE(*audio_->is_playing("event:/Sfx/Door"));

    tick(16);
    // The first update moves it to Playing without advancing the timeline: after 16 ms and then
    // 249 ms the position is 249, not 265.
    EXPECT_EQ(*door.playback_state(), EnginePlaybackState::Playing);
    tick(249);
    EXPECT_EQ(*door.timeline_position(), 249);
    // 249 + 16 = 265 ms passes the 250 ms length, so the event stops. Being a one-shot it is
    // already released, but it is still counted until the next update destroys it.
    tick(16);
    EXPECT_EQ(*door.playback_state(), EnginePlaybackState::Stopped);
    EXPECT_EQ(*audio_->instance_count("event:/Sfx/Door"), 1);
    tick(16);
    EXPECT_EQ(*audio_->instance_count("event:/Sfx/Door"), 0);
    EXPECT_FALSE(*audio_->is_playing("event:/Sfx/Door"));
    // The engine-side object outlives the FMOD instance; every call on it now returns the
    // invalid-handle error instead of touching freed state.
    auto gone = door.playback_state();
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(message(gone.error()),
              "FMOD_Studio_EventInstance_GetPlaybackState: An invalid object handle was used. (30)");
    EXPECT_EQ(message(door.stop().error()), "FMOD_Studio_EventInstance_Stop: An invalid object handle was used. (30)");
}

// Created instances start out Stopped; tick(0) lets both leave Starting without moving time, so
// the 100 ms ticks that follow are counted in full.
TEST_F(AudioTest, InstancesStopFadeAndPause) {
    load_both(TestBank().event("event:/Music/Theme", {.looping = true}));
    auto a = *audio_->create_event_instance("event:/Music/Theme");
    auto b = *audio_->create_event_instance("event:/Music/Theme");
    EXPECT_EQ(*a->playback_state(), EnginePlaybackState::Stopped);
    EXPECT_EQ(*audio_->instance_count("Music/Theme"), 2);
    ASSERT_TRUE(a->start().has_value());
    ASSERT_TRUE(b->start().has_value());
    tick(0);
    tick(100);
    // Pausing a freezes its timeline while b keeps running: after two 100 ms ticks a is at 100 and
    // b at 200.
    ASSERT_TRUE(a->pause().has_value());
    EXPECT_TRUE(*a->paused());
    tick(100);
    EXPECT_EQ(*a->timeline_position(), 100);
    EXPECT_EQ(*b->timeline_position(), 200);
    ASSERT_TRUE(a->resume().has_value());
    EXPECT_FALSE(*a->paused());

    // stop() fades, so a is Stopping until the next update; stop_now() ends b at once.
    ASSERT_TRUE(a->stop().has_value());
    ASSERT_TRUE(b->stop_now().has_value());
    EXPECT_EQ(*a->playback_state(), EnginePlaybackState::Stopping);
    EXPECT_EQ(*b->playback_state(), EnginePlaybackState::Stopped);
    tick(16);
    EXPECT_EQ(*a->playback_state(), EnginePlaybackState::Stopped);
    // Not released: both stay until they are.
    tick(16);
    EXPECT_EQ(*audio_->instance_count("Music/Theme"), 2);
    // Release alone does not destroy; the two instances disappear from the count only at the
    // update after release.
    ASSERT_TRUE(a->release().has_value());
    ASSERT_TRUE(b->release().has_value());
    tick(16);
    EXPECT_EQ(*audio_->instance_count("Music/Theme"), 0);
}

// One 5000 ms event with an RPM parameter ranging from 0 to 8000 and defaulting to 800.
TEST_F(AudioTest, InstancePropertiesAndParameters) {
    load_both(TestBank().event("event:/Sfx/Car", {.length_ms = 5000, .parameters = {{"RPM", 0.0f, 8000.0f, 800.0f}}}));
    auto car = *audio_->create_event_instance("event:/Sfx/Car");
    ASSERT_TRUE(car->set_pitch(2.0f).has_value());
    EXPECT_EQ(*car->pitch(), 2.0f);
    EXPECT_EQ(*car->final_pitch(), 2.0f);
    ASSERT_TRUE(car->set_volume(0.5f).has_value());
    EXPECT_EQ(*car->volume(), 0.5f);
    EXPECT_EQ(*car->final_volume(), 0.5f);
    // Properties are addressed by index; index 200 is refused while index 4 round-trips.
    ASSERT_TRUE(car->set_property(4, 30.0f).has_value());
    EXPECT_EQ(*car->property(4), 30.0f);
    EXPECT_FALSE(car->property(200).has_value());
    ASSERT_TRUE(car->set_timeline_position(1200).has_value());
    EXPECT_EQ(*car->timeline_position(), 1200);
    // Attributes2d holds x, y, vx and vy; they come back unchanged.
    ASSERT_TRUE(car->set_3d_attributes({1.0f, 2.0f, 3.0f, 4.0f}).has_value());
    EXPECT_EQ(*car->get_3d_attributes(), (kle::Attributes2d{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_FALSE(*car->is_virtual());
    // Parameter names match without regard to case: it is set as "rpm" and read as "RPM". An
    // unknown name returns the system's not-found error.
    ASSERT_TRUE(car->set_parameter_by_name("rpm", 3000.0f, false).has_value());
    EXPECT_EQ(*car->parameter_by_name("RPM"), 3000.0f);
    EXPECT_EQ(*car->final_parameter_by_name("RPM"), 3000.0f);
    EXPECT_EQ(message(car->parameter_by_name("Gear").error()),
              "FMOD_Studio_EventInstance_GetParameterByName: The requested event, parameter, bus or vca could not be "
              "found. (74)");
    // A name with an embedded NUL is refused before any C call, since the C string would be cut
    // short at the NUL.
    EXPECT_EQ(message(car->set_parameter_by_name(std::string("R\0PM", 4), 1.0f, false).error()),
              "nul byte was found in the middle, C strings can't contain it");
    // downcast gives the backend type behind the engine interface, and through it the raw handle.
    const auto* fmod = kle::downcast<FmodEventInstance>(*car);
    ASSERT_NE(fmod, nullptr);
    EXPECT_NE(fmod->handle().raw(), nullptr);
}

TEST_F(AudioTest, OneShotsAtAPositionCarryTheirAttributes) {
    load_both(TestBank().event("event:/Sfx/Door", {.length_ms = 100}));
    // play_one_shot_at sets only the position; the velocity stays zero.
    auto at = *audio_->play_one_shot_at("event:/Sfx/Door", 5.0f, -6.0f);
    EXPECT_EQ(*at->get_3d_attributes(), (kle::Attributes2d{5.0f, -6.0f, 0.0f, 0.0f}));
    // The 2D attributes are widened to 3D with z = 0, a forward vector of {0,1,0} and an up vector
    // of {0,0,1}.
    auto moving = *audio_->play_one_shot_with_attributes("event:/Sfx/Door", {1.0f, 2.0f, 3.0f, 4.0f});
    const auto* fmod = kle::downcast<FmodEventInstance>(*moving);
    const api::Attributes3d full = *fmod->handle().get_3d_attributes();
    EXPECT_EQ(full, (api::Attributes3d{{1, 2, 0}, {3, 4, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(*moving->playback_state(), EnginePlaybackState::Starting);
    // The NaN position is refused after the instance was created. That instance is released, not
    // leaked: three live instances before the update, two after it.
    EXPECT_FALSE(audio_->play_one_shot_at("event:/Sfx/Door", NAN, 0.0f).has_value());
    EXPECT_EQ(live_instances(), 3u);  // the refused one was released: gone at the next update
    tick(1);
    EXPECT_EQ(live_instances(), 2u);
}

TEST_F(AudioTest, BusesThroughTheEngineInterface) {
    // The event is routed to bus:/SFX/Steps, under bus:/SFX, under the master bus.
    load_both(TestBank().event("event:/Sfx/Step", {.length_ms = 1000, .bus = "bus:/SFX/Steps"}).bus("bus:/SFX"));
    auto master = *audio_->master_bus();
    auto sfx = *audio_->bus("bus:/SFX");
    auto step = *audio_->create_event_instance("event:/Sfx/Step");
    ASSERT_TRUE(step->start().has_value());

    ASSERT_TRUE(sfx->set_volume(0.5f).has_value());
    ASSERT_TRUE(master->set_volume(0.5f).has_value());
    EXPECT_EQ(*sfx->volume(), 0.5f);
    // Final volume is the product down the chain: 0.5 on SFX × 0.5 on master = 0.25, and the event
    // playing through that chain gets the same 0.25.
    EXPECT_EQ(*sfx->final_volume(), 0.25f);
    EXPECT_EQ(*step->final_volume(), 0.25f);
    ASSERT_TRUE(sfx->set_mute(true).has_value());
    EXPECT_TRUE(*sfx->mute());
    // Muting SFX brings the event's final volume to zero while its own volume setting is kept.
    EXPECT_EQ(*step->final_volume(), 0.0f);
    ASSERT_TRUE(sfx->set_mute(false).has_value());

    // Lets the step leave Starting first, so the two 400 ms ticks below measure only the pause.
    tick(0);
    ASSERT_TRUE(master->set_paused(true).has_value());
    EXPECT_TRUE(*master->paused());
    // While the master bus is paused the step's timeline stays at 0; after resuming, 400 ms of
    // play gives 400.
    tick(400);
    EXPECT_EQ(*step->timeline_position(), 0);
    ASSERT_TRUE(master->set_paused(false).has_value());
    tick(400);
    EXPECT_EQ(*step->timeline_position(), 400);

    // Stopping through a bus mirrors the instance calls: a fade leaves the step in Stopping, and
    // the immediate form leaves it Stopped.
    ASSERT_TRUE(sfx->stop_all_events().has_value());
    EXPECT_EQ(*step->playback_state(), EnginePlaybackState::Stopping);
    ASSERT_TRUE(sfx->stop_all_events_now().has_value());
    EXPECT_EQ(*step->playback_state(), EnginePlaybackState::Stopped);

    // An unknown bus path yields the system's not-found error from GetBus.
    EXPECT_EQ(message(audio_->bus("bus:/Nope").error()),
              "FMOD_Studio_System_GetBus: The requested event, parameter, bus or vca could not be found. (74)");
    // The literal gives 9 bytes, the ninth being NUL; that byte is caught before the C call just
    // like a NUL inside a name.
    EXPECT_EQ(message(audio_->bus(std::string("bus:/SFX\0", 9)).error()),
              "nul byte was found in the middle, C strings can't contain it");
    EXPECT_NE(kle::downcast<FmodBus>(*sfx), nullptr);
}

TEST_F(AudioTest, GlobalParameters) {
    // Global parameters live in the bank, not in an event; an unknown name gets the not-found
    // error.
    load_both(TestBank().event("event:/Sfx/Door").global_parameter({"Weather", 0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(audio_->set_global_parameter("Weather", 0.75f).has_value());
    EXPECT_EQ(message(audio_->set_global_parameter("Wind", 1.0f).error()),
              "FMOD_Studio_System_SetParameterByName: The requested event, parameter, bus or vca could not be found. "
              "(74)");
}

// The listener's position and velocity are stored separately, and each setter sends both halves to
// the system.
TEST_F(AudioTest, ListenerHalvesAreKept) {
    ASSERT_TRUE(audio_->set_listener_position(3.0f, 4.0f).has_value());
    ASSERT_TRUE(audio_->set_listener_velocity(-1.0f, 0.5f).has_value());
    EXPECT_EQ(audio_->listener_position(), (kle::Vec2{3.0f, 4.0f}));
    EXPECT_EQ(audio_->listener_velocity(), (kle::Vec2{-1.0f, 0.5f}));
    // The system receives z = 0, a forward vector of {0,1,0} and an up vector of {0,0,1}, as for
    // instances.
    EXPECT_EQ(studio_standin::listener_attributes(audio_->system().raw()),
              (api::Attributes3d{{3, 4, 0}, {-1, 0.5f, 0}, {0, 1, 0}, {0, 0, 1}}));
    // Setting the full attributes replaces both halves: the velocity returns to zero along with
    // the new position.
    ASSERT_TRUE(audio_->set_listener_attributes({7.0f, 8.0f, 0.0f, 0.0f}).has_value());
    EXPECT_EQ(audio_->listener_position(), (kle::Vec2{7.0f, 8.0f}));
    EXPECT_EQ(audio_->listener_velocity(), (kle::Vec2{0.0f, 0.0f}));

    // Refused values leave the stored ones as they were.
    EXPECT_FALSE(audio_->set_listener_position(NAN, 1.0f).has_value());
    EXPECT_FALSE(audio_->set_listener_velocity(INFINITY, 1.0f).has_value());
    EXPECT_FALSE(audio_->set_listener_attributes({1.0f, NAN, 0.0f, 0.0f}).has_value());
    EXPECT_EQ(audio_->listener_position(), (kle::Vec2{7.0f, 8.0f}));
    EXPECT_EQ(audio_->listener_velocity(), (kle::Vec2{0.0f, 0.0f}));
}

// When the system refuses, the stored halves keep their earlier values, here the initial zeros, so
// the kept state always matches what the system accepted.
TEST_F(AudioTest, ListenerKeptWhenTheSystemRefuses) {
    api::FmodApi table = studio_standin::api();
    // A captureless lambda that always returns the invalid-handle code.
    table.studio_system_set_listener_attributes = [](api::RawSystem*, std::int32_t, const api::Attributes3d*,
                                                     const api::Vector3*) { return api::code::kInvalidHandle; };
    make(table);
    auto r = audio_->set_listener_position(3.0f, 4.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()),
              "FMOD_Studio_System_SetListenerAttributes: An invalid object handle was used. (30)");
    EXPECT_EQ(audio_->listener_position(), (kle::Vec2{0.0f, 0.0f}));
    EXPECT_FALSE(audio_->set_listener_velocity(1.0f, 1.0f).has_value());
    EXPECT_EQ(audio_->listener_velocity(), (kle::Vec2{0.0f, 0.0f}));
}

// Banks are recorded by id; loading again under the same id records the new handle in place of the
// old one.
TEST_F(AudioTest, BanksAreRecordedByIdAndReplaced) {
    EXPECT_FALSE(audio_->has_bank(7));
    load(7, TestBank().event("event:/A").bank_text());
    const Bank first = *audio_->bank_handle(7);
    load(7, TestBank().event("event:/B").bank_text());
    EXPECT_TRUE(audio_->has_bank(7));
    EXPECT_NE(*audio_->bank_handle(7), first);
    // The replaced bank is forgotten, not unloaded.
    EXPECT_EQ(*first.get_loading_state(), api::LoadingState::Loaded);

    // Ids are shown in hex in errors: 42 prints as "2a". Unloading a bank drops its record, so a
    // second unload of 7 fails.
    auto unknown = audio_->unload_bank(42);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(message(unknown.error()), "no id 2a");
    ASSERT_TRUE(audio_->unload_bank(7).has_value());
    EXPECT_FALSE(audio_->has_bank(7));
    EXPECT_EQ(message(audio_->unload_bank(7).error()), "no id 7");
}

TEST_F(AudioTest, ABankWhoseIndexingFailsStaysLoadedButUnrecorded) {
    // Static so the captureless lambda can write to it; it is reset at the start in case it held a
    // value from an earlier run.
    static api::RawBank* seen;
    seen = nullptr;
    api::FmodApi table = studio_standin::api();
    // Records which bank was being indexed and then fails the event count, making indexing fail
    // after the load itself succeeded.
    table.studio_bank_get_event_count = [](api::RawBank* bank, std::int32_t*) {
        seen = bank;
        return api::code::kInvalidHandle;
    };
    make(table);
    auto r = audio_->load_bank(5, bytes_of(TestBank().event("event:/A").bank_text()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()), "FMOD_Studio_Bank_GetEventCount: An invalid object handle was used. (30)");
    // The bank is not recorded under its id, yet the raw bank seen during indexing still reports
    // Loaded through a fresh Bank wrapper.
    EXPECT_FALSE(audio_->has_bank(5));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*Bank(&studio_standin::api(), seen).get_loading_state(), api::LoadingState::Loaded);
}

// Unloading does not remove keys from the index: the event still exists by path, but creating it
// fails with the system's not-found error from GetEventByID.
TEST_F(AudioTest, UnloadedEventsStayIndexedButCannotBeCreated) {
    const TestBank bank = TestBank().event("event:/Sfx/Door");
    load(1, bank.strings_text());
    load(2, bank.bank_text());
    ASSERT_TRUE(audio_->unload_bank(2).has_value());
    EXPECT_TRUE(audio_->event_exists("event:/Sfx/Door"));
    EXPECT_EQ(message(audio_->create_event_instance("event:/Sfx/Door").error()),
              "FMOD_Studio_System_GetEventByID: The requested event, parameter, bus or vca could not be found. (74)");
}

// A played event's description is kept with its key; whichever way its bank goes, the next
// play finds the event gone (and finds it again once the bank is back), as if nothing were kept.
TEST_F(AudioTest, KeptDescriptionsFollowTheirBanks) {
    // Two events are used so that both a cached path and one looked up in a different case are
    // checked after the unload.
    const TestBank bank = TestBank().event("event:/Sfx/Door").event("event:/Sfx/Step");
    constexpr std::string_view kGone =
        "FMOD_Studio_System_GetEventByID: The requested event, parameter, bus or vca could not be found. (74)";
    struct Case {
        const char* name;
        // true unloads through the handle returned by bank_handle, so FmodAudio is not told
        // directly.
        bool through_handle;  // unloaded through the bank's own handle, behind the backend's back
    };
    for (const Case c : {Case{"unload_bank", false}, Case{"the bank's handle", true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new FmodAudio, so ids, keys and kept descriptions from the first
        // case do not carry over.
        make(studio_standin::api());
        load(1, bank.strings_text());
        load(2, bank.bank_text());
        // Creating instances is what keeps the description with the key; Door gets two instances
        // and Step gets one.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(audio_->create_event_instance("event:/Sfx/Door").has_value());
        ASSERT_TRUE(audio_->create_event_instance("sfx/step").has_value());
        EXPECT_EQ(*audio_->instance_count("Sfx/Door"), 2);
        if (c.through_handle) {
            ASSERT_TRUE(audio_->bank_handle(2)->unload().has_value());
        } else {
            ASSERT_TRUE(audio_->unload_bank(2).has_value());
        }
        // Every lookup path fails the same way after the unload: create, count and one-shot.
        for (std::string_view path : {"event:/Sfx/Door", "SFX/STEP"}) {
            EXPECT_EQ(message(audio_->create_event_instance(path).error()), kGone) << path;
            EXPECT_EQ(message(audio_->instance_count(path).error()), kGone) << path;
            EXPECT_EQ(message(audio_->play_one_shot(path).error()), kGone) << path;
        }
        // Reloading under a new id (3) brings the events back. Counts start fresh at 1, because
        // the earlier instances were lost when their bank went away.
        load(3, bank.bank_text());
        ASSERT_TRUE(audio_->create_event_instance("Sfx/Door").has_value());
        EXPECT_EQ(*audio_->instance_count("event:/sfx/door"), 1);
        ASSERT_TRUE(audio_->play_one_shot("event:/Sfx/Step").has_value());
        EXPECT_EQ(*audio_->instance_count("Sfx/Step"), 1);
    }
}

// Background loads are recorded by id at once but indexed only by finish_loading_banks.
TEST_F(AudioTest, BanksLoadedInTheBackgroundAreIndexedByTheWait) {
    const TestBank bank = TestBank().event("event:/Sfx/Door").event("event:/Music/Theme", {.looping = true});
    // The event bank is started before the strings bank, yet the wait still finds its paths, since
    // it works through banks in id order and 0x10 comes before 0x20.
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x20, bytes_of(bank.bank_text())).has_value());
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x10, bytes_of(bank.strings_text())).has_value());
    EXPECT_TRUE(audio_->has_bank(0x20));
    EXPECT_FALSE(audio_->event_exists("event:/Sfx/Door"));
    ASSERT_TRUE(audio_->finish_loading_banks().has_value());
    EXPECT_TRUE(audio_->event_exists("Sfx/Door"));
    EXPECT_TRUE(audio_->event_exists("Music/Theme"));
    // Waiting again finds everything loaded and changes nothing.
    ASSERT_TRUE(audio_->finish_loading_banks().has_value());
    EXPECT_EQ(audio_->events().size(), 4u);
}

// Three background banks with ids 0x10, 0x1f and 0x30; the middle one carries a format version the
// reader refuses.
TEST_F(AudioTest, AFailedBankEndsTheWait) {
    const TestBank bank = TestBank().event("event:/Sfx/Door");
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x10, bytes_of(bank.strings_text())).has_value());
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x1f, bytes_of("audio_bank = 3")).has_value());
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x30, bytes_of(bank.bank_text())).has_value());
    auto r = audio_->finish_loading_banks();
    ASSERT_FALSE(r.has_value());
    // The failing id is printed in hex as "1f".
    EXPECT_EQ(message(r.error()), "audio bank 1f failed to load in the FMOD Studio stand-in");
    // The reader's cause, with its place, under it.
    EXPECT_EQ(r.error().chain().back(),
              "line 1, column 14: invalid value: integer `3`, expected format version 1 for key `audio_bank`");
    // Banks before the failed one in id order were indexed; the ones after it were not reached.
    EXPECT_FALSE(audio_->event_exists("event:/Sfx/Door"));

    // A blocking load of the same text fails within the load call itself, with the system's format
    // error as its cause, and nothing is recorded.
    auto blocking = audio_->load_bank(0x40, bytes_of("audio_bank = 3"));
    ASSERT_FALSE(blocking.has_value());
    EXPECT_EQ(blocking.error().chain(),
              (std::vector<std::string>{"the FMOD Studio stand-in refused the bank",
                                        "FMOD_Studio_System_LoadBankMemory: Data format not recognised. (19)"}));
    EXPECT_FALSE(audio_->has_bank(0x40));
}

// A bank named by its file (as the engine names every bank it registers) is reported with it,
// and with the reader's line and column.
TEST_F(AudioTest, AFailedBankIsReportedWithItsFileAndTheReadersPlace) {
    // The file name given here is shown in brackets after the hex id in the failure message.
    audio_->name_bank(0x6101, "audio/meadow.bank");
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x6101, bytes_of("audio_bank = 1\n\n[[events]]\nid = 7\n")).has_value());
    auto r = audio_->finish_loading_banks();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"audio bank 6101 (audio/meadow.bank) failed to load in the FMOD Studio stand-in",
                                                           "line 4, column 6: invalid type: integer `7`, expected a GUID such as "
                                                           "\"{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}\" for key "
                                                           "`events[0].id`"}));
}

// Once every bank is loaded, an event routed to a bus that none of them lists is warned about
// with its bank's file: it plays through the master bus.
TEST_F(AudioTest, AnEventOnAnUnknownBusIsWarnedAboutWithItsBank) {
    // This bank lists bus:/SFX and routes its event there, so it must produce no warning.
    const TestBank listed = TestBank().bus("bus:/SFX").event("event:/Sfx/Door", {.bus = "bus:/SFX"});
    // Written out by hand: a test bank lists the buses of its events itself.
    const std::string lost = fmt::format("audio_bank = 1\n\n[[events]]\nid = \"{}\"\nbus = \"{}\"\nlength_ms = 100\n",
                                         guid_text(test_guid("event:/Sfx/Lost")), guid_text(test_guid("bus:/Nowhere")));
    // Captures the fmod_audio log so the warning lines can be picked out; other levels are ignored
    // below.
    anvil::test_support::LogCapture log(fmod_audio_log());
    audio_->name_bank(0x10, "audio/sfx.bank");
    audio_->name_bank(0x11, "audio/lost.bank");
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x10, bytes_of(listed.bank_text())).has_value());
    // The hand-written bank names bus:/Nowhere, which no bank lists; loading still succeeds, and
    // the wait only warns.
    ASSERT_TRUE(audio_->load_bank_nonblocking(0x11, bytes_of(lost)).has_value());
    ASSERT_TRUE(audio_->finish_loading_banks().has_value());
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines())
        if (line.starts_with("warning")) warnings.push_back(line);
    // Exactly one warning, naming bank 11 and its file, the event GUID, the bus GUID and the
    // fallback to the master bus.
    EXPECT_EQ(warnings, std::vector<std::string>{"warning audio bank 11 (audio/lost.bank): the event " +
                                                    guid_text(test_guid("event:/Sfx/Lost")) + " names the bus " +
                                                    guid_text(test_guid("bus:/Nowhere")) +
                                                    ", which no loaded bank lists; it plays through the master bus"});
}

TEST_F(AudioTest, BankBytesBeyondTheLengthLimitFailWithoutACall) {
    // Counts calls that reach the system's memory load; static so the captureless lambda can reach
    // it.
    static int calls;
    calls = 0;
    api::FmodApi table = studio_standin::api();
    table.studio_system_load_bank_memory = [](api::RawSystem* s, const char* b, std::int32_t n, std::int32_t m,
                                              std::uint32_t f, api::RawBank** bank) {
        ++calls;
        return studio_standin::api().studio_system_load_bank_memory(s, b, n, m, f, bank);
    };
    make(table);
    // 2147483647 + 1 = 2147483648 bytes, one more than a signed 32-bit length can hold.
    const std::size_t size = std::size_t{INT32_MAX} + 1;
    // The mapping only reserves address space with no access allowed, so any read of these bytes
    // would fault; both loads must refuse on the length alone.
    void* memory = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const std::span bytes(static_cast<const std::uint8_t*>(memory), size);
    // The blocking and background loads are both tried before the mapping is freed; the results
    // are checked afterwards.
    auto blocking = audio_->load_bank(3, bytes);
    auto background = audio_->load_bank_nonblocking(4, bytes);
    munmap(memory, size);
    ASSERT_FALSE(blocking.has_value());
    EXPECT_EQ(blocking.error().chain(),
              (std::vector<std::string>{
                  "the FMOD Studio stand-in refused the bank",
                  "FMOD_Studio_System_LoadBankMemory: The length provided exceeds the allowable limit. (81)"}));
    ASSERT_FALSE(background.has_value());
    // Zero calls: the length is refused before the system is reached, even though the blocking
    // error uses the system's wording for an oversized length.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(audio_->has_bank(3));
    EXPECT_FALSE(audio_->has_bank(4));
}

TEST_F(AudioTest, AOneShotThatFailsAfterCreationIsReleased) {
    api::FmodApi table = studio_standin::api();
    // Every start fails, so each one-shot fails after its instance already exists.
    table.studio_event_instance_start = [](api::RawEventInstance*) { return api::code::kInvalidParam; };
    make(table);
    load_both(TestBank().event("event:/Sfx/Door", {.length_ms = 100}));
    for (int i = 0; i < 3; ++i) {
        auto shot = audio_->play_one_shot("event:/Sfx/Door");
        ASSERT_FALSE(shot.has_value());
        EXPECT_EQ(message(shot.error()), "FMOD_Studio_EventInstance_Start: Invalid argument. (31)");
    }
    // The three failed one-shots are still counted, since release takes effect only at the next
    // update.
    EXPECT_EQ(*audio_->instance_count("event:/Sfx/Door"), 3);
    tick(1);  // released and never started: destroyed
    EXPECT_EQ(*audio_->instance_count("event:/Sfx/Door"), 0);
    EXPECT_EQ(live_instances(), 0u);
}

// KILN_FMOD_LIVEUPDATE turns live update on only for "1" or "true", in any case and with
// surrounding blanks trimmed; "yes", "2", "true1", empty or unset all leave it off.
TEST(FmodAudioCreate, LiveUpdateFollowsTheEnvironment) {
    const struct {
        const char* value;  // null: unset
        bool on;
    } cases[] = {
        {"1", true}, {"true", true}, {"TRUE", true}, {"  True \t", true}, {"yes", false},
        {"0", false}, {"", false},   {"2", false},   {"true1", false},    {nullptr, false},
    };
    for (const auto& c : cases) {
        // setenv changes the whole process's environment, so it is unset again after the loop so
        // that later tests see no value.
        if (c.value) setenv("KILN_FMOD_LIVEUPDATE", c.value, 1);
        else unsetenv("KILN_FMOD_LIVEUPDATE");
        auto audio = FmodAudio::create();
        ASSERT_TRUE(audio.has_value());
        const auto init = studio_standin::init_record((*audio)->system().raw());
        ASSERT_TRUE(init.has_value());
        EXPECT_EQ(init->live_update(), c.on) << (c.value ? c.value : "(unset)");
        // Apart from the live-update studio flag, the init record is the same in every case: 1024
        // channels and the right-handed 3D flag.
        EXPECT_EQ(init->studio_flags, c.on ? api::kStudioInitLiveUpdate : 0u);
        EXPECT_EQ(init->max_channels, 1024);
        EXPECT_EQ(init->flags, api::kInitRightHanded3d);
    }
    unsetenv("KILN_FMOD_LIVEUPDATE");
}

TEST(FmodAudioCreate, FailuresAreReported) {
    api::FmodApi table = studio_standin::api();
    // Makes system initialization fail, so create returns its error and no FmodAudio.
    table.studio_system_initialize = [](api::RawSystem*, std::int32_t, std::uint32_t, std::uint32_t, void*) {
        return api::code::kInvalidParam;
    };
    auto audio = FmodAudio::create(table);
    ASSERT_FALSE(audio.has_value());
    EXPECT_EQ(audio.error().message(), "FMOD_Studio_System_Initialize: Invalid argument. (31)");
    // The default create still works after the failed one and reports its type name.
    EXPECT_EQ(std::string((*FmodAudio::create())->type_id().name), "fmod_audio::FmodAudio");
}

// --- The engine's hand-over of loaded bank assets ------------------------------------------------

kla::AssetDatabase load_folder(const std::string& root) {
    // The registry is set before the loader is handed over, and the metas are read from the loader
    // while it is still owned here. EXPECT is used because gtest's ASSERT macros need a function
    // returning void.
    auto source = std::make_unique<kla::FileSystemLoader>(root);
    kla::AssetDatabase db = source->create_database(kla::kStartupLoadFlags);
    db.set_registry(kla::AssetKindRegistry::with_engine_kinds());
    const auto metas = source->load_metas();
    db.set_loader(std::move(source));
    EXPECT_TRUE(db.load_all(metas, kla::kStartupLoadFlags).has_value());
    return db;
}

TEST_F(AudioTest, RegisteredBanksLoadStringsFirstAndWaitForTheRest) {
    // The fixture folder holds three banks, ids 0xa0d0 to 0xa0d2, among them a strings bank.
    const kla::AssetDatabase db = load_folder("tests/fixtures/banks");
    ASSERT_TRUE(kle::register_audio_banks(*audio_, db).has_value());
    EXPECT_TRUE(audio_->has_bank(0xa0d0));
    EXPECT_TRUE(audio_->has_bank(0xa0d1));
    EXPECT_TRUE(audio_->has_bank(0xa0d2));
    // The strings bank came first, so the blocking bank was indexed at once.
    EXPECT_TRUE(audio_->event_exists("event:/Sfx/Door"));
    EXPECT_TRUE(audio_->event_exists("sfx/step"));
    // Snapshots are never indexed as events, even with the strings bank present.
    EXPECT_FALSE(audio_->event_exists("snapshot:/Indoors"));
    // The other loads in the background.
    EXPECT_FALSE(audio_->event_exists("Music/Theme"));
    ASSERT_TRUE(audio_->finish_loading_banks().has_value());
    EXPECT_TRUE(audio_->event_exists("Music/Theme"));
    EXPECT_TRUE(audio_->bus("bus:/SFX/Steps").has_value());
    EXPECT_TRUE(audio_->set_global_parameter("Weather", 1.0f).has_value());

    // tick(1) lets the step leave Starting; the expectation then needs its length to end within
    // the following 120 ms.
    auto step = *audio_->play_one_shot("Sfx/Step");
    tick(1);
    tick(120);
    EXPECT_EQ(*step->playback_state(), EnginePlaybackState::Stopped);
}

TEST_F(AudioTest, ARegisteredBankThatCannotBeReadNamesItsAsset) {
    // Removed first so that files left by an earlier run cannot change what the database loads.
    const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "fmod_audio_vendor_bank";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // One AudioBank asset with id b1 and no asset properties, next to a binary bank file in a
    // format the studio_standin reader does not accept.
    std::ofstream(root / "ui.meta.toml") << "[meta_properties]\nid = \"b1\"\nasset_kind = \"AudioBank\"\n\n[asset_properties]\n";
    std::ofstream(root / "ui.bank", std::ios::binary) << std::string("RIFF\x10\0\0\0FEV FMT ", 16);
    const kla::AssetDatabase db = load_folder(root.string());
    auto r = kle::register_audio_banks(*audio_, db);
    ASSERT_FALSE(r.has_value());
    const std::string expected_path = (root / "ui.meta.toml").string();
    // The outer message names the meta file and the asset id; the cause says why the bytes were
    // refused.
    EXPECT_EQ(r.error().chain(),
              (std::vector<std::string>{"failed to load audio bank " + expected_path + " (asset_id b1)",
                                        "the FMOD Studio stand-in refused the bank: it is an FMOD Studio bank "
                                        "(RIFF), which needs the FMOD Studio runtime; the stand-in reads banks in "
                                        "the TOML format of docs/audio_banks.md"}));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kiln::fmod_audio
