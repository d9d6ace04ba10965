#pragma once
// LOCAL_DIR: the user's local data folder of the game, where it keeps `settings.json`, saves, the
// error log, crash reports and test dumps. On Linux it is "$XDG_DATA_HOME/Velmora", by default
// "~/.local/share/Velmora". Computed once per process, on first use, and never changed.

#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"

namespace velmora::app {

// What the folder is computed from; none for an environment variable that is not set.
struct LocalDirEnvironment {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;         // $HOME
    std::optional<std::string> passwd_home;  // the home folder of the process's user
};

enum class LocalDirError : uint8_t { NoHome, NotUtf8 };
// "no config/home dir found", "non-utf8 local dir".
std::string_view local_dir_error_text(LocalDirError e);

// The data folder: $XDG_DATA_HOME when it is an absolute path, else the home folder ($HOME, else
// the user's entry in the password database) joined with ".local/share"; then "Velmora".
anvil::Result<std::string, LocalDirError> compute_local_dir(const LocalDirEnvironment& env);

// The environment of this process.
LocalDirEnvironment process_local_dir_environment();

// LOCAL_DIR. The first call computes it; a process without a home folder, or whose folder is not
// UTF-8, stops with the error's text.
const std::string& local_dir();

// Computes LOCAL_DIR if needed and creates it with its missing parents; a failure is ignored here
// and shows at the first write into the folder.
void local_dir_ensure();

}  // namespace velmora::app
