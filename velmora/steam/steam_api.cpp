/*
 * Chooses at run time between two SteamApi implementations. FlatSteam forwards each call through a
 * table of function pointers resolved from the Steam API library. AbsentSteam's init_flat always
 * refuses, so init_steam yields no session. platform_steam_api falls back to AbsentSteam, after an
 * INFO line, when the library cannot be opened or lacks an entry point. FlatSteam reads the
 * dispatch pipe once in manual_dispatch_init, which must run before any frame or callback call,
 * and asks for the screenshot and utils interfaces on every use.
 */
#include "velmora/steam/steam_api.hpp"

#include <cstring>

#include <fmt/format.h>

#include "velmora/app/logging.hpp"
#include "velmora/steam/steam_flat_api.hpp"

namespace velmora::steam {

namespace {

class AbsentSteam final : public SteamApi {
public:
    // Always refusing makes init_steam log this text and return null.
    std::optional<std::string> init_flat() override { return std::string("Steam is not running"); }
    void manual_dispatch_init() override {}
    void run_frame() override {}
    std::optional<SteamCallback> next_callback() override { return std::nullopt; }
    void free_last_callback() override {}
    void hook_screenshots(bool) override {}
    void add_screenshot_to_library(std::string_view, std::uint32_t, std::uint32_t) override {}
    bool is_steam_running_on_steam_deck() override { return false; }
    bool is_steam_in_big_picture_mode() override { return false; }
    bool show_floating_gamepad_text_input(FloatingGamepadTextInputMode, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t) override {
        return false;
    }
};

// The flat calls of the Steam API library. The pipe is asked for once dispatch is manual; the
// interfaces are asked for on each use, as Steam hands them out.
class FlatSteam final : public SteamApi {
public:
    explicit FlatSteam(const flat::SteamFlatApi& calls) : calls_(calls) {}

    std::optional<std::string> init_flat() override {
        char reason[flat::kErrorTextSize] = {};
        const std::int32_t result = calls_.init_flat(reason);
        if (result == 0) return std::nullopt;
        // The last byte is forced to NUL, so a reason that fills the buffer still ends inside it.
        // An empty reason is replaced by a message carrying the result code.
        reason[sizeof reason - 1] = '\0';
        if (reason[0] == '\0') return fmt::format("the Steam API refused to start (result {})", result);
        return std::string(reason);
    }
    void manual_dispatch_init() override {
        calls_.manual_dispatch_init();
        // The pipe is read only after manual dispatch starts; until then pipe_ is 0.
        pipe_ = calls_.get_hsteam_pipe();
    }
    void run_frame() override { calls_.manual_dispatch_run_frame(pipe_); }
    std::optional<SteamCallback> next_callback() override {
        flat::CallbackMessage message;
        if (!calls_.manual_dispatch_get_next_callback(pipe_, &message)) return std::nullopt;
        return SteamCallback{message.callback_id};
    }
    void free_last_callback() override { calls_.manual_dispatch_free_last_callback(pipe_); }
    void hook_screenshots(bool hook) override {
        if (flat::RawScreenshots* screenshots = calls_.steam_screenshots())
            calls_.hook_screenshots(screenshots, hook);
    }
    void add_screenshot_to_library(std::string_view path, std::uint32_t width, std::uint32_t height) override {
        flat::RawScreenshots* screenshots = calls_.steam_screenshots();
        if (!screenshots) return;
        // Copied into a std::string because a string_view need not end in NUL.
        const std::string file(path);
        calls_.add_screenshot_to_library(screenshots, file.c_str(), nullptr, static_cast<std::int32_t>(width),
                                         static_cast<std::int32_t>(height));
    }
    bool is_steam_running_on_steam_deck() override {
        flat::RawUtils* utils = calls_.steam_utils();
        // A null utils interface answers false without a call through it; the two methods below do
        // the same.
        return utils && calls_.is_steam_running_on_steam_deck(utils);
    }
    bool is_steam_in_big_picture_mode() override {
        flat::RawUtils* utils = calls_.steam_utils();
        return utils && calls_.is_steam_in_big_picture_mode(utils);
    }
    bool show_floating_gamepad_text_input(FloatingGamepadTextInputMode mode, std::int32_t x, std::int32_t y,
                                          std::int32_t width, std::int32_t height) override {
        flat::RawUtils* utils = calls_.steam_utils();
        return utils &&
               calls_.show_floating_gamepad_text_input(utils, static_cast<std::int32_t>(mode), x, y, width, height);
    }

private:
    flat::SteamFlatApi calls_;
    flat::Pipe pipe_ = 0;
};

}  // namespace

std::shared_ptr<SteamApi> platform_steam_api(const anvil::util::LibraryPlaces& places) {
    spdlog::logger& log = app::log_target("velmora::steam");
    constexpr std::string_view kFallback = "Steam is not running";
    auto opened = anvil::util::open_libraries(places, {{"libsteam_api.so"}});
    if (!opened) {
        log.info("Steam API library not loaded ({}): {}", opened.error(), kFallback);
        return std::make_shared<AbsentSteam>();
    }
    // Names are resolved in kEntryPointNames order, and a single missing name fails the whole
    // lookup.
    const std::vector<std::string_view> names(flat::kEntryPointNames.begin(), flat::kEntryPointNames.end());
    auto addresses = anvil::util::resolve_symbols(opened->handles.front(), names);
    if (!addresses) {
        log.info("Steam API library not loaded ({} lacks {}): {}", opened->paths.front(), addresses.error(),
                 kFallback);
        // The library is closed only on this path. On success its handles stay open, because the
        // table points into it.
        anvil::util::close_libraries(*opened);
        return std::make_shared<AbsentSteam>();
    }
    // The table's slots are its entry points in name order, pointer-sized each.
    flat::SteamFlatApi calls{};
    std::memcpy(&calls, addresses->data(), sizeof calls);
    log.info("Steam API library loaded from {}", opened->paths.front());
    return std::make_shared<FlatSteam>(calls);
}

std::shared_ptr<SteamApi> platform_steam_api() {
    return platform_steam_api(anvil::util::LibraryPlaces::from_environment(kSteamFolderVariable));
}

}  // namespace velmora::steam
