#include "velmora/steam/steam_api.hpp"

namespace velmora::steam {

namespace {

class AbsentSteam final : public SteamApi {
public:
    std::optional<std::string> init_flat() override {
        return std::string("Steam is not running (no Steam client on this platform)");
    }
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

}  // namespace

std::shared_ptr<SteamApi> platform_steam_api() { return std::make_shared<AbsentSteam>(); }

}  // namespace velmora::steam
