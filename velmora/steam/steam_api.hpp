#pragma once
// Our own layer over the Steamworks flat calls the game makes, with callbacks dispatched by hand.
// No Steam client library exists on this platform, so the layer the program uses reports that
// Steam is not running and the game runs without it; tests put a fake in its place that delivers
// callbacks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::steam {

// The callbacks the game registers handlers for.
inline constexpr int kGamepadTextInputDismissed = 738;
inline constexpr int kScreenshotRequested = 2302;

// How the floating gamepad text input takes text.
enum class FloatingGamepadTextInputMode : std::int32_t { SingleLine = 0, MultipleLines = 1, Email = 2, Numeric = 3 };

// One pending callback as the manual dispatch hands it out.
struct SteamCallback {
    int callback_id = 0;
};

class SteamApi {
public:
    virtual ~SteamApi() = default;
    // `SteamAPI_InitFlat`: nothing, or the API's error text.
    virtual std::optional<std::string> init_flat() = 0;
    // `SteamAPI_ManualDispatch_Init`.
    virtual void manual_dispatch_init() = 0;
    // `SteamAPI_ManualDispatch_RunFrame` for the client's pipe.
    virtual void run_frame() = 0;
    // `SteamAPI_ManualDispatch_GetNextCallback`: the next pending callback, or none.
    virtual std::optional<SteamCallback> next_callback() = 0;
    // `SteamAPI_ManualDispatch_FreeLastCallback`.
    virtual void free_last_callback() = 0;
    // `SteamAPI_ISteamScreenshots_HookScreenshots`.
    virtual void hook_screenshots(bool hook) = 0;
    // `SteamAPI_ISteamScreenshots_AddScreenshotToLibrary` with no thumbnail.
    virtual void add_screenshot_to_library(std::string_view path, std::uint32_t width, std::uint32_t height) = 0;
    // The utilities (`SteamAPI_SteamUtils_v010`): `SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck`,
    // `SteamAPI_ISteamUtils_IsSteamInBigPictureMode`, and
    // `SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput` (true when Steam showed the keyboard; the
    // field in window pixels).
    virtual bool is_steam_running_on_steam_deck() = 0;
    virtual bool is_steam_in_big_picture_mode() = 0;
    virtual bool show_floating_gamepad_text_input(FloatingGamepadTextInputMode mode, std::int32_t x, std::int32_t y,
                                                  std::int32_t width, std::int32_t height) = 0;
};

// The layer of this build: Steam is never running.
std::shared_ptr<SteamApi> platform_steam_api();

}  // namespace velmora::steam
