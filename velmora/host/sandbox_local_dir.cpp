// The sandbox against LOCAL_DIR, apart from the test itself so that the test needs no app state.
#include "velmora/app/crash_report.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/host/sandbox.hpp"

namespace velmora::host {

std::optional<std::string> local_dir_path(std::string_view path) { return sandbox_path(app::local_dir(), path); }

bool is_inside_local_dir(std::string_view path) { return local_dir_path(path).has_value(); }

std::optional<std::string> local_dir_entry_path(std::string_view path) {
    return sandbox_entry_path(app::local_dir(), path);
}

void install_local_dir_path_check() { app::set_local_dir_path_check(&is_inside_local_dir); }

}  // namespace velmora::host
