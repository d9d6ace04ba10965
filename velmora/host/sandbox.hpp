#pragma once
// Where a path a script (or a save record) names lies below the game's local data folder,
// LOCAL_DIR, the only place scripts may write, delete or rename.
//
// A path is inside a root when
//   - it holds no NUL byte and is absolute ('\' counts as '/'; a relative path is outside, never
//     resolved against the working folder);
//   - its lexical normal form ('\' read as '/', empty and "." components dropped, ".." taking away
//     the component before it) is the root's normal form or lies below it at a component
//     boundary ("/data/VelmoraX" is not below "/data/Velmora"); letter case counts;
//   - no link on its existing part, the last component included, leads out of the root (see
//     anvil/util/rooted_folder.hpp for how a link is walked). The part that does not exist yet is
//     what an operation will create.
// Only a path that leads out is outside. Any other failure on the way (a folder that may not be
// searched, links that loop, a name too long, a root that is not a folder) is the system's error,
// which the builtins report as an I/O failure.
//
// Nothing here answers a yes for its caller to act on the path's text afterwards: `sandbox_open`
// gives the root opened and where the path lies below it, and the caller then walks there once,
// by descriptor (`SandboxedPath::reach` or `create_folders`), and acts on what that walk
// reached for as long as it works. A folder swapped for a link meanwhile cannot lead it out.

#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"

namespace velmora::host {

// The lexical normal form of an absolute path: "/" and the components joined by '/', no trailing
// separator. Nothing for a relative path or one holding a NUL.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// A root as scripts name it and as the system resolves it. Script paths are compared with the
// named form (scripts build them from that text); the folder is opened by the resolved one, and
// links below may name it in either form.
struct SandboxRoot {
    std::string named;     // the normal form of the text scripts know
    std::string resolved;  // the folder the text leads to, links resolved once

    // `text` resolved now (when it exists; else both forms are its normal form).
    static SandboxRoot of(std::string_view text);
};

// A path below the root: the root, opened now, and where the path lies below it. Walked from the
// root's descriptor by one of the calls below, once for each operation.
struct SandboxedPath {
    anvil::util::RootedFolder root;
    std::string normal;    // the path's normal form, as the script named it (for messages)
    std::string relative;  // its components below the root, joined by '/'; empty for the root

    anvil::Result<anvil::util::FolderEntry, anvil::util::WalkError> reach(anvil::util::LastLink last) const {
        return root.reach(relative, last);
    }
    anvil::Result<anvil::util::FolderEntry, anvil::util::WalkError> create_folders() const {
        return root.create_folders(relative);
    }
};

// Which paths an operation takes.
enum class SandboxScope : uint8_t {
    // The root and anything below it.
    RootAndBelow,
    // Only what lies within the root, not the root itself. Operations on one file (write,
    // replace, copy onto, rename, delete) act on a name and make temporaries beside it, and the
    // root's own name and its neighbours lie in the folder above it: so deleting or writing "the
    // root" would unlink or replace it, and its temporaries would be outside.
    Within,
};

// The root opened, and `path` below it; outside when the path's text does not lie below the root
// (or names the root where `scope` refuses it). A root that does not exist is the system's ENOENT.
anvil::Result<SandboxedPath, anvil::util::WalkError> sandbox_open(const SandboxRoot& root, std::string_view path,
                                                                  SandboxScope scope = SandboxScope::RootAndBelow);

// The same against LOCAL_DIR, resolved once for the whole run. LOCAL_DIR is made again first when
// it was removed while the game runs, as start-up makes it.
const SandboxRoot& local_dir_root();
anvil::Result<SandboxedPath, anvil::util::WalkError> local_dir_open(std::string_view path,
                                                                    SandboxScope scope = SandboxScope::RootAndBelow);

// The regular file at `path` inside LOCAL_DIR, links inside followed, open for reading: what the
// crash reports attach. Installed as their opener by `install_local_dir_file_opener`; start-up
// calls it once, before the first report can carry a save.
anvil::Result<anvil::util::UniqueFd, anvil::util::WalkError> open_local_dir_file(std::string_view path);
void install_local_dir_file_opener();

}  // namespace velmora::host
