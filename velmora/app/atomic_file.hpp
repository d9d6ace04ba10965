#pragma once
// Replaces a whole file through a new file under a temporary name beside it, renamed into place, so
// a reader never sees a truncated file and an interrupted write leaves the old one.
//
// The temporary ("<path>.part-<pid>-<n>", keeping at most the first 200 bytes of the file's name so
// that a name near the system's limit can still be replaced) is created exclusively: nothing
// already in the folder is opened, so a link prepared under that name, symbolic or hard, is never
// written through. The rename replaces the name `path`, never the contents of a file that a hard
// link there shares with a name elsewhere. On failure, an exception from the fill included, the
// temporary is removed and `path` is as it was.
//
// Its kind, "part", is its own: the saves' and the migration's temporaries ("tmp") are made only
// under their folder's lock, and one who holds it removes what a stopped save left under that
// pattern. These replacements take no such lock, so a save of the same base name beside them
// must never take their live temporary for a leftover.

#include <string>
#include <string_view>
#include <type_traits>

#include "anvil/util/result.hpp"

namespace velmora::app {

// The kind in the temporaries' names (`anvil::util::own_name`).
inline constexpr std::string_view kReplacementKind = "part";

// Why a replacement failed: the system's error number, and a text naming the step and the path.
struct ReplaceFileError {
    int os_error = 0;
    std::string message;
};

// Writes the new file's contents to `fd`; returns 0 or the system's error number.
using FileFill = int (*)(void* context, int fd);

// Makes the new file with permission bits `mode` (less the umask), has `fill` write it, flushes it
// to the device and renames it over `path`.
anvil::Result<void, ReplaceFileError> replace_file(const std::string& path, unsigned mode, FileFill fill,
                                                   void* context);

// The same for the entry `name` of the open folder `folder`, by descriptor: the temporary and the
// rename stay in that folder whatever its path leads to meanwhile. `shown_path` names the entry
// in messages.
anvil::Result<void, ReplaceFileError> replace_file_at(int folder, const std::string& name,
                                                      std::string_view shown_path, unsigned mode, FileFill fill,
                                                      void* context);

// The same with any callable `int(int fd)`.
template <class Fill>
anvil::Result<void, ReplaceFileError> replace_file(const std::string& path, unsigned mode, Fill&& fill) {
    using F = std::remove_reference_t<Fill>;
    return replace_file(
        path, mode, [](void* f, int fd) { return (*static_cast<F*>(f))(fd); }, static_cast<void*>(&fill));
}
template <class Fill>
anvil::Result<void, ReplaceFileError> replace_file_at(int folder, const std::string& name,
                                                      std::string_view shown_path, unsigned mode, Fill&& fill) {
    using F = std::remove_reference_t<Fill>;
    return replace_file_at(
        folder, name, shown_path, mode, [](void* f, int fd) { return (*static_cast<F*>(f))(fd); },
        static_cast<void*>(&fill));
}

// `bytes` as the whole new file at `path` (mode 0644). On failure the error names the path and the
// system's reason.
anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace velmora::app
