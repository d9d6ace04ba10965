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
//   - its longest existing part, with links resolved, lies at or below the root with links
//     resolved (the part that does not exist yet is appended as written). Something that exists
//     but cannot be resolved (a dangling or looping link, a folder that cannot be searched) makes
//     the path outside.
// Inside, file operations use the normal form, so what was tested is what is touched.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// The lexical normal form of an absolute path: "/" and the components joined by '/', no trailing
// separator. Nothing for a relative path or one holding a NUL.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// The path's normal form when it is inside `root` (itself an absolute path), else nothing.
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
std::optional<std::string> local_dir_path(std::string_view path);
bool is_inside_local_dir(std::string_view path);
std::optional<std::string> local_dir_entry_path(std::string_view path);

// Installs `is_inside_local_dir` as the crash reports' check of a save file's path; start-up calls
// it once, before the first report can carry a save.
void install_local_dir_path_check();

}  // namespace velmora::host
