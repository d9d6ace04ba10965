#pragma once
// The file-system steps that saving and the migration take, behind one small interface so that
// tests can fail any of them. Every step reports the operating system's error; none throws.
//
// A save works in one folder, reached once (`FileSystem::open_folder`) and held for the whole
// save as a `SaveFolder`: its lock, its files and its own sync all act by descriptor on that
// folder, so the folder locked is the folder written, and another process that swaps the
// folder's path for a link meanwhile moves no step anywhere else.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "vault/file.hpp"

namespace vault {

using FsResult = anvil::Result<void, std::error_code>;

struct DirEntry {
    std::string name;
    std::filesystem::path path;
    std::filesystem::file_type type;  // of the entry itself: links are not followed
};

struct DirListing {
    std::vector<DirEntry> entries;  // in the order the system lists them
    bool entry_failed = false;      // some entry could not be read and is missing
};

// How long taking a folder's lock waits for another process before it gives up: the save runs on
// the game's main thread, so a holder that never lets go costs each save this much, once.
inline constexpr std::chrono::milliseconds kDefaultLockWait{1'000};
// The same for the migration of old save folders, which scripts run once, at the start: it waits
// longer than a save, and longer than a lock file left by a stopped game stands (below), so that
// another copy of the game migrating or saving the same folder is waited out rather than failed.
inline constexpr std::chrono::milliseconds kDefaultMigrationLockWait{10'000};

struct LockWaits {
    std::chrono::milliseconds save = kDefaultLockWait;
    std::chrono::milliseconds migration = kDefaultMigrationLockWait;
};
// Which of the waits a lock is taken with.
enum class LockFor : uint8_t { Save, Migration };

// Where the file system refuses flock (ENOLCK, ENOSYS, EOPNOTSUPP), the folder's lock is a file of
// this name, made with O_CREAT | O_EXCL and removed when the lock is let go. Few file systems on
// Linux refuse flock: NFS, SMB, FUSE and 9p mounts mostly take it, though some only on this
// machine, so that two machines sharing the folder are not kept apart by it.
inline constexpr std::string_view kLockFileName = ".save.lock";
// A lock file that has stood unchanged (the same file, the same modification time) for this long,
// timed by the waiting process's own steady clock and remembered across its attempts, was left by
// a process that stopped mid-save, and is taken away. The time it bears is never compared with
// any clock. Its holder renews that time before every step, so only a holder that takes no step
// for this long (stopped, or in one step that long) loses it, and its next step then fails.
inline constexpr std::chrono::seconds kStaleLockFileAge{5};

// A file made afresh in a `SaveFolder` and still open: its bytes are written, not yet known to be
// on the device. `SaveFolder::sync` makes them durable by this same descriptor, and
// `SaveFolder::replace` puts it in place of another entry, checking that its name still holds it.
// Dropping it closes the file as it is. A copy of a link is a link, made afresh; its descriptor
// (O_PATH) only tells that the name still holds it.
class NewFile {
public:
    enum class Kind : uint8_t { File, Link };

    NewFile() = default;
    NewFile(anvil::util::UniqueFd fd, std::string name, Kind kind = Kind::File)
        : fd_(std::move(fd)), name_(std::move(name)), kind_(kind) {}

    const std::string& name() const { return name_; }
    anvil::util::UniqueFd& descriptor() { return fd_; }
    Kind kind() const { return kind_; }

private:
    anvil::util::UniqueFd fd_;
    std::string name_;
    Kind kind_ = Kind::File;
};

// The kind in the names of the temporaries a `SaveFolder` makes, "<base>.tmp-<pid>-<n>"
// (`anvil::util::own_name`). Only holders of the folder's lock make them, so one who holds it may
// take any such name for what a stopped holder left (`SaveFolder::remove_leftovers`).
inline constexpr std::string_view kTemporaryKind = "tmp";

// A folder reached once and held. Names are entries of this folder (one component each), and
// every step acts on the entry itself: a link there is never followed, only removed, renamed,
// replaced or copied as a link.
class SaveFolder {
public:
    virtual ~SaveFolder() = default;
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    // The folder as its caller named it: for messages, never walked again.
    const std::filesystem::path& path() const { return path_; }

    // Takes the folder's exclusive advisory lock (flock), held until this is destroyed, waiting
    // for another holder at most the file system's wait for `purpose`; after that the error is
    // `lock_held_error()`. Saves of one folder are serialised across processes by it; a process
    // that ends lets it go.
    virtual FsResult lock(LockFor purpose) = 0;
    // The same exclusion where `lock` is refused: the lock file `kLockFileName`, made exclusively
    // in the folder and removed when this is destroyed, waited for as `lock` waits. While it is
    // held, every step that changes an entry first checks that the name still holds this
    // folder's lock file and renews its time; a lock file another process took away fails the step
    // with `lock_lost_error()`. A lock file that has stood unchanged for `kStaleLockFileAge` is
    // taken away first (its maker stopped): only the file judged, unchanged, is ever removed.
    virtual FsResult lock_with_file(LockFor purpose) = 0;
    // Whether the entry is there: the entry itself (a link counts, wherever it leads), or what it
    // leads to (a link that leads nowhere counts as absent; this only looks, wherever it leads).
    enum class Look : uint8_t { Itself, ThroughLink };
    virtual bool exists(std::string_view name, Look look = Look::Itself) = 0;
    // A new file holding all of `bytes` in place of whatever the name held. A link there (symbolic
    // or hard) is replaced, never written through, so no file elsewhere changes.
    virtual anvil::Result<NewFile, std::error_code> write_file(std::string_view name, std::span<const uint8_t> bytes) = 0;
    // A new file holding all of `bytes` under a name of its own, `base` with a suffix no other
    // process uses; a failed write leaves nothing behind.
    virtual anvil::Result<NewFile, std::error_code> write_temporary(std::string_view base,
                                                                    std::span<const uint8_t> bytes) = 0;
    // A new entry holding what `from` holds, under a name of its own as `write_temporary` makes
    // one: the bytes of a regular file, or the same text when `from` is a link. Anything else is
    // refused at once, never waited on: EISDIR for a folder, EINVAL for the rest. A failed copy
    // leaves nothing behind.
    virtual anvil::Result<NewFile, std::error_code> copy_to_temporary(std::string_view from, std::string_view base) = 0;
    // Removes what stopped processes left of their temporaries of `base`: regular files and
    // symbolic links of one name, named as `write_temporary(base, ...)` names them in any process
    // (a link itself, never what it leads to). Folders, entries with other names too, and every
    // other name are left alone. Only for a holder of the folder's lock, under which no live
    // process writes them.
    virtual FsResult remove_leftovers(std::string_view base) = 0;
    // Flushes the file's data and metadata to the device by the descriptor that wrote them (fsync);
    // a link by the folder. The file stays open.
    virtual FsResult sync(NewFile& file) = 0;
    // Renames the new file over `to` and closes it, once sure that its name still holds it (not a
    // file another process made under that name since): otherwise `replaced_error()`, with
    // nothing renamed. A file not renamed stays open, for `discard`.
    virtual FsResult replace(NewFile& file, std::string_view to) = 0;
    // Removes the new file's name while it still holds this file, and closes the file; a name that
    // another file took since is left alone.
    virtual FsResult discard(NewFile& file) = 0;
    // Renames within the folder, replacing an entry at `to`.
    virtual FsResult rename(std::string_view from, std::string_view to) = 0;
    // Removes a file, a link or an empty folder.
    virtual FsResult remove(std::string_view name) = 0;
    // Flushes the folder's entries to the device (fsync of the folder).
    virtual FsResult sync_folder() = 0;

protected:
    explicit SaveFolder(std::filesystem::path path) : path_(std::move(path)) {}

private:
    std::filesystem::path path_;
};

// Takes the folder's lock (`SaveFolder::lock`), or where the file system offers no flock, its lock
// file (`SaveFolder::lock_with_file`; the log says so once for the folder).
FsResult lock_folder(SaveFolder& folder, LockFor purpose);

// Puts a temporary of the folder's own in place of `to`: on the device first, then renamed over
// it, so that `to` holds either what it held or the whole new file at every moment. One that does
// not go over `to` is removed while its name still holds it.
FsResult put_in_place(SaveFolder& folder, NewFile& file, std::string_view to);

enum class FolderMode : uint8_t {
    Reach,   // the folder must exist
    Create,  // every missing folder on the way is made, as `mkdir -p` does
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The folder `dir`, reached once and held (see `SaveFolder`).
    virtual anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                                    FolderMode mode) = 0;

    // The migration's steps by path, each path walked anew.
    //
    // A new file holding all of `bytes` in place of whatever the name held, closed unsynced; a
    // link there is replaced as `SaveFolder::write_file` replaces it.
    virtual FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) = 0;
    // Removes a file, a link or an empty folder.
    virtual FsResult remove(const std::filesystem::path& path) = 0;
    // Removes a folder and everything in it; links inside are removed, never followed.
    virtual FsResult remove_all(const std::filesystem::path& path) = 0;
    // The entries of a folder.
    virtual anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) = 0;
    // Whether the path's metadata can be read, links followed; any failure counts as absent.
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Opens a regular file for reading; anything else (a folder, a pipe, a device) is refused at
    // once, never waited on: EISDIR for a folder, EINVAL for the rest.
    virtual anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) = 0;
};

// The file system below `root` only, acting by descriptor (anvil/util/rooted_folder.hpp): every
// path handed to it is absolute and at or below the root's path (in either of its spellings),
// and is walked from the root's descriptor, so nothing another process swaps into the folder
// leads a step out of it; a `SaveFolder` it opens acts on its own entries by its descriptor. A path
// elsewhere, or one that a link leads out of the root, fails with `outside_root_error()`. The root
// must outlive it and every folder it opens.
std::unique_ptr<FileSystem> file_system_below(const anvil::util::RootedFolder& root, LockWaits waits = {});

// The error of a step on a path that leads out of the root of `file_system_below`.
std::error_code outside_root_error();
// The error of `SaveFolder::replace` when the new file's name no longer holds it.
std::error_code replaced_error();
// The error of a lock another process held for longer than the lock wait.
std::error_code lock_held_error();
// The error of a step whose folder's lock file another process took away, judging its holder
// stopped: the step is not taken.
std::error_code lock_lost_error();
// The error of a lock file's place held by a folder that is not empty, which nothing removes.
std::error_code lock_file_is_folder_error();

// For tests: the clock that times how long a lock file has stood unchanged (the steady clock when
// null), and a call at each moment of taking one away (none when null). Not for use while saves
// run on other threads.
enum class TakeOverMoment : uint8_t {
    Judged,    // judged stale, not yet renamed aside
    SetAside,  // renamed aside, not yet checked, removed or put back
};
struct LockFileTestHooks {
    std::chrono::steady_clock::time_point (*now)() = nullptr;
    void (*take_over)(TakeOverMoment) = nullptr;
};
void set_lock_file_test_hooks(LockFileTestHooks hooks);

}  // namespace vault
