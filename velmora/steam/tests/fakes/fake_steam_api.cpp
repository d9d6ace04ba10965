// A fake of the Steam API library for tests: it exports the flat entry points the game calls,
// with the signatures of steam_flat_api.hpp, answers as the environment says and records every
// call (name and arguments) in a journal; with FAKE_STEAM_JOURNAL set, each line is also appended
// to that file.
//
//   FAKE_STEAM_INIT_ERROR      initialisation fails with this reason
//   FAKE_STEAM_ON_DECK         "1": running on a Steam Deck
//   FAKE_STEAM_BIG_PICTURE     "1": in Big Picture mode
//   FAKE_STEAM_KEYBOARD        "1": the floating text input is shown when asked for
//   FAKE_STEAM_CALLBACKS       callback numbers, comma-separated, delivered by the first dispatch
//
// Built twice: whole, and with FAKE_STEAM_WITHOUT_BIG_PICTURE, lacking that one entry point.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <type_traits>

#include "anvil/util/testing/fake_library_journal_writer.hpp"
#include "velmora/steam/steam_flat_api.hpp"

namespace flat = velmora::steam::flat;

namespace {

// The pipe handle returned by SteamAPI_GetHSteamPipe; the game passes it back to each dispatch
// call, so the journal reads "RunFrame 7", "GetNextCallback 7 none" and so on.
constexpr flat::Pipe kPipe = 7;

// Every export and test control takes this lock, so calls from several threads add whole journal
// lines and share one queue.
std::mutex mutex;
// Callback ids in delivery order: fake_steam_queue_callback and the first RunFrame append at the
// back, and GetNextCallback takes from the front.
std::deque<std::int32_t> pending;
// Cleared by the first RunFrame, so FAKE_STEAM_CALLBACKS is read and queued only once per process,
// however many frames run.
bool first_frame = true;
// Kept at namespace scope so the message last handed out, and its parameter pointer, outlive the
// call that returned it.
flat::CallbackMessage current;
// Every message points at these bytes with size 16; nothing writes to them, so they stay zero.
std::uint8_t parameters[16];

// The interfaces are never dereferenced: any distinct addresses do.
char screenshots_interface, utils_interface;

anvil::test_support::FakeJournalWriter journal("FAKE_STEAM_JOURNAL");

// Arguments are formatted printf-style, so each must match its conversion; a bool given to %d is
// promoted to int and prints 0 or 1.
template <class... Args>
void record(const char* format, Args... args) {
    journal.add(anvil::test_support::fake_journal_line(format, args...).c_str());
}

// Only the exact text "1" turns a switch on: unset, "0", "true" or "01" all read as off.
bool env_on(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

extern "C" {

// Test controls, beside the library's own entry points.
void fake_steam_queue_callback(std::int32_t callback_id) {
    // Queued ids come after any already pending and go to the next GetNextCallback calls, whether
    // or not a frame has run.
    std::lock_guard lock(mutex);
    pending.push_back(callback_id);
}

std::size_t fake_steam_journal(char* out, std::size_t capacity) { return journal.copy(out, capacity); }

void fake_steam_clear_journal() { journal.clear(); }

std::int32_t SteamAPI_InitFlat(char* error_text) {
    std::lock_guard lock(mutex);
    record("SteamAPI_InitFlat");
    // An unset or empty FAKE_STEAM_INIT_ERROR means success (0). Any other text is copied through
    // "%s", so a percent sign stays literal, cut to fit kErrorTextSize with its terminator, and
    // the call returns 2.
    if (const char* refusal = std::getenv("FAKE_STEAM_INIT_ERROR"); refusal && *refusal) {
        std::snprintf(error_text, flat::kErrorTextSize, "%s", refusal);
        return 2;
    }
    return 0;
}

void SteamAPI_ManualDispatch_Init() {
    std::lock_guard lock(mutex);
    record("SteamAPI_ManualDispatch_Init");
}

void SteamAPI_ManualDispatch_RunFrame(flat::Pipe pipe) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ManualDispatch_RunFrame %d", pipe);
    // Later frames only record themselves; callbacks needed after the first frame must come from
    // fake_steam_queue_callback.
    if (!first_frame) return;
    first_frame = false;
    if (const char* ids = std::getenv("FAKE_STEAM_CALLBACKS")) {
        // Reads decimal ids separated by commas: "3,14" queues 3 then 14. Parsing stops at the
        // first text strtol cannot read, so "5,x" queues only 5 and an empty variable queues
        // nothing.
        for (const char* p = ids; *p;) {
            char* end = nullptr;
            const long id = std::strtol(p, &end, 10);
            if (end == p) break;
            pending.push_back(static_cast<std::int32_t>(id));
            p = *end == ',' ? end + 1 : end;
        }
    }
}

bool SteamAPI_ManualDispatch_GetNextCallback(flat::Pipe pipe, flat::CallbackMessage* message) {
    std::lock_guard lock(mutex);
    // With nothing pending, the call records "none" and returns false, leaving *message untouched.
    if (pending.empty()) {
        record("SteamAPI_ManualDispatch_GetNextCallback %d none", pipe);
        return false;
    }
    current = flat::CallbackMessage{1, pending.front(), parameters, sizeof parameters};
    pending.pop_front();
    record("SteamAPI_ManualDispatch_GetNextCallback %d %d", pipe, current.callback_id);
    *message = current;
    return true;
}

// Only records: the last fetched message is not cleared, and a free with nothing fetched is
// accepted too.
void SteamAPI_ManualDispatch_FreeLastCallback(flat::Pipe pipe) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ManualDispatch_FreeLastCallback %d", pipe);
}

flat::Pipe SteamAPI_GetHSteamPipe() {
    std::lock_guard lock(mutex);
    record("SteamAPI_GetHSteamPipe");
    return kPipe;
}

flat::RawScreenshots* SteamAPI_SteamScreenshots_v003() {
    std::lock_guard lock(mutex);
    record("SteamAPI_SteamScreenshots_v003");
    // The interface pointers are tag addresses; the calls below compare against them and print "?"
    // for any other pointer, so the journal shows whether the game passed back the one it was
    // given.
    return reinterpret_cast<flat::RawScreenshots*>(&screenshots_interface);
}

void SteamAPI_ISteamScreenshots_HookScreenshots(flat::RawScreenshots* screenshots, bool hook) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ISteamScreenshots_HookScreenshots %s %d",
           screenshots == reinterpret_cast<flat::RawScreenshots*>(&screenshots_interface) ? "screenshots" : "?", hook);
}

// A null thumbnail is printed as "null"; the result is 1 on every call.
std::uint32_t SteamAPI_ISteamScreenshots_AddScreenshotToLibrary(flat::RawScreenshots* screenshots, const char* file,
                                                                const char* thumbnail, std::int32_t width,
                                                                std::int32_t height) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ISteamScreenshots_AddScreenshotToLibrary %s %s %s %d %d",
           screenshots == reinterpret_cast<flat::RawScreenshots*>(&screenshots_interface) ? "screenshots" : "?", file,
           thumbnail ? thumbnail : "null", width, height);
    return 1;
}

flat::RawUtils* SteamAPI_SteamUtils_v010() {
    std::lock_guard lock(mutex);
    record("SteamAPI_SteamUtils_v010");
    return reinterpret_cast<flat::RawUtils*>(&utils_interface);
}

bool SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck(flat::RawUtils* utils) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck %s",
           utils == reinterpret_cast<flat::RawUtils*>(&utils_interface) ? "utils" : "?");
    return env_on("FAKE_STEAM_ON_DECK");
}

#ifndef FAKE_STEAM_WITHOUT_BIG_PICTURE
// Left out of the FAKE_STEAM_WITHOUT_BIG_PICTURE build, so loading that library finds this symbol
// missing.
bool SteamAPI_ISteamUtils_IsSteamInBigPictureMode(flat::RawUtils* utils) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ISteamUtils_IsSteamInBigPictureMode %s",
           utils == reinterpret_cast<flat::RawUtils*>(&utils_interface) ? "utils" : "?");
    return env_on("FAKE_STEAM_BIG_PICTURE");
}
#endif

// Mode and rectangle are only recorded; whether the input shows depends on FAKE_STEAM_KEYBOARD
// alone.
bool SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput(flat::RawUtils* utils, std::int32_t mode, std::int32_t x,
                                                       std::int32_t y, std::int32_t width, std::int32_t height) {
    std::lock_guard lock(mutex);
    record("SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput %s %d %d %d %d %d",
           utils == reinterpret_cast<flat::RawUtils*>(&utils_interface) ? "utils" : "?", mode, x, y, width, height);
    return env_on("FAKE_STEAM_KEYBOARD");
}

}  // extern "C"

// Each export has the type of its slot in the table.
#define FAKE_SAME_TYPE(field, function) \
    static_assert(std::is_same_v<decltype(&function), decltype(flat::SteamFlatApi::field)>, #function);
// The Big Picture check is compiled out together with its export, so the incomplete build still
// passes every remaining check.
FAKE_SAME_TYPE(init_flat, SteamAPI_InitFlat)
FAKE_SAME_TYPE(manual_dispatch_init, SteamAPI_ManualDispatch_Init)
FAKE_SAME_TYPE(manual_dispatch_run_frame, SteamAPI_ManualDispatch_RunFrame)
FAKE_SAME_TYPE(manual_dispatch_get_next_callback, SteamAPI_ManualDispatch_GetNextCallback)
FAKE_SAME_TYPE(manual_dispatch_free_last_callback, SteamAPI_ManualDispatch_FreeLastCallback)
FAKE_SAME_TYPE(get_hsteam_pipe, SteamAPI_GetHSteamPipe)
FAKE_SAME_TYPE(steam_screenshots, SteamAPI_SteamScreenshots_v003)
FAKE_SAME_TYPE(hook_screenshots, SteamAPI_ISteamScreenshots_HookScreenshots)
FAKE_SAME_TYPE(add_screenshot_to_library, SteamAPI_ISteamScreenshots_AddScreenshotToLibrary)
FAKE_SAME_TYPE(steam_utils, SteamAPI_SteamUtils_v010)
FAKE_SAME_TYPE(is_steam_running_on_steam_deck, SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck)
#ifndef FAKE_STEAM_WITHOUT_BIG_PICTURE
FAKE_SAME_TYPE(is_steam_in_big_picture_mode, SteamAPI_ISteamUtils_IsSteamInBigPictureMode)
#endif
FAKE_SAME_TYPE(show_floating_gamepad_text_input, SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput)
