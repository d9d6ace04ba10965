// The stand-in through the binding: loading states, instances over time, buses, parameters and
// handles that outlive their objects. Time moves only when a test moves the clock.

#include <cmath>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kiln/fmod_audio/binding.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/studio_standin/state.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"

namespace kiln::fmod_audio {
namespace {

using api::PlaybackState;
using api::StopMode;
using testing::bytes_of;
using testing::TestBank;
using testing::test_guid;

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creation is dereferenced unchecked; only the initialize result is asserted.
        system_ = *StudioSystem::create(studio_standin::api(), api::kHeaderVersion);
        ASSERT_TRUE(system_.initialize(api::kMaxChannels, 0, api::kInitRightHanded3d).has_value());
        clock_.attach(system_.raw());
    }

    // A failed load is recorded as a test failure with the error's display text, and a default
    // Bank is returned so the test can still run to its later checks.
    Bank load(const std::string& text, std::uint32_t flags = api::kLoadBankNormal) {
        const auto bytes = bytes_of(text);
        auto bank = system_.load_bank_memory(bytes, api::kLoadMemory, flags);
        EXPECT_TRUE(bank.has_value()) << bank.error().display();
        return bank.value_or(Bank());
    }
    // Loads the strings bank, which carries the paths, and then the events bank.
    void load_both(const TestBank& bank) {
        load(bank.strings_text());
        load(bank.bank_text());
    }
    // test_guid derives from a path the GUID that TestBank gives that event, so lookups by GUID
    // work even without a strings bank.
    EventDescription event(std::string_view path) {
        auto d = system_.get_event_by_id(test_guid(path));
        EXPECT_TRUE(d.has_value()) << path;
        return d.value_or(EventDescription());
    }
    // The instance is in Starting until the next update.
    EventInstance started(std::string_view path) {
        EventInstance i = *event(path).create_instance();
        EXPECT_TRUE(i.start().has_value());
        return i;
    }
    // All timed changes happen in update: Starting becomes Playing, an instance at the end of its
    // length stops, and released stopped instances are destroyed. Advancing the clock first sets
    // how far timelines move.
    void tick(std::int64_t ms) {
        clock_.advance_ms(ms);
        ASSERT_TRUE(system_.update().has_value());
    }
    // Both helpers dereference, so use them only on handles still expected to be valid.
    static PlaybackState state(const EventInstance& i) { return *i.get_playback_state(); }
    static std::int32_t position(const EventInstance& i) { return *i.get_timeline_position(); }

    StudioSystem system_;
    studio_standin::ManualClock clock_;
};

// Traced: the first tick after start only makes the instance Playing at 0. The next 200 ms give
// 200, and 150 more would give 350, but a 300 ms one-shot is held at 300 and stopped. Destruction
// waits for one more update.
TEST_F(StandinTest, AOneShotPlaysStopsAfterItsLengthAndIsDestroyedAtTheNextUpdate) {
    load_both(TestBank().event("event:/Sfx/Door", {.length_ms = 300}));
    const EventDescription door = event("event:/Sfx/Door");
    const EventInstance shot = *door.create_instance();
    EXPECT_EQ(state(shot), PlaybackState::Stopped);  // created, not started
    ASSERT_TRUE(shot.start().has_value());
    // Releasing before any update does not stop the instance; it only lets the instance be
    // destroyed once it has stopped.
    ASSERT_TRUE(shot.release().has_value());
    EXPECT_EQ(state(shot), PlaybackState::Starting);
    EXPECT_EQ(*door.get_instance_count(), 1);

    tick(16);
    EXPECT_EQ(state(shot), PlaybackState::Playing);
    EXPECT_EQ(position(shot), 0);
    tick(200);
    EXPECT_EQ(state(shot), PlaybackState::Playing);
    EXPECT_EQ(position(shot), 200);
    tick(150);
    EXPECT_EQ(state(shot), PlaybackState::Stopped);
    EXPECT_EQ(position(shot), 300);
    EXPECT_EQ(*door.get_instance_count(), 1);  // stopped, not yet destroyed

    tick(16);
    EXPECT_EQ(*door.get_instance_count(), 0);
    // Errors display as the failing function's name, a description and the numeric code in
    // parentheses.
    EXPECT_EQ(shot.get_playback_state().error().display(),
              "FMOD_Studio_EventInstance_GetPlaybackState: An invalid object handle was used. (30)");
    EXPECT_EQ(shot.start().error().code(), api::code::kInvalidHandle);
    EXPECT_EQ(studio_standin::live_instance_count(system_.raw()), 0u);
}

// Not released, so the instance outlives its 100 ms length: tick(1) makes it Playing, and the two
// 500 ms ticks run it past its end to Stopped without destroying it.
TEST_F(StandinTest, InstancesThatAreNotReleasedStay) {
    load_both(TestBank().event("event:/Sfx/Door", {.length_ms = 100}));
    const EventInstance kept = started("event:/Sfx/Door");
    tick(1);
    tick(500);
    tick(500);
    EXPECT_EQ(state(kept), PlaybackState::Stopped);
    // Started again, it plays from the beginning.
    ASSERT_TRUE(kept.start().has_value());
    // As after the first start, the first update only brings it to Playing at 0, so 40 ms later it
    // is at 40.
    tick(1);
    tick(40);
    EXPECT_EQ(state(kept), PlaybackState::Playing);
    EXPECT_EQ(position(kept), 40);
    // Released while stopped: gone at the next update.
    ASSERT_TRUE(kept.stop(StopMode::Immediate).has_value());
    ASSERT_TRUE(kept.release().has_value());
    ASSERT_TRUE(kept.release().has_value());  // still there: a second release is harmless
    tick(1);
    // The update destroyed the released, stopped instance, so even release is now refused.
    EXPECT_EQ(kept.release().error().code(), api::code::kInvalidHandle);
}

// A looping event never stops on its own. AllowFadeOut leaves it Stopping until the next update,
// while Immediate reaches Stopped at once.
TEST_F(StandinTest, FadingAndImmediateStops) {
    load_both(TestBank().event("event:/Music/Theme", {.looping = true}));
    const EventInstance fading = started("event:/Music/Theme");
    const EventInstance cut = started("event:/Music/Theme");
    tick(10);
    ASSERT_TRUE(fading.stop(StopMode::AllowFadeOut).has_value());
    ASSERT_TRUE(cut.stop(StopMode::Immediate).has_value());
    EXPECT_EQ(state(fading), PlaybackState::Stopping);
    EXPECT_EQ(state(cut), PlaybackState::Stopped);
    tick(10);
    EXPECT_EQ(state(fading), PlaybackState::Stopped);
    // A StopMode cast from 2 is refused as an invalid parameter.
    EXPECT_EQ(fading.stop(static_cast<StopMode>(2)).error().code(), api::code::kInvalidParam);
}

// tick(0) makes the instance Playing at 0 and tick(100) moves it to 100. While paused, 5000 ms do
// not move the timeline, and the state still reads Playing.
TEST_F(StandinTest, PauseFreezesTheTimeline) {
    load_both(TestBank().event("event:/Sfx/Rain", {.length_ms = 1000}));
    const EventInstance rain = started("event:/Sfx/Rain");
    tick(0);
    tick(100);
    ASSERT_TRUE(rain.set_paused(true).has_value());
    EXPECT_TRUE(*rain.get_paused());
    tick(5000);
    EXPECT_EQ(position(rain), 100);
    EXPECT_EQ(state(rain), PlaybackState::Playing);
    ASSERT_TRUE(rain.set_paused(false).has_value());
    tick(50);
    EXPECT_EQ(position(rain), 150);
    // A paused instance that was told to fade stays stopping until it runs again.
    ASSERT_TRUE(rain.set_paused(true).has_value());
    ASSERT_TRUE(rain.stop(StopMode::AllowFadeOut).has_value());
    // Paused, the fade does not finish at this update.
    tick(10);
    EXPECT_EQ(state(rain), PlaybackState::Stopping);
    ASSERT_TRUE(rain.set_paused(false).has_value());
    tick(10);
    EXPECT_EQ(state(rain), PlaybackState::Stopped);
}

TEST_F(StandinTest, TimelinePositions) {
    load_both(TestBank()
                  .event("event:/Sfx/Long", {.length_ms = 1000})
                  .event("event:/Music/Loop", {.length_ms = 400, .looping = true}));
    const EventInstance once = *event("event:/Sfx/Long").create_instance();
    // A position set before the start is where it starts.
    ASSERT_TRUE(once.set_timeline_position(700).has_value());
    ASSERT_TRUE(once.start().has_value());
    // tick(0) makes it Playing at the 700 set before start, so 200 ms later it is at 900.
    tick(0);
    tick(200);
    EXPECT_EQ(position(once), 900);
    ASSERT_TRUE(once.set_timeline_position(5000).has_value());  // held at the end
    // The clamp to the 1000 ms length shows at once, with no update in between.
    EXPECT_EQ(position(once), 1000);
    EXPECT_EQ(once.set_timeline_position(-1).error().code(), api::code::kInvalidParam);

    const EventInstance loop = started("event:/Music/Loop");
    tick(0);
    tick(1000);
    EXPECT_EQ(position(loop), 200);  // 1000 ms around a 400 ms loop
    EXPECT_EQ(state(loop), PlaybackState::Playing);
    ASSERT_TRUE(loop.set_timeline_position(450).has_value());
    // A set position also wraps on a loop: 450 on 400 ms gives 50.
    EXPECT_EQ(position(loop), 50);
}

TEST_F(StandinTest, BusesFormATreeOfVolumesMutesAndPauses) {
    load_both(TestBank()
                  .bus("bus:/SFX")
                  .bus("bus:/SFX/Steps")
                  .bus("bus:/Music")
                  .event("event:/Sfx/Step", {.length_ms = 1000, .bus = "bus:/SFX/Steps"})
                  .event("event:/Music/Theme", {.looping = true, .bus = "bus:/Music"}));
    // bus:/ is the root bus, whose volume scales every bus below it.
    const Bus master = *system_.get_bus("bus:/");
    const Bus sfx = *system_.get_bus("bus:/sfx");  // paths are found in any letter case
    const Bus steps = *system_.get_bus("bus:/SFX/Steps");
    const Bus music = *system_.get_bus("bus:/Music");
    EXPECT_EQ(system_.get_bus("bus:/SFX/Nope").error().code(), api::code::kNotFound);

    const EventInstance step = started("event:/Sfx/Step");
    const EventInstance theme = started("event:/Music/Theme");
    ASSERT_TRUE(step.set_volume(0.8f).has_value());
    ASSERT_TRUE(sfx.set_volume(0.5f).has_value());
    ASSERT_TRUE(steps.set_volume(0.5f).has_value());
    // ValuePair is the set value and the final value. Step: 0.8 × 0.5 (Steps) × 0.5 (SFX) = 0.2.
    // Steps: 0.5 × 0.5 = 0.25. The theme's chain is untouched, so 1.0. Factors of one half keep
    // these float products exact, so == holds.
    EXPECT_EQ(*step.get_volume(), (ValuePair{0.8f, 0.2f}));
    EXPECT_EQ(*steps.get_volume(), (ValuePair{0.5f, 0.25f}));
    EXPECT_EQ(*theme.get_volume(), (ValuePair{1.0f, 1.0f}));

    ASSERT_TRUE(sfx.set_mute(true).has_value());
    EXPECT_TRUE(*sfx.get_mute());
    // Muting a parent is not reported by the child's get_mute, yet it zeroes the final volume of
    // the step below it, while the theme on Music keeps 1.0.
    EXPECT_FALSE(*steps.get_mute());
    EXPECT_EQ(step.get_volume()->final_value, 0.0f);
    EXPECT_EQ(theme.get_volume()->final_value, 1.0f);
    ASSERT_TRUE(sfx.set_mute(false).has_value());
    ASSERT_TRUE(master.set_volume(0.5f).has_value());
    // After unmuting, the root's 0.5 joins the chain: 0.8 × 0.5 × 0.5 × 0.5 = 0.1 for the step,
    // and 1.0 × 0.5 for Music.
    EXPECT_EQ(step.get_volume()->final_value, 0.1f);
    EXPECT_EQ(music.get_volume()->final_value, 0.5f);
    EXPECT_EQ(master.set_volume(-1.0f).error().code(), api::code::kInvalidParam);
    EXPECT_EQ(master.set_volume(NAN).error().code(), api::code::kInvalidFloat);

    // Pausing a bus freezes what plays below it.
    tick(0);
    // tick(0) first makes both instances Playing at 0, so the 300 ms that follow show which
    // timelines the pause froze.
    ASSERT_TRUE(sfx.set_paused(true).has_value());
    tick(300);
    EXPECT_EQ(position(step), 0);
    EXPECT_EQ(position(theme), 300);
    // A parent's pause is not reported by a child bus's or an instance's get_paused.
    EXPECT_FALSE(*steps.get_paused());
    EXPECT_FALSE(*step.get_paused());
    ASSERT_TRUE(sfx.set_paused(false).has_value());
    tick(300);
    EXPECT_EQ(position(step), 300);

    // Stopping a bus stops what plays below it, and nothing else.
    ASSERT_TRUE(sfx.stop_all_events(StopMode::AllowFadeOut).has_value());
    // A fading stop from a bus takes effect without an update, just as one on an instance does.
    EXPECT_EQ(state(step), PlaybackState::Stopping);
    EXPECT_EQ(state(theme), PlaybackState::Playing);
    // An immediate stop on the root also cuts the step that was already Stopping.
    ASSERT_TRUE(master.stop_all_events(StopMode::Immediate).has_value());
    EXPECT_EQ(state(step), PlaybackState::Stopped);
    EXPECT_EQ(state(theme), PlaybackState::Stopped);
}

TEST_F(StandinTest, ParametersClampAndUnknownNamesAreNotFound) {
    load_both(TestBank()
                  .event("event:/Sfx/Car", {.length_ms = 10, .parameters = {{"RPM", 0.0f, 8000.0f, 800.0f}}})
                  .global_parameter({"Weather", 0.0f, 1.0f, 0.5f}));
    const EventInstance car = *event("event:/Sfx/Car").create_instance();
    // Parameter names are found in any letter case, and a new instance starts at the parameter's
    // default, 800.
    EXPECT_EQ(*car.get_parameter_by_name("rpm"), (ValuePair{800.0f, 800.0f}));
    // 9000 is above the 8000 maximum and is clamped. Only the set value is checked after this call
    // with false.
    ASSERT_TRUE(car.set_parameter_by_name("RPM", 9000.0f, false).has_value());
    EXPECT_EQ(car.get_parameter_by_name("RPM")->value, 8000.0f);
    // With the last argument true, the value and the final value both read 2000 right away.
    ASSERT_TRUE(car.set_parameter_by_name("RPM", 2000.0f, true).has_value());
    EXPECT_EQ(*car.get_parameter_by_name("RPM"), (ValuePair{2000.0f, 2000.0f}));
    EXPECT_EQ(car.get_parameter_by_name("Gear").error().display(),
              "FMOD_Studio_EventInstance_GetParameterByName: The requested event, parameter, bus or vca could not be "
              "found. (74)");
    // A global parameter cannot be reached through an instance, and an event parameter cannot be
    // reached through the system.
    EXPECT_EQ(car.set_parameter_by_name("Weather", 1.0f, true).error().code(), api::code::kNotFound);
    EXPECT_EQ(car.set_parameter_by_name("RPM", INFINITY, true).error().code(), api::code::kInvalidFloat);

    // The system finds the global parameter in any letter case and accepts 3.0, above its 1.0
    // maximum.
    EXPECT_TRUE(system_.set_parameter_by_name("weather", 3.0f, true).has_value());
    EXPECT_EQ(system_.set_parameter_by_name("RPM", 1.0f, true).error().code(), api::code::kNotFound);

    // Properties start unset (-1) and hold what is set; indices past the last are refused.
    EXPECT_EQ(*car.get_property(0), -1.0f);
    ASSERT_TRUE(car.set_property(3, 25.0f).has_value());
    EXPECT_EQ(*car.get_property(3), 25.0f);
    EXPECT_EQ(car.set_property(api::kEventPropertyCount, 1.0f).error().code(), api::code::kInvalidParam);
    ASSERT_TRUE(car.set_pitch(1.5f).has_value());
    EXPECT_EQ(*car.get_pitch(), (ValuePair{1.5f, 1.5f}));
    EXPECT_FALSE(*car.is_virtual());
    // Equality after the round trip shows that all four vectors are kept as given.
    const api::Attributes3d a{{1, 2, 0}, {3, 4, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_TRUE(car.set_3d_attributes(a).has_value());
    EXPECT_EQ(*car.get_3d_attributes(), a);
}

TEST_F(StandinTest, UnknownGuidsAndPathsAreNotFound) {
    // Only the events bank is loaded, so descriptions can be found by GUID but carry no paths.
    load(TestBank().event("event:/Sfx/Door").bank_text());  // no strings bank
    EXPECT_EQ(system_.get_event_by_id(test_guid("event:/Sfx/Window")).error().display(),
              "FMOD_Studio_System_GetEventByID: The requested event, parameter, bus or vca could not be found. (74)");
    // Without a strings bank a description has no path.
    EXPECT_EQ(event("event:/Sfx/Door").get_path().error().code(), api::code::kNotFound);
    EXPECT_EQ(*event("event:/Sfx/Door").get_id(), test_guid("event:/Sfx/Door"));
    // A strings bank loaded later still gives the already-loaded description its path.
    load(TestBank().event("event:/Sfx/Door").strings_text());
    EXPECT_EQ(*event("event:/Sfx/Door").get_path(), "event:/Sfx/Door");
}

// A nonblocking load returns a handle in Loading. Until an update, its event count is refused and
// its events cannot be found, and one tick(0) finishes both banks.
TEST_F(StandinTest, BanksLoadedInTheBackgroundFinishAtTheNextUpdate) {
    const TestBank bank = TestBank().event("event:/Sfx/Door");
    const Bank strings = load(bank.strings_text(), api::kLoadBankNonblocking);
    const Bank events = load(bank.bank_text(), api::kLoadBankNonblocking);
    EXPECT_EQ(*events.get_loading_state(), api::LoadingState::Loading);
    EXPECT_EQ(events.get_event_count().error().code(), api::code::kNotLoaded);
    EXPECT_EQ(system_.get_event_by_id(test_guid("event:/Sfx/Door")).error().code(), api::code::kNotFound);
    tick(0);
    EXPECT_EQ(*strings.get_loading_state(), api::LoadingState::Loaded);
    EXPECT_EQ(*events.get_loading_state(), api::LoadingState::Loaded);
    EXPECT_EQ(*events.get_event_count(), 1);
    EXPECT_EQ(*event("event:/Sfx/Door").get_path(), "event:/Sfx/Door");
    // The strings bank holds paths only, so it counts no events.
    EXPECT_EQ(*strings.get_event_count(), 0);

    // Unreadable data: refused at once when blocking, a failed bank at the next update otherwise.
    const auto vendor = bytes_of("RIFF\x10\0\0\0FEV FMT ");
    // A blocking load gives the format refusal straight away, with code 19.
    auto refused = system_.load_bank_memory(vendor, api::kLoadMemory, api::kLoadBankNormal);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "FMOD_Studio_System_LoadBankMemory: Data format not recognised. (19)");
    const Bank failed = load("audio_bank = 1\nevents = 5", api::kLoadBankNonblocking);
    EXPECT_EQ(*failed.get_loading_state(), api::LoadingState::Loading);
    tick(0);
    EXPECT_EQ(*failed.get_loading_state(), api::LoadingState::Error);
    EXPECT_EQ(failed.get_event_count().error().code(), api::code::kNotLoaded);
}

// A second blocking load of the same events is refused at once (70). A nonblocking copy is
// accepted and becomes Error at the next update.
TEST_F(StandinTest, ABankWithEventsAlreadyLoadedIsRefused) {
    const TestBank bank = TestBank().event("event:/Sfx/Door");
    load(bank.bank_text());
    const auto again = bytes_of(bank.bank_text());
    auto second = system_.load_bank_memory(again, api::kLoadMemory, api::kLoadBankNormal);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().display(), "FMOD_Studio_System_LoadBankMemory: Already loaded. (70)");
    const Bank background = load(bank.bank_text(), api::kLoadBankNonblocking);
    tick(0);
    EXPECT_EQ(*background.get_loading_state(), api::LoadingState::Error);
}

// Two banks both list bus:/SFX. Unloading the door bank invalidates its bank handle, its
// description and its playing instance at once, without an update, and the live count drops to
// zero.
TEST_F(StandinTest, UnloadingABankInvalidatesEverythingOfIt) {
    const TestBank sfx = TestBank().bus("bus:/SFX").event("event:/Sfx/Door", {.bus = "bus:/SFX"});
    const TestBank shared = TestBank().bus("bus:/SFX").event("event:/Sfx/Bell", {.bus = "bus:/SFX"});
    load(sfx.strings_text());
    load(shared.strings_text());
    const Bank bank = load(sfx.bank_text());
    load(shared.bank_text());
    const EventDescription door = event("event:/Sfx/Door");
    const EventInstance playing = started("event:/Sfx/Door");
    const Bus bus = *system_.get_bus("bus:/SFX");

    ASSERT_TRUE(bank.unload().has_value());
    EXPECT_EQ(bank.get_loading_state().error().code(), api::code::kInvalidHandle);
    EXPECT_EQ(bank.unload().error().code(), api::code::kInvalidHandle);
    EXPECT_EQ(door.create_instance().error().code(), api::code::kInvalidHandle);
    EXPECT_EQ(playing.get_playback_state().error().code(), api::code::kInvalidHandle);
    EXPECT_EQ(system_.get_event_by_id(test_guid("event:/Sfx/Door")).error().code(), api::code::kNotFound);
    // The bus stays while another bank lists it.
    EXPECT_TRUE(bus.get_volume().has_value());
    // The shared bus keeps its handle value across the unload.
    EXPECT_EQ(*system_.get_bus("bus:/SFX"), bus);
    EXPECT_EQ(studio_standin::live_instance_count(system_.raw()), 0u);
}

TEST_F(StandinTest, SystemRecordsAndRefusals) {
    // init_record exposes the arguments initialize received. live_update reads false for the flags
    // passed in SetUp.
    const auto init = studio_standin::init_record(system_.raw());
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->max_channels, api::kMaxChannels);
    EXPECT_EQ(init->flags, api::kInitRightHanded3d);
    EXPECT_FALSE(init->live_update());

    // No listener is recorded until one is set. Index 1 is refused here while index 0 is accepted.
    EXPECT_FALSE(studio_standin::listener_attributes(system_.raw()).has_value());
    const api::Attributes3d a{{3, 4, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_TRUE(system_.set_listener_attributes(0, a).has_value());
    EXPECT_EQ(studio_standin::listener_attributes(system_.raw()), a);
    EXPECT_EQ(system_.set_listener_attributes(1, a).error().code(), api::code::kInvalidParam);

    auto uninitialised = *StudioSystem::create(studio_standin::api(), api::kHeaderVersion);
    // A system that was created but not initialised has no record and refuses bank loads with
    // StudioUninitialized before anything else.
    EXPECT_FALSE(studio_standin::init_record(uninitialised.raw()).has_value());
    const std::uint8_t byte = ' ';
    EXPECT_EQ(uninitialised.load_bank_memory(std::span(&byte, 1), api::kLoadMemory, 0).error().code(),
              api::code::kStudioUninitialized);
    // An initialised system refuses load mode 7 as an invalid parameter.
    EXPECT_EQ(system_.load_bank_memory(std::span(&byte, 1), 7, 0).error().code(), api::code::kInvalidParam);
}

// The description table against an ordered map: adds, repeated adds (the first description
// stays) and removals at random over a few hundred GUIDs, so removals land inside probe runs.
TEST(DescriptionTable, MatchesAnOrderedMapThroughAddsAndRemovals) {
    studio_standin::DescriptionTable table;
    std::map<std::uint32_t, std::uint32_t> want;
    // The fixed seed makes the run repeatable, so a failure reported at some step reproduces.
    std::mt19937 rng(43);
    std::uniform_int_distribution<std::uint32_t> pick(0, 299);
    // Each n gives a GUID that differs from the others in its first two fields, while the rest
    // stay constant.
    const auto guid_of = [](std::uint32_t n) { return api::Guid{n, std::uint16_t(n * 7), 3, {1, 2, 3, 4, 5, 6, 7, 8}}; };
    for (std::uint32_t step = 1; step <= 20'000; ++step) {
        const std::uint32_t n = pick(rng);
        // Every third step removes and the others add, so the table keeps filling while holes open
        // inside it.
        if (step % 3 == 0) {
            table.remove(guid_of(n));
            want.erase(n);
        } else {
            // The step number is stored as the slot. emplace keeps an existing entry, so the later
            // slot comparison shows whether the table also kept the first add.
            table.add(guid_of(n), anvil::util::GenerationalIndex{step, 1});
            want.emplace(n, step);
        }
        // Every 1000 steps, the size and the lookups of all 300 GUIDs, present or absent, are
        // compared with the map.
        if (step % 1000 != 0) continue;
        ASSERT_EQ(table.size(), want.size());
        for (std::uint32_t m = 0; m < 300; ++m) {
            const auto* found = table.find(guid_of(m));
            const auto it = want.find(m);
            ASSERT_EQ(found != nullptr, it != want.end()) << m << " at step " << step;
            if (found) EXPECT_EQ(found->slot, it->second) << m;
        }
    }
}

}  // namespace
}  // namespace kiln::fmod_audio
