#pragma once
// The Steam API library's flat entry points the game calls, declared here in our own terms: opaque
// interface pointers, the pipe, the message a manual dispatch hands out and a table of function
// pointers, one per entry point, filled from the library opened at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::steam::flat {

struct RawScreenshots;
struct RawUtils;

using Pipe = std::int32_t;

// The size of the buffer initialisation writes its reason into.
inline constexpr std::size_t kErrorTextSize = 1024;

// One pending callback: the user, the callback's number and its parameter block.
struct CallbackMessage {
    std::int32_t user = 0;
    std::int32_t callback_id = 0;
    std::uint8_t* param = nullptr;
    std::int32_t param_size = 0;
};

struct SteamFlatApi {
    // 0 when Steam is initialised; otherwise the reason, NUL-terminated, in `error_text`
    // (kErrorTextSize bytes).
    std::int32_t (*init_flat)(char* error_text);
    void (*manual_dispatch_init)();
    void (*manual_dispatch_run_frame)(Pipe pipe);
    // True with the next pending callback in `message`, which stays valid until it is freed.
    bool (*manual_dispatch_get_next_callback)(Pipe pipe, CallbackMessage* message);
    void (*manual_dispatch_free_last_callback)(Pipe pipe);
    Pipe (*get_hsteam_pipe)();
    RawScreenshots* (*steam_screenshots)();
    void (*hook_screenshots)(RawScreenshots* screenshots, bool hook);
    // The screenshot's handle; no thumbnail when `thumbnail` is null.
    std::uint32_t (*add_screenshot_to_library)(RawScreenshots* screenshots, const char* file, const char* thumbnail,
                                               std::int32_t width, std::int32_t height);
    RawUtils* (*steam_utils)();
    bool (*is_steam_running_on_steam_deck)(RawUtils* utils);
    bool (*is_steam_in_big_picture_mode)(RawUtils* utils);
    bool (*show_floating_gamepad_text_input)(RawUtils* utils, std::int32_t mode, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height);
};

inline constexpr std::size_t kEntryPointCount = 13;
static_assert(sizeof(SteamFlatApi) == kEntryPointCount * sizeof(void*));

// The exported names, in table order.
inline constexpr std::array<std::string_view, kEntryPointCount> kEntryPointNames = {
    "SteamAPI_InitFlat",
    "SteamAPI_ManualDispatch_Init",
    "SteamAPI_ManualDispatch_RunFrame",
    "SteamAPI_ManualDispatch_GetNextCallback",
    "SteamAPI_ManualDispatch_FreeLastCallback",
    "SteamAPI_GetHSteamPipe",
    "SteamAPI_SteamScreenshots_v003",
    "SteamAPI_ISteamScreenshots_HookScreenshots",
    "SteamAPI_ISteamScreenshots_AddScreenshotToLibrary",
    "SteamAPI_SteamUtils_v010",
    "SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck",
    "SteamAPI_ISteamUtils_IsSteamInBigPictureMode",
    "SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput",
};

}  // namespace velmora::steam::flat
