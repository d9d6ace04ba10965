// The sandbox against LOCAL_DIR, apart from the test itself so that the test needs no app state.
#include <filesystem>
#include <system_error>

#include "velmora/app/crash_report.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/host/sandbox.hpp"

namespace velmora::host {

std::optional<SandboxedPath> local_dir_open(std::string_view path) {
    auto opened = sandbox_open(app::local_dir(), path);
    if (opened && !opened->root.is_open()) {
        // Start-up made LOCAL_DIR; made again if it was removed since, as its own path names it.
        std::error_code ec;
        std::filesystem::create_directories(app::local_dir(), ec);
        opened = sandbox_open(app::local_dir(), path);
    }
    return opened;
}

std::optional<SandboxedPath> local_dir_entry_open(std::string_view path) {
    auto opened = local_dir_open(path);
    if (opened && opened->is_root()) return std::nullopt;
    return opened;
}

std::optional<std::string> local_dir_path(std::string_view path) { return sandbox_path(app::local_dir(), path); }

bool is_inside_local_dir(std::string_view path) { return local_dir_path(path).has_value(); }

std::optional<std::string> local_dir_entry_path(std::string_view path) {
    return sandbox_entry_path(app::local_dir(), path);
}

void install_local_dir_path_check() { app::set_local_dir_path_check(&is_inside_local_dir); }

}  // namespace velmora::host
