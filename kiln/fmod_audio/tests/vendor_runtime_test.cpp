// The vendor's runtime opened from fake libraries of our own (tests/fakes): where it is looked
// for, the table filled from the Studio library, audio calls reaching it, each runtime's bank
// files, and every way back to the stand-in with the line that says why.

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anvil/util/testing/fake_library_journal.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"
#include "kiln/interfaces/register_audio_banks.hpp"
#include "kiln/kla/file_system_loader.hpp"

namespace kiln::fmod_audio {
namespace {

namespace fs = std::filesystem;
using anvil::util::LibraryPlaces;
using testing::bytes_of;

// Both folders come from build macros. kWhole holds a complete core-and-Studio pair, and
// kIncomplete holds a Studio library that lacks FMOD_Studio_Bus_SetMute.
const fs::path kWhole = FAKE_FMOD_DIR;
const fs::path kIncomplete = FAKE_FMOD_INCOMPLETE_DIR;
const std::string kWholeStudio = (kWhole / "libfmodstudio.so.14").string();
// Fixed prefix of the lookup failure; " in " and the folder searched follow it.
constexpr std::string_view kLookedFor =
    "looked for libfmod.so.14 or libfmod.so, and libfmodstudio.so.14 or libfmodstudio.so";

// The first place is the override folder and the second is the other place searched; only fills
// just the first.
LibraryPlaces only(const fs::path& folder) { return LibraryPlaces{folder, {}}; }

// A fake bank: the RIFF header, then the fake's own list of event paths.
std::vector<std::uint8_t> fake_bank(std::string_view paths) {
    // The explicit length 13 keeps the embedded zero bytes, which a plain C string would end at: 4
    // for RIFF, 4 size bytes, 4 for FAKE and the newline.
    return bytes_of(std::string("RIFF\x20\0\0\0FAKE\n", 13) + std::string(paths));
}

class VendorRuntime : public ::testing::Test {
protected:
    // A failure is recorded with its rendered error and null is returned, so callers follow with
    // ASSERT_TRUE.
    std::unique_ptr<FmodAudio> create(const LibraryPlaces& places) {
        auto audio = FmodAudio::create_on_available_runtime(places, log_);
        if (!audio) {
            ADD_FAILURE() << audio.error().render();
            return nullptr;
        }
        return std::move(*audio);
    }

    // capture_ is declared after log_, so it attaches to a logger that is already constructed.
    spdlog::logger log_{"vendor_runtime_test"};
    anvil::test_support::LogCapture capture_{log_};
    // The fake Studio library records its calls in the fake core's journal.
    anvil::test_support::FakeLibraryJournal journal_{(kWhole / "libfmod.so.14").string(), "fake_fmod"};
};

TEST_F(VendorRuntime, TheTableIsFilledFromTheStudioLibrary) {
    // Both the override folder alone and the second place alone must give the same runtime, named
    // after the Studio library's path.
    for (const LibraryPlaces& places : {only(kWhole), LibraryPlaces{std::nullopt, kWhole}}) {
        auto runtime = open_vendor_runtime(places);
        ASSERT_TRUE(runtime.has_value()) << runtime.error();
        EXPECT_EQ(runtime->name, "FMOD Studio (" + kWholeStudio + ")");
        EXPECT_EQ(runtime->banks, BankFormat::Vendor);
        // The table is read as kEntryPointCount pointers. dladdr maps each one to the file holding
        // it, and every entry must come from the Studio library, none from the core.
        const auto* slots = reinterpret_cast<void* const*>(runtime->table);
        for (std::size_t i = 0; i < api::kEntryPointCount; ++i) {
            Dl_info info{};
            ASSERT_NE(dladdr(slots[i], &info), 0) << "slot " << i;
            EXPECT_EQ(fs::path(info.dli_fname), fs::path(kWholeStudio)) << "slot " << i;
        }
    }
}

// An override folder is the only place searched, even when the second place holds both libraries.
TEST_F(VendorRuntime, TheOverrideFolderIsTheOnlyPlaceLookedIn) {
    const fs::path empty = fs::path(::testing::TempDir()) / "vendor_runtime_empty";
    fs::create_directories(empty);
    // Not in the override folder: the library beside the program is not taken.
    auto missing = open_vendor_runtime(LibraryPlaces{empty, kWhole});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), std::string(kLookedFor) + " in " + empty.string());

    // A folder with the Studio library but not its core.
    const fs::path half = fs::path(::testing::TempDir()) / "vendor_runtime_half";
    fs::create_directories(half);
    fs::copy_file(kWholeStudio, half / "libfmodstudio.so.14", fs::copy_options::overwrite_existing);
    // A Studio library without its core beside it is refused; the message is not checked here.
    EXPECT_FALSE(open_vendor_runtime(only(half)).has_value());

    // A file of the right name that is no library: the loader's reason is given.
    const fs::path broken = fs::path(::testing::TempDir()) / "vendor_runtime_broken";
    fs::create_directories(broken);
    // A file with the core's name that is no library adds the dynamic loader's own reason after
    // the path and ": ".
    std::ofstream(broken / "libfmod.so.14") << "not a library";
    auto refused = open_vendor_runtime(only(broken));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with(std::string(kLookedFor) + " in " + broken.string() + "; " +
                                            (broken / "libfmod.so.14").string() + ": "))
        << refused.error();
}

TEST_F(VendorRuntime, AudioCallsReachTheVendorLibrary) {
    auto audio = create(only(kWhole));
    ASSERT_TRUE(audio);
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{"info audio runs on FMOD Studio (" + kWholeStudio + ")"});
    EXPECT_EQ(audio->runtime().banks, BankFormat::Vendor);
    // Creating the runtime makes exactly these two calls, so each later take sees only the calls
    // of the following steps.
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"FMOD_Studio_System_Create 131849",
                                                         "FMOD_Studio_System_Initialize 1024 0 4 null"}));

    const auto bank = fake_bank("event:/Sfx/Door\nsnapshot:/Indoors\n");
    // Loading indexes the bank: the event count, the list, then for each description a GetPath
    // with 0 and a second with the path's length plus one (15 + 1 = 16, 17 + 1 = 18), then its ID.
    ASSERT_TRUE(audio->load_bank(7, bank).has_value());
    // A short path in any letter case finds the event, while a snapshot, though listed in the
    // bank, is not taken as an event.
    EXPECT_TRUE(audio->event_exists("sfx/DOOR"));
    EXPECT_FALSE(audio->event_exists("snapshot:/Indoors"));
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "FMOD_Studio_System_LoadBankMemory " + std::to_string(bank.size()) + " 0 0",
                                   "FMOD_Studio_Bank_GetEventCount",
                                   "FMOD_Studio_Bank_GetEventList 2",
                                   "FMOD_Studio_EventDescription_GetPath event:/Sfx/Door 0",
                                   "FMOD_Studio_EventDescription_GetPath event:/Sfx/Door 16",
                                   "FMOD_Studio_EventDescription_GetID event:/Sfx/Door",
                                   "FMOD_Studio_EventDescription_GetPath snapshot:/Indoors 0",
                                   "FMOD_Studio_EventDescription_GetPath snapshot:/Indoors 18",
                                   "FMOD_Studio_EventDescription_GetID snapshot:/Indoors",
                               }));

    // The one-shot is looked up by GUID, created, placed at (3, 4, 0), started and released, in
    // that order.
    auto shot = audio->play_one_shot_at("Sfx/Door", 3.0f, 4.0f);
    ASSERT_TRUE(shot.has_value()) << shot.error().render();
    // master_bus is called twice and each call asks the library for bus:/ again.
    ASSERT_TRUE(audio->master_bus().has_value());
    ASSERT_TRUE((*audio->master_bus())->set_volume(0.5f).has_value());
    ASSERT_TRUE(audio->set_listener_position(1.0f, 2.0f).has_value());
    ASSERT_TRUE(audio->update().has_value());
    EXPECT_EQ(*(*shot)->playback_state(), kle::PlaybackState::Playing);
    EXPECT_EQ(*audio->instance_count("Sfx/Door"), 1);
    const std::vector<std::string> calls = journal_.take();
    ASSERT_GE(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 12),
              (std::vector<std::string>{
                  "FMOD_Studio_EventDescription_CreateInstance event:/Sfx/Door",
                  "FMOD_Studio_EventInstance_Set3DAttributes event:/Sfx/Door 3 4 0 0",
                  "FMOD_Studio_EventInstance_Start event:/Sfx/Door",
                  "FMOD_Studio_EventInstance_Release event:/Sfx/Door",
                  "FMOD_Studio_System_GetBus bus:/",
                  "FMOD_Studio_System_GetBus bus:/",
                  "FMOD_Studio_Bus_SetVolume bus:/ 0.5",
                  "FMOD_Studio_System_SetListenerAttributes 0 1 2 0 0 null",
                  "FMOD_Studio_System_Update",
                  "FMOD_Studio_EventInstance_GetPlaybackState event:/Sfx/Door",
                  "FMOD_Studio_EventDescription_GetInstanceCount event:/Sfx/Door",
              }));
    // The first call is checked only by its prefix; the GUID text after it is not compared.
    EXPECT_TRUE(calls[0].starts_with("FMOD_Studio_System_GetEventByID ")) << calls[0];

    // A bank loaded in the background is loading until an update; the wait indexes it.
    ASSERT_TRUE(audio->load_bank_nonblocking(8, fake_bank("event:/Music/Theme\n")).has_value());
    EXPECT_FALSE(audio->event_exists("Music/Theme"));
    ASSERT_TRUE(audio->finish_loading_banks().has_value());
    EXPECT_TRUE(audio->event_exists("Music/Theme"));
    const std::vector<std::string> waited = journal_.take();
    const std::vector<std::string> poll = {"FMOD_Studio_Bank_GetLoadingState", "FMOD_Studio_System_Update",
                                           "FMOD_Studio_Bank_GetLoadingState", "FMOD_Studio_Bank_GetEventCount"};
    EXPECT_NE(std::search(waited.begin(), waited.end(), poll.begin(), poll.end()), waited.end());
}

TEST_F(VendorRuntime, EachRuntimeRefusesTheOtherOnesBanksAndSaysSo) {
    auto vendor = create(only(kWhole));
    ASSERT_TRUE(vendor);
    auto stand_in = FmodAudio::create();
    ASSERT_TRUE(stand_in.has_value());
    // Clearing drops the creation calls, so only calls made by the cases remain.
    journal_.clear();
    const std::string vendor_name = "FMOD Studio (" + kWholeStudio + ")";
    const std::string toml = testing::TestBank().event("event:/Sfx/Door").bank_text();
    const struct {
        FmodAudio* audio;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> chain;
    } cases[] = {
        {vendor.get(), bytes_of(toml),
         {vendor_name + " refused the bank: it is not an FMOD Studio bank (no RIFF header); banks in the TOML "
                        "format of docs/audio_banks.md play only on the stand-in"}},
        {stand_in->get(), fake_bank("event:/Sfx/Door\n"),
         {"the FMOD Studio stand-in refused the bank: it is an FMOD Studio bank (RIFF), which needs the FMOD "
          "Studio runtime; the stand-in reads banks in the TOML format of docs/audio_banks.md"}},
        // RIFF, but too short for the vendor's library, which refuses it itself.
        {vendor.get(), bytes_of("RIFF"),
         {vendor_name + " refused the bank", "FMOD_Studio_System_LoadBankMemory: Data format not recognised. (19)"}},
    };
    // Each case is tried blocking and then nonblocking, and a refused bank is never recorded under
    // its id.
    for (const auto& c : cases) {
        for (bool blocking : {true, false}) {
            auto r = blocking ? c.audio->load_bank(9, c.bytes) : c.audio->load_bank_nonblocking(9, c.bytes);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().chain(), c.chain);
            EXPECT_FALSE(c.audio->has_bank(9));
        }
    }
    // Only the bank that looked like the vendor's reached its library.
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"FMOD_Studio_System_LoadBankMemory 4 0 0",
                                                         "FMOD_Studio_System_LoadBankMemory 4 0 1"}));
}

TEST_F(VendorRuntime, ARegisteredBankNamesItsAssetAndTheRuntime) {
    auto audio = create(only(kWhole));
    ASSERT_TRUE(audio);
    const fs::path root = fs::path(::testing::TempDir()) / "vendor_runtime_banks";
    // Removing first clears anything left in the folder by an earlier run.
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "sfx.meta.toml") << "[meta_properties]\nid = \"b2\"\nasset_kind = \"AudioBank\"\n\n"
                                             "[asset_properties]\n";
    std::ofstream(root / "sfx.bank") << testing::TestBank().event("event:/Sfx/Door").bank_text();
    auto source = std::make_unique<kla::FileSystemLoader>(root.string());
    kla::AssetDatabase db = source->create_database(kla::kStartupLoadFlags);
    db.set_registry(kla::AssetKindRegistry::with_engine_kinds());
    const auto metas = source->load_metas();
    db.set_loader(std::move(source));
    ASSERT_TRUE(db.load_all(metas, kla::kStartupLoadFlags).has_value());

    // The TOML bank reaches the vendor runtime through the asset database. The error names the
    // meta file and asset id first, then the runtime's refusal.
    auto r = kle::register_audio_banks(*audio, db);
    ASSERT_FALSE(r.has_value());
    const std::vector<std::string> chain = r.error().chain();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "failed to load audio bank " + (root / "sfx.meta.toml").string() + " (asset_id b2)");
    EXPECT_TRUE(chain[1].starts_with("FMOD Studio (" + kWholeStudio + ") refused the bank: ")) << chain[1];
    fs::remove_all(root);
}

TEST_F(VendorRuntime, WithoutTheLibrariesTheStandInRunsAndTheLineSaysWhatWasLookedFor) {
    const fs::path empty = fs::path(::testing::TempDir()) / "vendor_runtime_none";
    fs::create_directories(empty);
    auto audio = create(only(empty));
    ASSERT_TRUE(audio);
    EXPECT_EQ(capture_.lines(),
              std::vector<std::string>{"info FMOD Studio not loaded (" + std::string(kLookedFor) + " in " +
                                       empty.string() + "): audio runs on the stand-in, without sound"});
    EXPECT_EQ(audio->runtime().name, "the FMOD Studio stand-in");
    EXPECT_TRUE(audio->load_bank(1, bytes_of(testing::TestBank().event("event:/Sfx/Door").bank_text())).has_value());
}

TEST_F(VendorRuntime, AMissingEntryPointFallsBackToTheStandIn) {
    auto audio = create(only(kIncomplete));
    ASSERT_TRUE(audio);
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{"info FMOD Studio not loaded (" +
                                                         (kIncomplete / "libfmodstudio.so.14").string() +
                                                         " lacks FMOD_Studio_Bus_SetMute): audio runs on the "
                                                         "stand-in, without sound"});
    EXPECT_EQ(audio->runtime().banks, BankFormat::StandIn);
    EXPECT_TRUE(journal_.take().empty());  // nothing of it was called
    const testing::TestBank bank = testing::TestBank().event("event:/Sfx/Door");
    ASSERT_TRUE(audio->load_bank(1, bytes_of(bank.strings_text())).has_value());
    ASSERT_TRUE(audio->load_bank(2, bytes_of(bank.bank_text())).has_value());
    EXPECT_TRUE(audio->play_one_shot("Sfx/Door").has_value());
}

TEST_F(VendorRuntime, ARuntimeThatFailsToStartFallsBackToTheStandIn) {
    std::unique_ptr<FmodAudio> audio;
    {
        // The variable is set only while create runs and is restored at the end of the block. It
        // makes the fake's initialize fail, as the expected (51) in the line shows.
        anvil::test_support::ScopedEnv fail("FAKE_FMOD_INIT_RESULT", "51");
        audio = create(only(kWhole));
    }
    ASSERT_TRUE(audio);
    // This fallback is logged as a warning, unlike the info lines when nothing is found.
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{"warning FMOD Studio (" + kWholeStudio +
                                                         ") did not start (FMOD_Studio_System_Initialize: Output "
                                                         "could not be started. (51)): audio runs on the stand-in, "
                                                         "without sound"});
    EXPECT_EQ(audio->runtime().name, "the FMOD Studio stand-in");
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"FMOD_Studio_System_Create 131849",
                                                         "FMOD_Studio_System_Initialize 1024 0 4 null"}));
    EXPECT_TRUE(audio->update().has_value());
    EXPECT_TRUE(journal_.take().empty());
}

}  // namespace
}  // namespace kiln::fmod_audio
