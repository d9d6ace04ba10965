#pragma once
// The one test of whether a path a script (or a save record) names lies inside the game's local
// data folder, LOCAL_DIR, the only place scripts may write, delete or rename.
//
// A path is inside a root when
//   - it holds no NUL byte and is absolute ('\' counts as '/'; a relative path is outside, never
//     resolved against the working folder);
//   - its lexical normal form ('\' read as '/', empty and "." components dropped, ".." taking away
//     the component before it) is the root's normal form or lies below it at a component
//     boundary ("/data/VelmoraX" is not below "/data/Velmora"); letter case counts;
//   - every link on its existing part, the last component included, leads to something that
//     exists at or below the root (a relative link read from the folder that holds it, an
//     absolute one against the root's path as given or resolved); a dangling or looping link, or
//     a folder that cannot be searched, makes the path outside. The part that does not exist yet
//     is what an operation will create.
//
// The test walks the path by descriptor from the root (anvil/util/rooted_folder.hpp), and so do the
// operations that follow it: they act on the folder the walk reached, never on the path's text,
// so a folder swapped for a link after the test cannot lead them out.

#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/rooted_folder.hpp"

namespace velmora::host {

// The lexical normal form of an absolute path: "/" and the components joined by '/', no trailing
// separator. Nothing for a relative path or one holding a NUL.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// A path the test let through: the root, opened now, and where the path lies below it.
struct SandboxedPath {
    anvil::util::RootedFolder root;
    std::string normal;    // the path's normal form
    std::string relative;  // its components below the root, joined by '/'; empty for the root
    // Where the test's walk ended (a link in the last place kept as the entry), until used.
    std::optional<anvil::util::FolderEntry> walked;

    bool is_root() const { return relative.empty(); }
    // The entry an operation acts on, held by descriptor: the test's own walk when it serves
    // (once), else a new walk from the root.
    anvil::Result<anvil::util::FolderEntry, anvil::util::WalkError> reach(anvil::util::LastLink last);
};

// The path when it is inside `root` (itself an absolute path), else nothing.
std::optional<SandboxedPath> sandbox_open(std::string_view root, std::string_view path);

// The path's normal form when it is inside `root`, else nothing.
std::optional<std::string> sandbox_path(std::string_view root, std::string_view path);

inline bool is_inside_root(std::string_view root, std::string_view path) {
    return sandbox_path(root, path).has_value();
}

// The path's normal form when it is inside `root` and names something within it, not the root
// itself. Operations on one file (write, replace, copy onto, rename, delete) act on a name and
// make temporaries beside it, and the root's own name and its neighbours lie in the folder above
// it: so deleting or writing "the root" would unlink or replace it (a link among them), and its
// temporaries would be outside.
std::optional<std::string> sandbox_entry_path(std::string_view root, std::string_view path);

// The same tests against LOCAL_DIR.
std::optional<SandboxedPath> local_dir_open(std::string_view path);
// `local_dir_open`, but only for a path within LOCAL_DIR, not LOCAL_DIR itself.
std::optional<SandboxedPath> local_dir_entry_open(std::string_view path);
std::optional<std::string> local_dir_path(std::string_view path);
bool is_inside_local_dir(std::string_view path);
std::optional<std::string> local_dir_entry_path(std::string_view path);

// Installs `is_inside_local_dir` as the crash reports' check of a save file's path; start-up calls
// it once, before the first report can carry a save.
void install_local_dir_path_check();

}  // namespace velmora::host
