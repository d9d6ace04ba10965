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
};

// The layer of this build: Steam is never running.
std::shared_ptr<SteamApi> platform_steam_api();

}  // namespace velmora::steam
