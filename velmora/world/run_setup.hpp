#pragma once
// What start-up settled for the run: the run configuration, the command being run instead of the
// game (none for an ordinary run), the asset archive's reader kept alive while the image decoder
// may read it, and the Steam session. The cli and steam builtins and the world frame read it.

#include <memory>
#include <optional>

#include "velmora/app/cli.hpp"

namespace velmora::steam {
struct SteamSession;
}

namespace velmora::world {

struct RunSetup {
    app::Config config;                          // fixed for the run
    std::optional<app::CliCommand> cli_command;  // none for an ordinary run
    // Keeps the asset archive's reader alive while the image decoder may read it; the world frame
    // lets it go once the decoder has finished.
    struct ZipLoaderHold {
        std::shared_ptr<const void> value;
        bool is_archive = false;
    } zip_loader_hold;
    // The Steam session start-up made (none when Steam is not running), shared with the world
    // frame's Steam step: its layer and the on-screen keyboard's flag.
    std::shared_ptr<steam::SteamSession> steam;
};

}  // namespace velmora::world
