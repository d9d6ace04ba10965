// The sandbox against LOCAL_DIR, apart from the test itself so that the test needs no app state.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "velmora/app/crash_report.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/host/sandbox.hpp"

namespace velmora::host {

using anvil::util::WalkError;

const SandboxRoot& local_dir_root() {
    // Resolved as start-up made it: the folder the text leads to, whatever links in the text
    // lead elsewhere later.
    static const SandboxRoot root = [] {
        app::local_dir_ensure();
        return SandboxRoot::of(app::local_dir());
    }();
    return root;
}

anvil::Result<SandboxedPath, WalkError> local_dir_open(std::string_view path, SandboxScope scope) {
    const SandboxRoot& root = local_dir_root();
    auto opened = sandbox_open(root, path, scope);
    if (!opened && !opened.error().is_outside() && opened.error().os_error == ENOENT) {
        // Removed while the game runs: made again, as start-up makes it.
        std::error_code ec;
        std::filesystem::create_directories(root.resolved, ec);
        opened = sandbox_open(root, path, scope);
    }
    return opened;
}

anvil::Result<anvil::util::UniqueFd, WalkError> open_local_dir_file(std::string_view path) {
    auto inside = local_dir_open(path, SandboxScope::Within);
    if (!inside) return anvil::unexpected(inside.error());
    auto entry = inside->reach(anvil::util::LastLink::Follow);
    if (!entry) return anvil::unexpected(entry.error());
    if (entry->is_folder()) return anvil::unexpected(WalkError::system(EISDIR));
    auto file = anvil::util::open_regular_at(entry->folder.get(), entry->name.c_str());
    if (!file) return anvil::unexpected(WalkError::system(file.error()));
    return std::move(*file);
}

void install_local_dir_file_opener() { app::set_local_dir_file_opener(&open_local_dir_file); }

}  // namespace velmora::host
