/*
 * Replaces a file by writing a uniquely named temporary beside it through a caller's fill
 * callback, flushing it and renaming it over the target within one open folder. replace_file opens
 * the target's folder and hands it to replace_file_at, which does the work; write_file_atomically
 * is the byte-string case. TemporaryFile holds the temporary's name so that every early return or
 * exception removes it, and only a successful rename keeps it. Errors carry the system's error
 * number and a message naming the step and the path.
 */
#include "velmora/app/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "anvil/util/file_bytes.hpp"
#include "anvil/util/own_file.hpp"
#include "anvil/util/rooted_folder.hpp"

namespace velmora::app {

namespace {

// failure("cannot replace", "saves/a", ENOENT) gives "cannot replace `saves/a`: " followed by
// strerror's text for ENOENT.
ReplaceFileError failure(std::string_view what, const std::string& path, int err) {
    return {err, std::string(what) + " `" + path + "`: " + std::strerror(err)};
}

// Removes the temporary unless it was renamed into place, whatever ends the replacement.
struct TemporaryFile {
    int folder;
    std::string name;
    bool placed = false;
    // An empty name means there is nothing to remove.
    ~TemporaryFile() {
        if (!placed && !name.empty()) ::unlinkat(folder, name.c_str(), 0);
    }
};

}  // namespace

anvil::Result<void, ReplaceFileError> replace_file_at(int folder, const std::string& name,
                                                      std::string_view shown_path, unsigned mode, FileFill fill,
                                                      void* context) {
    const size_t slash = shown_path.rfind('/');
    // Keeps the trailing slash so the temporary's name can be appended: "saves/slot1" gives
    // "saves/", and a bare name gives an empty string.
    const std::string shown_folder(slash == std::string_view::npos ? std::string_view() : shown_path.substr(0, slash + 1));
    auto created = anvil::util::create_own_file(folder, name, kReplacementKind, mode);
    if (!created)
        return anvil::unexpected(failure("cannot create", shown_folder + created.error().name, created.error().os_error));
    TemporaryFile temp{folder, std::move(created->name)};
    const std::string shown_temp = shown_folder + temp.name;
    anvil::util::UniqueFd file = std::move(created->fd);
    int err = fill(context, file.get());
    // The data must reach the device before the rename, or a crash could leave the new name with
    // missing contents; an error from fill takes precedence.
    if (err == 0 && ::fsync(file.get()) != 0) err = errno;
    // release() hands the descriptor to close so UniqueFd does not close it again; an EINTR from
    // close is not counted as a failure, and any earlier error is kept.
    if (::close(file.release()) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) return anvil::unexpected(failure("cannot write", shown_temp, err));
    // Both names are relative to the same folder descriptor, so the rename cannot leave that
    // folder.
    if (::renameat(folder, temp.name.c_str(), folder, name.c_str()) != 0)
        return anvil::unexpected(failure("cannot replace", std::string(shown_path), errno));
    temp.placed = true;
    return {};
}

anvil::Result<void, ReplaceFileError> replace_file(const std::string& path, unsigned mode, FileFill fill,
                                                   void* context) {
    const size_t slash = path.rfind('/');
    // "a/b/c" gives folder "a/b" and name "c", "/c" gives "/", and a bare "c" gives ".".
    const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return anvil::unexpected(failure("cannot create", path + "." + std::string(kReplacementKind), errno));
    // Closes the folder descriptor once replace_file_at returns.
    const anvil::util::UniqueFd held(folder);
    return replace_file_at(folder, name, path, mode, fill, context);
}

anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    auto replaced = replace_file(path, 0644, [bytes](int fd) { return anvil::util::write_all(fd, bytes); });
    if (!replaced) return anvil::unexpected(std::move(replaced.error().message));
    return {};
}

}  // namespace velmora::app
