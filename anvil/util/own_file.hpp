#pragma once
// Files and names of this process's own beside another file: temporaries that are written and
// then renamed into place, and names to set an entry aside under. No other process (a second copy
// of the game, a tool) takes the same name, and nothing already in the folder is ever opened.

#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"

namespace anvil::util {

// "<start of name>.<kind>-<pid>-<n>": at most the first 200 bytes of `name` (not cut inside a
// UTF-8 sequence), so that a name near the system's 255-byte limit still has room for the
// suffix, then a count that no two calls in the process share.
std::string own_name(std::string_view name, std::string_view kind);

// Whether `candidate` is a name that `own_name(name, kind)` gives in some process: the same start
// of `name`, then ".<kind>-", digits, "-" and digits, and nothing more. What a process that
// stopped before renaming or removing its file left behind looks like this.
bool is_own_name(std::string_view candidate, std::string_view name, std::string_view kind);

struct OwnFile {
    UniqueFd fd;  // open for writing
    std::string name;
};
// Why no file could be made: the system's error number, and the last name tried.
struct OwnFileError {
    int os_error = 0;
    std::string name;
};

// A new, empty file in `folder` named by `own_name(name, kind)`, made with O_CREAT | O_EXCL |
// O_NOFOLLOW and permission bits `mode` (less the umask). A name something else already holds
// (perhaps put there on purpose) is passed over for the next one, a few times.
Result<OwnFile, OwnFileError> create_own_file(int folder, std::string_view name, std::string_view kind,
                                              unsigned mode);
// The same for a new symbolic link to `target`, named as `create_own_file` names a file. Its
// descriptor is an O_PATH one of the link itself: enough to tell by `fstat` that a name still
// holds it, never to read or write through it.
Result<OwnFile, OwnFileError> create_own_link(int folder, std::string_view name, std::string_view kind,
                                              const char* target);

}  // namespace anvil::util
