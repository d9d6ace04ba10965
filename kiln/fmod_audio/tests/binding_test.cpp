// The binding layer: error texts and forms, text conversions, enumeration checks, the two-call
// path read and the bounded event list, each driven through a table whose entries the tests
// replace.

#include <sys/mman.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "kiln/fmod_audio/binding.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"

namespace kiln::fmod_audio {
namespace {

using namespace std::string_literals;

// Codes 0 to 81 each have their own text. Anything outside that range, negatives and both int32
// extremes included, maps to "Unknown error code".
TEST(FmodErrorText, QuotedCodesAndTheUnknownRest) {
    const struct {
        std::int32_t code;
        std::string_view text;
    } cases[] = {
        {0, "No errors."},
        {18, "File not found."},
        {30, "An invalid object handle was used."},
        {74, "The requested event, parameter, bus or vca could not be found."},
        {81, "The length provided exceeds the allowable limit."},
        {82, "Unknown error code"},
        {-1, "Unknown error code"},
        {INT_MIN, "Unknown error code"},
        {INT_MAX, "Unknown error code"},
    };
    // The code is streamed so a mismatch names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(fmod_error_text(c.code), c.text) << c.code;
    // Every code of the table has a text of its own.
    for (std::int32_t code = 0; code <= 81; ++code) {
        EXPECT_FALSE(fmod_error_text(code).empty()) << code;
        EXPECT_NE(fmod_error_text(code), "Unknown error code") << code;
    }
}

// The display form is for people. The debug form names each field. The enumeration value is quoted
// text even though it is a number. error_len is None when the error gives no length.
TEST(FmodErrorForms, DisplayAndDebug) {
    const struct {
        FmodError error;
        std::string display;
        std::string debug;
    } cases[] = {
        {FmodError::fmod("FMOD_Studio_System_Update", 30),
         "FMOD_Studio_System_Update: An invalid object handle was used. (30)",
         R"(Fmod { function: "FMOD_Studio_System_Update", code: 30, message: "An invalid object handle was used." })"},
        {FmodError::fmod("FMOD_Studio_Bus_SetVolume", -1), "FMOD_Studio_Bus_SetVolume: Unknown error code (-1)",
         R"(Fmod { function: "FMOD_Studio_Bus_SetVolume", code: -1, message: "Unknown error code" })"},
        {FmodError::enum_bindgen("FMOD_STUDIO_PLAYBACK_STATE", 7),
         "FMOD returns unexpected value 7 for FMOD_STUDIO_PLAYBACK_STATE enum",
         R"(EnumBindgen { enumeration: "FMOD_STUDIO_PLAYBACK_STATE", value: "7" })"},
        {FmodError::enum_bindgen("FMOD_STUDIO_LOADING_STATE", -2),
         "FMOD returns unexpected value -2 for FMOD_STUDIO_LOADING_STATE enum",
         R"(EnumBindgen { enumeration: "FMOD_STUDIO_LOADING_STATE", value: "-2" })"},
        {FmodError::string(3, 1), "invalid UTF-8 when converting C string",
         "String(Utf8Error { valid_up_to: 3, error_len: Some(1) })"},
        {FmodError::string(2, std::nullopt), "invalid UTF-8 when converting C string",
         "String(Utf8Error { valid_up_to: 2, error_len: None })"},
        {FmodError::string_nul(4), "nul byte was found in the middle, C strings can't contain it",
         "StringNul(NulError { position: 4 })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

// A table over the stand-in whose entries tests replace; the replacements read these.
struct Injected {
    // These counters show whether a call reached the table or was refused before it.
    int get_bus_calls = 0;
    int set_parameter_calls = 0;
    int load_calls = 0;
    int event_list_calls = 0;
    // The value the replaced playback-state and loading-state calls write, any int32, so the
    // binding's range check can be exercised.
    std::int32_t state = 0;
    std::string path;
    // What the replaced get_path reports through `retrieved`. This is the size including the NUL,
    // or a bad size in some cases.
    std::int32_t reported_size = 0;
    // When nonzero, the code that a get_path call with a buffer returns instead of filling it.
    api::ResultCode second_path_call = 0;
    // The count the replaced event list reports, whatever capacity it was given.
    std::int32_t list_reports = 0;
};
// A global, because the replacements capture nothing and can reach test settings only through it.
Injected g;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset for each test, so counts and settings never carry over between tests.
        g = Injected{};
        // A copy of studio_standin's table. Entries not replaced below go straight to it.
        table_ = studio_standin::api();
        // Counts each call, then forwards to the table's own entry, so behaviour is unchanged.
        table_.studio_system_get_bus = [](api::RawSystem* s, const char* path, api::RawBus** bus) {
            ++g.get_bus_calls;
            return studio_standin::api().studio_system_get_bus(s, path, bus);
        };
        table_.studio_system_set_parameter_by_name = [](api::RawSystem* s, const char* n, float v, api::Bool32 i) {
            ++g.set_parameter_calls;
            return studio_standin::api().studio_system_set_parameter_by_name(s, n, v, i);
        };
        // Replaced outright: counts the call and reports success without looking at the bytes or
        // the length.
        table_.studio_system_load_bank_memory = [](api::RawSystem*, const char*, std::int32_t, std::int32_t,
                                                   std::uint32_t, api::RawBank**) {
            ++g.load_calls;
            return api::code::kOk;
        };
        table_.studio_event_instance_get_playback_state = [](api::RawEventInstance*, std::int32_t* state) {
            *state = g.state;
            return api::code::kOk;
        };
        table_.studio_bank_get_loading_state = [](api::RawBank*, std::int32_t* state) {
            *state = g.state;
            return api::code::kOk;
        };
        // Always reports g.reported_size. A null buffer is the size query and stops there. With a
        // buffer, it returns second_path_call if set. Otherwise it writes size-1 characters of
        // g.path, padding with '?'. For example, path "e" with size 2 gives "e\0".
        table_.studio_event_description_get_path = [](api::RawEventDescription*, char* path, std::int32_t size,
                                                      std::int32_t* retrieved) {
            *retrieved = g.reported_size;
            if (!path) return api::code::kOk;
            if (g.second_path_call) return g.second_path_call;
            // Fills the buffer it is given: the text, then a NUL in the last byte.
            for (std::int32_t i = 0; i + 1 < size; ++i)
                path[i] = static_cast<std::size_t>(i) < g.path.size() ? g.path[static_cast<std::size_t>(i)] : '?';
            path[size - 1] = '\0';
            return api::code::kOk;
        };
        // Fills every slot up to the capacity with 0x100 + i. It then reports list_reports, which
        // may be more, fewer or negative.
        table_.studio_bank_get_event_list = [](api::RawBank*, api::RawEventDescription** array, std::int32_t capacity,
                                               std::int32_t* count) {
            ++g.event_list_calls;
            for (std::int32_t i = 0; i < capacity; ++i)
                array[i] = reinterpret_cast<api::RawEventDescription*>(static_cast<std::uintptr_t>(0x100 + i));
            *count = g.list_reports;
            return api::code::kOk;
        };
        // Both create and initialize must succeed for any test of the fixture to run.
        auto system = StudioSystem::create(table_, api::kHeaderVersion);
        ASSERT_TRUE(system.has_value());
        system_ = *system;
        ASSERT_TRUE(system_.initialize(api::kMaxChannels, 0, api::kInitRightHanded3d).has_value());
    }

    // Bindings built in the tests keep &table_, so the fixture must outlive them.
    api::FmodApi table_{};
    StudioSystem system_;
};

TEST_F(BindingTest, TextsWithANulFailBeforeTheCall) {
    // The `s` suffix keeps the embedded NUL in the string. "bus:/" is five bytes, so the NUL sits
    // at position 5. It is found before the call, so get_bus_calls stays 0.
    auto bus = system_.get_bus("bus:/\0SFX"s);
    ASSERT_FALSE(bus.has_value());
    EXPECT_EQ(bus.error().kind(), FmodErrorKind::StringNul);
    EXPECT_EQ(bus.error().position(), 5u);
    EXPECT_EQ(bus.error().display(), "nul byte was found in the middle, C strings can't contain it");
    EXPECT_EQ(g.get_bus_calls, 0);

    // A trailing NUL counts as well, and it is caught before the call in the same way.
    auto param = system_.set_parameter_by_name("Rain\0"s, 1.0f, true);
    ASSERT_FALSE(param.has_value());
    EXPECT_EQ(param.error().kind(), FmodErrorKind::StringNul);
    EXPECT_EQ(g.set_parameter_calls, 0);

    // Texts of any length reach the call whole; a failure names the function.
    for (const std::string& path : {"bus:/Missing"s, "bus:/" + std::string(300, 'x')}) {
        auto missing = system_.get_bus(path);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().display(),
                  "FMOD_Studio_System_GetBus: The requested event, parameter, bus or vca could not be found. (74)");
    }
    // Both paths reached the table, and each failed there with code 74.
    EXPECT_EQ(g.get_bus_calls, 2);
    // "bus:/" is the master bus path, which exists once the system is initialised.
    EXPECT_TRUE(system_.get_bus("bus:/").has_value());
}

TEST_F(BindingTest, EnumerationValuesAreChecked) {
    // Null handles are enough here, because the replaced entries ignore the handle.
    const EventInstance instance(&table_, nullptr);
    const Bank bank(&table_, nullptr);
    // 0 and 4 pass the range check and come back as the same numbers.
    for (std::int32_t state : {0, 4}) {
        g.state = state;
        EXPECT_EQ(static_cast<std::int32_t>(*instance.get_playback_state()), state);
        EXPECT_EQ(static_cast<std::int32_t>(*bank.get_loading_state()), state);
    }
    g.state = 7;
    auto playback = instance.get_playback_state();
    ASSERT_FALSE(playback.has_value());
    EXPECT_EQ(playback.error().display(), "FMOD returns unexpected value 7 for FMOD_STUDIO_PLAYBACK_STATE enum");
    // value() gives the refused number as text.
    EXPECT_EQ(playback.error().value(), "7");
    g.state = -1;
    auto loading = bank.get_loading_state();
    ASSERT_FALSE(loading.has_value());
    EXPECT_EQ(loading.error().display(), "FMOD returns unexpected value -1 for FMOD_STUDIO_LOADING_STATE enum");
}

TEST_F(BindingTest, PathsAreReadWhole) {
    const EventDescription description(&table_, nullptr);
    // Covers a one-character path, a path over 5000 bytes, and a path with a two-byte UTF-8
    // character. Each size reported includes the NUL, so the second call gets a buffer of
    // path.size() + 1 bytes.
    for (const std::string& path : {"e"s, "event:/Sfx/Door"s, "event:/" + std::string(5000, 'p'), "event:/Música"s}) {
        g.path = path;
        g.reported_size = static_cast<std::int32_t>(path.size() + 1);
        auto read = description.get_path();
        ASSERT_TRUE(read.has_value()) << read.error().display();
        EXPECT_EQ(*read, path);
    }
    // A reported size of 0 (or below) reads as an empty path, without a second call.
    for (std::int32_t size : {0, -5}) {
        g.reported_size = size;
        // Any second call would fail, so a success here shows that none was made.
        g.second_path_call = api::code::kInvalidParam;
        auto empty = description.get_path();
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(*empty, "");
    }
    // The second call failing is an error of the same function.
    g.reported_size = 4;
    auto failed = description.get_path();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "FMOD_Studio_EventDescription_GetPath: Invalid argument. (31)");
    // Bytes that are not UTF-8.
    g.second_path_call = 0;
    // With reported_size 4, the buffer holds "ab\xff" and a NUL. The first 2 bytes are valid and 1
    // byte fails.
    g.path = "ab\xff";
    auto invalid = description.get_path();
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().kind(), FmodErrorKind::String);
    EXPECT_EQ(invalid.error().debug(), "String(Utf8Error { valid_up_to: 2, error_len: Some(1) })");
}

TEST_F(BindingTest, EventListsStayWithinTheirCapacity) {
    const Bank bank(&table_, nullptr);
    // The entries kept are the lower of capacity and the reported count, and never below 0. A
    // capacity of 0 or below makes no call at all.
    const struct {
        std::int32_t capacity;
        std::int32_t reported;
        std::size_t kept;
        int calls;
    } cases[] = {
        {4, 4, 4, 1}, {4, 9, 4, 1}, {4, 2, 2, 1}, {4, -3, 0, 1}, {0, 5, 0, 0}, {-2, 5, 0, 0},
    };
    for (const auto& c : cases) {
        g.event_list_calls = 0;
        g.list_reports = c.reported;
        auto list = bank.get_event_list(c.capacity);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->size(), c.kept) << c.capacity << " " << c.reported;
        EXPECT_EQ(g.event_list_calls, c.calls);
        // The order is kept: each entry is the handle the replacement wrote in the same slot.
        for (std::size_t i = 0; i < list->size(); ++i)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*list)[i].raw()), 0x100 + i);
    }
}

TEST_F(BindingTest, BankBytesBeyondTheLengthLimitFailWithoutACall) {
    // Address space only: the bytes are never touched.
    const std::size_t size = std::size_t{INT32_MAX} + 1;
    // PROT_NONE with MAP_NORESERVE reserves address space without committing memory, so any read
    // of the bytes would fault.
    void* memory = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto bank = system_.load_bank_memory(std::span(static_cast<const std::uint8_t*>(memory), size), api::kLoadMemory,
                                         api::kLoadBankNormal);
    // Unmapped before the assertions, so a failing ASSERT cannot leave the mapping behind.
    munmap(memory, size);
    ASSERT_FALSE(bank.has_value());
    EXPECT_EQ(bank.error().display(),
              "FMOD_Studio_System_LoadBankMemory: The length provided exceeds the allowable limit. (81)");
    EXPECT_EQ(g.load_calls, 0);
    // One byte less reaches the call.
    const std::uint8_t byte = 0;
    EXPECT_TRUE(system_.load_bank_memory(std::span(&byte, 1), api::kLoadMemory, api::kLoadBankNormal).has_value());
    EXPECT_EQ(g.load_calls, 1);
}

TEST(Binding, FailedCallsNameTheirFunction) {
    // Uses studio_standin's table unchanged, so the codes below come from its own checks.
    const api::FmodApi& table = studio_standin::api();
    // A version other than kHeaderVersion is refused by create with code 20.
    auto wrong_version = StudioSystem::create(table, 0x20208);
    ASSERT_FALSE(wrong_version.has_value());
    EXPECT_EQ(wrong_version.error().display(), "FMOD_Studio_System_Create: Header and library versions differ. (20)");

    auto system = *StudioSystem::create(table, api::kHeaderVersion);
    // Updating before initialize fails with code 75.
    EXPECT_EQ(system.update().error().display(), "FMOD_Studio_System_Update: Studio system not initialised. (75)");
    ASSERT_TRUE(system.initialize(api::kMaxChannels, 0, api::kInitRightHanded3d).has_value());
    // A second initialize fails with kInitialized, whatever its flags.
    EXPECT_EQ(system.initialize(api::kMaxChannels, 0, 0).error().code(), api::code::kInitialized);

    const EventInstance stale(&table, nullptr);
    // A null handle fails with code 30, and each error names the function of the binding that made
    // the call.
    EXPECT_EQ(stale.start().error().display(), "FMOD_Studio_EventInstance_Start: An invalid object handle was used. (30)");
    EXPECT_EQ(stale.get_volume().error().function(), "FMOD_Studio_EventInstance_GetVolume");
    EXPECT_EQ(Bus(&table, nullptr).set_mute(true).error().function(), "FMOD_Studio_Bus_SetMute");
    EXPECT_EQ(Bank(&table, nullptr).unload().error().function(), "FMOD_Studio_Bank_Unload");
    EXPECT_EQ(EventDescription(&table, nullptr).get_id().error().function(), "FMOD_Studio_EventDescription_GetID");
}

}  // namespace
}  // namespace kiln::fmod_audio
