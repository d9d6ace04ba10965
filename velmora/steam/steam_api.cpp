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
};

}  // namespace

std::shared_ptr<SteamApi> platform_steam_api() { return std::make_shared<AbsentSteam>(); }

}  // namespace velmora::steam
