#pragma once
// Steam at start-up and while the game runs. Start-up tries to initialise the client on a worker
// thread; without Steam the game runs without it. While a client exists, every world frame runs
// Steam's callback dispatch and serves the events it posted: a dismissed on-screen keyboard clears
// `textbox_open`; a screenshot request saves the world picture as a PNG file under
// LOCAL_DIR/screenshots and adds it to the player's Steam screenshot library.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/steam/steam_api.hpp"

namespace velmora::world {
class World;
}

namespace velmora::steam {

enum class SteamEvent : std::uint8_t { TextboxDismissed = 0, ScreenshotRequested = 1 };

// An unbounded queue of events: handlers post without ever waiting; the main thread takes them.
class SteamEventQueue {
public:
    void post(SteamEvent event);
    std::optional<SteamEvent> try_take();

private:
    std::mutex mutex_;
    std::deque<SteamEvent> events_;
};

struct SteamSession {
    std::shared_ptr<SteamApi> api;
    std::shared_ptr<SteamEventQueue> events;
    bool textbox_open = false;  // set by the on-screen keyboard builtins
};

// The store's id of the game (a build setting).
std::uint32_t steam_app_id();

// Sets `SteamAppId` and `SteamGameId` to the app id; start-up calls it on the main thread before
// any worker starts, since the process environment is not safe to change while others read it.
void set_steam_app_environment();

// Initialises the API through `api`, switches it to manual dispatch and hooks screenshots; none
// (with an ERROR "Failed to initialize Steam: {}") when the API refuses.
std::shared_ptr<SteamSession> init_steam(std::shared_ptr<SteamApi> api);
// The same through the layer of this build.
std::shared_ptr<SteamSession> init_steam();

// "Velmora_" + the room's name without a leading "rm_" + "-" + the local time
// ("%Y-%m-%dT%H-%M-%S" and milliseconds after a point) + ".png".
std::string screenshot_file_name(std::string_view room_name, std::chrono::system_clock::time_point now);

// The picture a screenshot saves: RGBA, 8 bits a channel, top row first.
struct ScreenshotImage {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> rgba;
};
// Reads the picture; none when it cannot be read.
class ScreenshotSource {
public:
    virtual ~ScreenshotSource() = default;
    virtual std::optional<ScreenshotImage> read() = 0;
};

// One world frame's share: the dispatch, then every queued event. A screenshot that cannot be
// read or written is dropped silently. Screenshots go to `local_dir`/"screenshots".
void steam_screenshot(SteamSession& client, std::string_view room_name, ScreenshotSource& source,
                      const std::filesystem::path& local_dir);

// Runs the dispatch once: every pending callback goes to its handler (738 posts TextboxDismissed,
// 2302 posts ScreenshotRequested; others are ignored) and is freed.
void dispatch_callbacks(SteamSession& client);

// The PNG file of an RGBA picture, top row first; false when it cannot be encoded or written.
bool write_png_file(const std::filesystem::path& path, const ScreenshotImage& image);

// The world frame's Steam step (`context` is the `SteamSession`): the picture is the World's
// `Staging` surface (the window's back buffer is undefined after a swap), the room its current one.
void serve_world_steam(void* session, world::World& world);

}  // namespace velmora::steam
