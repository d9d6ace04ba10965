/*
 * Works out the game's local data folder from the environment and caches it for the life of the
 * process. `compute_local_dir` is a pure function of a `LocalDirEnvironment`,
 * `process_local_dir_environment` fills one from the real process, and `local_dir` runs the two
 * once, stopping the process on error. `local_dir_ensure` creates the folder.
 */
#include "velmora/app/local_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/fatal.hpp"
#include "velmora/app/os_info.hpp"

namespace velmora::app {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable is none, while a variable set to "" is an empty string; callers treat both
    // as absent.
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_home() {
    auto entry = process_user_entry();
    // A missing entry and an empty home field are both none.
    if (!entry || entry->home.empty()) return std::nullopt;
    return entry->home;
}

}  // namespace

std::string_view local_dir_error_text(LocalDirError e) {
    return e == LocalDirError::NoHome ? "no config/home dir found" : "non-utf8 local dir";
}

anvil::Result<std::string, LocalDirError> compute_local_dir(const LocalDirEnvironment& e) {
    std::string base;
    // A relative $XDG_DATA_HOME is invalid and ignored, as the base-directory convention says.
    if (e.xdg_data_home && !e.xdg_data_home->empty() && e.xdg_data_home->front() == '/') {
        base = *e.xdg_data_home;
    } else {
        // $HOME is used when it is set and non-empty, else the password-database home. For
        // example, HOME=/home/u with no usable $XDG_DATA_HOME gives
        // "/home/u/.local/share/Velmora".
        const std::optional<std::string>& home = e.home && !e.home->empty() ? e.home : e.passwd_home;
        if (!home || home->empty()) return anvil::unexpected(LocalDirError::NoHome);
        base = *home;
        if (base.back() != '/') base += '/';
        base += ".local/share";
    }
    // Adds a separator only when one is missing: XDG_DATA_HOME="/data" and "/data/" both give
    // "/data/Velmora".
    if (base.back() != '/') base += '/';
    base += "Velmora";
    if (anvil::stdlib::utf8::validate(base)) return anvil::unexpected(LocalDirError::NotUtf8);
    return base;
}

LocalDirEnvironment process_local_dir_environment() {
    return {env("XDG_DATA_HOME"), env("HOME"), passwd_home()};
}

const std::string& local_dir() {
    // A function-local static is initialised once, even with concurrent first calls; a failure
    // stops the process through anvil::fatal, so no caller ever sees an error.
    static const std::string dir = [] {
        auto r = compute_local_dir(process_local_dir_environment());
        if (!r) anvil::fatal(local_dir_error_text(r.error()));
        return std::move(r).value();
    }();
    return dir;
}

void local_dir_ensure() {
    std::error_code ec;
    // The error code is dropped on purpose; nothing is reported here.
    std::filesystem::create_directories(local_dir(), ec);
}

}  // namespace velmora::app
