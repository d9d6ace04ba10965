/*
 * Wires the Steam layer into the game. init_steam wraps a SteamApi in a SteamSession with an event
 * queue. On each world frame, serve_world_steam calls steam_screenshot, which runs
 * dispatch_callbacks to turn Steam callbacks into queued SteamEvents and then drains the queue on
 * the calling thread. A screenshot request reads the staging surface through a ScreenshotSource,
 * writes a timestamped PNG and registers it with Steam; a failure at any step drops that
 * screenshot without a log line.
 */
#include "velmora/steam/steam.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/spdlog.hpp"
#include "kiln/kla/png_codec.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"

#ifndef VELMORA_STEAM_APP_ID
// Without an app id from the build, the id is 0.
#define VELMORA_STEAM_APP_ID 0
#endif

namespace velmora::steam {

namespace {

spdlog::logger& steam_log() { return app::log_target("velmora::steam"); }

}  // namespace

void SteamEventQueue::post(SteamEvent event) {
    // One mutex guards the deque, so posting and taking may happen on different threads.
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}

std::optional<SteamEvent> SteamEventQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    const SteamEvent e = events_.front();
    events_.pop_front();
    return e;
}

std::uint32_t steam_app_id() { return VELMORA_STEAM_APP_ID; }

void set_steam_app_environment() {
    const std::string id = std::to_string(steam_app_id());
    // The 1 makes setenv overwrite values already present; failing to set either variable ends the
    // program.
    if (::setenv("SteamAppId", id.c_str(), 1) != 0 || ::setenv("SteamGameId", id.c_str(), 1) != 0)
        anvil::fatal("failed to set the Steam app id in the environment");
}

std::shared_ptr<SteamSession> init_steam(std::shared_ptr<SteamApi> api) {
    // On refusal nothing else is called on the API and the caller gets null.
    if (auto refused = api->init_flat()) {
        steam_log().error("Failed to initialize Steam: {}", *refused);
        return nullptr;
    }
    api->manual_dispatch_init();
    auto client = std::make_shared<SteamSession>();
    client->events = std::make_shared<SteamEventQueue>();
    // Hooking screenshots makes Steam deliver screenshot requests as callbacks for the game to
    // serve, rather than capturing the screen itself.
    api->hook_screenshots(true);
    client->api = std::move(api);
    return client;
}

std::shared_ptr<SteamSession> init_steam() { return init_steam(platform_steam_api()); }

std::string screenshot_file_name(std::string_view room_name, std::chrono::system_clock::time_point now) {
    // Only one leading "rm_" is removed, and an empty room name gives "Velmora_-" followed by the
    // stamp.
    if (room_name.size() >= 3 && room_name.starts_with("rm_")) room_name.remove_prefix(3);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds are the remainder of the epoch count. The correction below keeps a time
    // before the epoch in 0–999, so −5 becomes 995.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
    return fmt::format("Velmora_{}-{}.{:03}.png", room_name, stamp, millis < 0 ? millis + 1000 : millis);
}

void dispatch_callbacks(SteamSession& client) {
    client.api->run_frame();
    // Each callback is freed after it is read, handled or not, before the next one is requested.
    while (auto callback = client.api->next_callback()) {
        if (callback->callback_id == kGamepadTextInputDismissed) client.events->post(SteamEvent::TextboxDismissed);
        else if (callback->callback_id == kScreenshotRequested) client.events->post(SteamEvent::ScreenshotRequested);
        client.api->free_last_callback();
    }
}

bool write_png_file(const std::filesystem::path& path, const ScreenshotImage& image) {
    auto png = kiln::kla::encode_png(image.width, image.height, image.rgba);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return static_cast<bool>(out.flush());
}

void steam_screenshot(SteamSession& client, std::string_view room_name, ScreenshotSource& source,
                      const std::filesystem::path& local_dir) {
    dispatch_callbacks(client);
    while (auto event = client.events->try_take()) {
        // Dismissal only clears the flag; any other event is taken as a screenshot request.
        if (*event == SteamEvent::TextboxDismissed) {
            client.textbox_open = false;
            continue;
        }
        const std::optional<ScreenshotImage> image = source.read();
        if (!image) continue;
        const std::filesystem::path folder = local_dir / "screenshots";
        std::error_code ec;
        // The error_code overload reports a failure instead of throwing; a folder that already
        // exists is not an error.
        std::filesystem::create_directories(folder, ec);
        if (ec) continue;
        const std::filesystem::path path = folder / screenshot_file_name(room_name, std::chrono::system_clock::now());
        if (!write_png_file(path, *image)) continue;
        steam_log().info("Screenshot {}", path.string());
        client.api->add_screenshot_to_library(path.string(), image->width, image->height);
    }
}

namespace {

class StagingSource final : public ScreenshotSource {
public:
    explicit StagingSource(const world::World& world) : world_(world) {}
    std::optional<ScreenshotImage> read() override {
        // Only the first surface is read. The image is kept in pixels_, so the returned span stays
        // valid until the next read or until the source is destroyed.
        if (world_.screen->surfaces.empty()) return std::nullopt;
        auto image = world_.screen->surfaces.front().read_pixels();
        if (!image) return std::nullopt;
        pixels_ = std::move(*image);
        return ScreenshotImage{pixels_.width, pixels_.height, pixels_.pixels};
    }

private:
    const world::World& world_;
    kiln::klr::PixelImage pixels_;
};

}  // namespace

void serve_world_steam(void* session, world::World& world) {
    std::string room_name;
    // The room name stays empty when there is no current room or its asset path cannot be
    // resolved.
    if (world.current_room) {
        if (auto path = world.assets.path_for_id(*world.current_room)) {
            if (auto meta = kiln::kla::MetaPath::make(*path)) room_name = std::string(meta->asset_name());
        }
    }
    StagingSource source(world);
    steam_screenshot(*static_cast<SteamSession*>(session), room_name, source, app::local_dir());
}

}  // namespace velmora::steam
