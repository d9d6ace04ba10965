#pragma once
// The window settings read from `settings.json` in LOCAL_DIR before any window exists. A file
// that is missing, not UTF-8, not JSON or incomplete gives the defaults, silently; one that is
// there but cannot be read (a folder, a FIFO, no access) gives them with a WARN naming the file
// and the cause. Nothing here writes the file.

#include <string_view>

#include "kiln/interfaces/window.hpp"

namespace velmora::app {

struct StartupSettings {
    bool vsync = true;
    bool snap_frame_rate = true;
    // Full screen, or a centred window of a size in physical pixels (never in window units here).
    kiln::kle::WindowMode placement = kiln::kle::WindowMode::fullscreen();

    friend bool operator==(const StartupSettings&, const StartupSettings&) = default;
};

// The settings in the text of a `settings.json`.
StartupSettings parse_startup_settings(std::string_view text);

// Ensures LOCAL_DIR and reads "settings.json" from it, never waiting on what is not a regular
// file.
StartupSettings read_startup_settings();

}  // namespace velmora::app
