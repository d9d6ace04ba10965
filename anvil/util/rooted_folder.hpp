#pragma once
// A folder opened by descriptor (the root), and file operations below it that nothing in the
// folder can lead out of it.
//
// A path below the root is reached one component at a time from the root's descriptor: each
// folder on the way is opened with O_PATH | O_NOFOLLOW | O_DIRECTORY relative to the one before
// (so a folder that may be searched but not read is passed through), and the caller then acts by
// that last folder's descriptor and the last component's name (openat, mkdirat, unlinkat,
// renameat, fstatat with AT_SYMLINK_NOFOLLOW). The system never follows a link below the root: a
// link met on the way is read here and walked as the system would walk it. A relative link goes
// on from the folder that holds it, and each ".." in its text steps back to the folder the walk
// came from (checked by device and inode, so a folder moved meanwhile is not mistaken for it); an
// absolute link must name the root by a path it was given or as the system resolves it, and goes on
// from the root. A link that leads above the root makes the path outside; one that dangles or
// loops is the system's error, as it would be for the system. So whatever another process swaps
// into the folder between one step and the next, each step looks at what is there at that
// moment, by descriptor, and stays below the root.
//
// The caller holds what a walk reached (`FolderEntry`) for as long as it works on it: nothing
// below the root is reached twice by its path text.
//
// The root itself is trusted as named: links in its own path are followed when it is opened.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"

namespace anvil::util {

// An open file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Why a path could not be reached: it leads out of the root (through a link that points above
// the root), or a step failed with the system's error number (ENOENT for a missing folder on the
// way, ENOTDIR for a file where a folder should be, ELOOP for links that loop, EACCES, ...).
struct WalkError {
    enum class Kind : uint8_t { Outside, System };
    Kind kind = Kind::System;
    int os_error = 0;  // for System

    static WalkError outside() { return {Kind::Outside, 0}; }
    static WalkError system(int error) { return {Kind::System, error}; }
    bool is_outside() const { return kind == Kind::Outside; }
};

// A folder the walk passed through, by name and identity.
struct FolderStep {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

// Where a path leads: the folder that holds its last component, and that component's name. An
// entry without a name is the folder itself (the root, or what a walk to a folder reached).
struct FolderEntry {
    UniqueFd folder;  // O_PATH: a base for the *at calls; reopen "." to list, lock or sync
    std::string name;
    // The folders from the root to `folder`, each reached without a link; a later walk from here
    // steps back through them.
    std::vector<FolderStep> trail;

    bool is_root() const { return name.empty() && trail.empty(); }
    bool is_folder() const { return name.empty(); }
};

// What a link in the last component means.
enum class LastLink : uint8_t {
    // The link itself is the entry, wherever it leads (to remove, rename or replace it).
    Itself,
    // The link itself is the entry, and it must not lead out of the root (a link that dangles or
    // loops inside is kept: it leads nowhere).
    Keep,
    // The entry is what the link leads to.
    Follow,
};

class RootedFolder {
public:
    // Opens the folder at `path`, an absolute path in normal form ("/" and components, no "." or
    // ".." and no trailing separator). `also_named`, when given, is another spelling of it in the
    // same form (through links) that absolute links below may use. The error is the system's
    // error number.
    static Result<RootedFolder, int> open(std::string_view path, std::string_view also_named = {});

    const std::string& path() const { return path_; }
    const std::string& also_named() const { return also_named_; }
    int fd() const { return fd_.get(); }
    // A default-made folder is not open: every path below it is ENOENT.
    bool is_open() const { return fd_.valid(); }

    // The entry `relative` names: components joined by '/' (empty ones are skipped); the empty
    // text is the root. A "." or ".." component is outside: a path given here never steps up. A
    // missing last component is no error (it is what a create makes); a missing folder on the way
    // is ENOENT.
    Result<FolderEntry, WalkError> reach(std::string_view relative, LastLink last) const;

    // The same, walked on from `from` (an entry of this root that is a folder).
    Result<FolderEntry, WalkError> reach_in(const FolderEntry& from, std::string_view relative, LastLink last) const;

    // The folder `relative` names, every link on the way followed: an entry without a name.
    Result<FolderEntry, WalkError> reach_folder(std::string_view relative) const;

    // As `reach_folder`, creating every missing folder on the way as `mkdir -p` does. A file in
    // the way is EEXIST (the last component) or ENOTDIR.
    Result<FolderEntry, WalkError> create_folders(std::string_view relative) const;

private:
    UniqueFd fd_;
    std::string path_;  // as given
    std::string also_named_;
};

// What a link in the last component of an open means.
enum class OpenLink : uint8_t { Refuse, Follow };

// The part of `path` below `root` (both absolute paths in normal form), without the separator
// that joins them: "" for the root itself, none when `path` does not lie at or below `root`
// ("/data/VelmoraX" is not below "/data/Velmora").
std::optional<std::string_view> relative_below(std::string_view path, std::string_view root);

// Opens `name` in `folder` (AT_FDCWD: a path) for reading when it is a regular file, without
// blocking on a pipe or a device in its place (refused as EINVAL, a folder as EISDIR); a link
// there is ELOOP unless it may be followed. The descriptor returned blocks as usual.
Result<UniqueFd, int> open_regular_at(int folder, const char* name, OpenLink link = OpenLink::Refuse);

// The folder `folder` (an O_PATH descriptor will do) opened for reading: to list, lock or sync.
Result<UniqueFd, int> reopen_folder(int folder);

// One entry of a folder, its kind read without following a link.
struct ListedEntry {
    enum class Kind : uint8_t { File, Folder, Link, Other, Unreadable };
    std::string name;
    Kind kind;
};

// The entries of the open folder `folder` ("." and ".." left out) in the order the system lists
// them; `folder` stays open and its own position is not moved.
Result<std::vector<ListedEntry>, int> list_folder(int folder);
// The same, names only: nothing is asked of the entries themselves, so a caller that looks for a
// few names pays for no `stat` of the others.
Result<std::vector<std::string>, int> list_names(int folder);

// Removes the folder `name` in `folder` with everything in it, by descriptor: a link inside is
// removed, never followed, and a folder swapped for a link meanwhile is removed as the link. Only
// a few levels are held open at a time, so a tree of any depth can be removed; a level closed on
// the way down is reopened through ".." and checked by device and inode (EAGAIN when it was moved
// meanwhile). The error is the system's error number of the first step that failed; what was
// removed before it stays removed.
Result<void, int> remove_tree_at(int folder, const std::string& name);

// For tests: when set, `remove_tree_at` calls `hook` with the level it is leaving right before it
// reopens the closed level above through "..", the moment another process could move that level.
// Unset by default; pass nullptr to unset it.
void set_tree_removal_reopen_hook(void (*hook)(int level));

}  // namespace anvil::util
