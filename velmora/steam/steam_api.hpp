#pragma once
// Our own layer over the Steamworks flat calls the game makes, with callbacks dispatched by hand.
// The program reaches Steam through the Steam API library opened at run time where it is installed
// (steam_flat_api.hpp); where it is not, the layer reports that Steam is not running and the game
// runs without it. Tests put fakes in its place that deliver callbacks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/shared_library.hpp"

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

// Names the one folder to look in for the Steam API library, instead of the program's folder and
// the loader's path.
inline constexpr const char* kSteamFolderVariable = "VELMORA_STEAM_DIR";

// The Steam API library's flat interface when it is found at `places` with every entry point the
// game calls; otherwise a layer on which Steam is not running, after one INFO line on the
// `velmora::steam` target naming what was looked for, or the entry point the library lacks.
std::shared_ptr<SteamApi> platform_steam_api(const anvil::util::LibraryPlaces& places);
// At the usual places, or in the folder VELMORA_STEAM_DIR names.
std::shared_ptr<SteamApi> platform_steam_api();

}  // namespace velmora::steam
