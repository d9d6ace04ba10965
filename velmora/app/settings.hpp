#pragma once
// The window settings read from `settings.json` in LOCAL_DIR before any window exists. A file
// that is missing, unreadable, not JSON or incomplete gives the defaults, silently; nothing here
// writes the file.

#include <cstdint>
#include <string_view>

namespace velmora::app {

// How the first window is created.
struct WindowPlacement {
    enum class Mode : uint8_t {
        WindowedPixels = 0,  // width and height in physical pixels, centred
        WindowedUnits = 1,   // width and height in window units, centred
        Fullscreen = 2,      // width and height unused
    };
    Mode mode = Mode::Fullscreen;
    uint32_t width = 0;
    uint32_t height = 0;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

struct StartupSettings {
    bool vsync = true;
    bool snap_frame_rate = true;
    WindowPlacement placement;

    friend bool operator==(const StartupSettings&, const StartupSettings&) = default;
};

// The settings in the text of a `settings.json`.
StartupSettings parse_startup_settings(std::string_view text);

// Ensures LOCAL_DIR and reads "settings.json" from it.
StartupSettings read_startup_settings();

}  // namespace velmora::app
