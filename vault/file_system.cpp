#include "vault/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "anvil/util/file_bytes.hpp"
#include "anvil/util/own_file.hpp"
#include "vault/log.hpp"

namespace vault {

namespace {

using anvil::util::FolderEntry;
using anvil::util::LastLink;
using anvil::util::UniqueFd;

std::error_code os_error(int err) { return std::error_code(err, std::generic_category()); }
std::error_code last_error() { return os_error(errno); }

std::string_view as_chars(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Closes once; a failed close is a failed write (delayed write errors show up there).
FsResult close_checked(UniqueFd fd) {
    if (::close(fd.release()) != 0 && errno != EINTR) return anvil::unexpected(last_error());
    return {};
}

// The name as an *at call takes it: the folder itself when empty.
const char* at_name(const std::string& name) { return name.empty() ? "." : name.c_str(); }

// A new, empty file in place of whatever `name` held in `folder`. The old name is unlinked and
// the file created exclusively, so a link in its place (symbolic, or a hard link that shares its
// file with a name elsewhere) is dropped, never opened and written through. Only the names that
// are written from scratch come here (N and the migration's marker).
anvil::Result<UniqueFd, std::error_code> create_fresh(int folder, const std::string& name) {
    if (name.empty()) return anvil::unexpected(os_error(EISDIR));
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return anvil::unexpected(last_error());
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return anvil::unexpected(last_error());
    return UniqueFd(fd);
}

// A new file `name` in `folder` (made as `create_fresh` makes one) holding every byte of
// `bytes`, still open and unsynced.
anvil::Result<UniqueFd, std::error_code> write_fresh(int folder, const std::string& name, std::span<const uint8_t> bytes) {
    auto created = create_fresh(folder, name);
    if (!created) return anvil::unexpected(created.error());
    if (const int err = anvil::util::write_all(created->get(), as_chars(bytes))) return anvil::unexpected(os_error(err));
    return std::move(*created);
}

FsResult remove_at(int folder, const char* name) {
    if (::unlinkat(folder, name, 0) == 0) return {};
    if (errno != EISDIR) return anvil::unexpected(last_error());
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return anvil::unexpected(last_error());
    return {};
}

// A file or folder by its device and inode.
using FileId = std::pair<dev_t, ino_t>;
FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
bool same_file(const struct stat& a, const struct stat& b) { return id_of(a) == id_of(b); }
bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

LockFileTestHooks g_test_hooks;

std::chrono::steady_clock::time_point steady_now() {
    return g_test_hooks.now ? g_test_hooks.now() : std::chrono::steady_clock::now();
}

void at_take_over(TakeOverMoment moment) {
    if (g_test_hooks.take_over) g_test_hooks.take_over(moment);
}

// What this process has seen of each folder's lock file while it waited for it: which file, with
// which modification time, and since when by the steady clock. Kept across attempts, so that the
// waits of several saves (each far shorter than the stale age) add up.
class LockFileSightings {
public:
    // How long the folder's lock file has stood as `st` shows it; zero when it is new to us or has
    // changed since the last look.
    std::chrono::nanoseconds unchanged_for(const FileId& folder, const struct stat& st) {
        const auto now = steady_now();
        const std::lock_guard<std::mutex> held(mutex_);
        auto [at, first] = by_folder_.try_emplace(folder);
        Sighting& seen = at->second;
        if (first || seen.file != id_of(st) || !same_time(seen.modified, st.st_mtim)) {
            seen = {id_of(st), st.st_mtim, now};
            return {};
        }
        return now - seen.since;
    }

    void forget(const FileId& folder) {
        const std::lock_guard<std::mutex> held(mutex_);
        by_folder_.erase(folder);
    }

private:
    struct Sighting {
        FileId file;
        struct timespec modified {};
        std::chrono::steady_clock::time_point since;
    };
    std::mutex mutex_;
    std::map<FileId, Sighting> by_folder_;
};

LockFileSightings& sightings() {
    static LockFileSightings seen;
    return seen;
}

// A folder reached once: every step is an *at call on its descriptor, on the entry itself.
class HeldFolder final : public SaveFolder {
public:
    HeldFolder(std::filesystem::path path, FolderEntry folder, LockWaits waits)
        : SaveFolder(std::move(path)), folder_(std::move(folder)), waits_(waits) {}

    ~HeldFolder() override { let_go_of_lock_file(); }

    FsResult lock(LockFor purpose) override {
        auto readable = this->readable();
        if (!readable) return anvil::unexpected(readable.error());
        return wait_for(purpose, [fd = *readable]() -> anvil::Result<bool, std::error_code> {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EWOULDBLOCK || errno == EINTR) return false;
            return anvil::unexpected(last_error());
        });
    }

    FsResult lock_with_file(LockFor purpose) override {
        return wait_for(purpose, [this]() -> anvil::Result<bool, std::error_code> {
            const int fd =
                ::openat(this->fd(), kLockFileName.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                lock_file_.reset(fd);
                struct stat st;
                if (::fstat(fd, &st) != 0) {
                    const int err = errno;
                    (void)::unlinkat(this->fd(), kLockFileName.data(), 0);  // made just now, exclusively
                    lock_file_.reset();
                    return anvil::unexpected(os_error(err));
                }
                lock_file_id_ = id_of(st);
                return true;
            }
            if (errno == EINTR) return false;
            if (errno != EEXIST) return anvil::unexpected(last_error());
            auto taken = take_stale_lock_file();
            if (!taken) return anvil::unexpected(taken.error());
            return false;
        });
    }

    bool exists(std::string_view name, Look look) override {
        struct stat st;
        return ::fstatat(fd(), at_name(std::string(name)), &st, look == Look::Itself ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    }

    anvil::Result<NewFile, std::error_code> write_file(std::string_view name, std::span<const uint8_t> bytes) override {
        if (auto held = hold_lock_file(); !held) return anvil::unexpected(held.error());
        // Made before the file is, so that nothing allocates between creating it and writing it.
        std::string kept(name);
        auto written = write_fresh(fd(), kept, bytes);
        if (!written) return anvil::unexpected(written.error());
        return NewFile(std::move(*written), std::move(kept));
    }

    anvil::Result<NewFile, std::error_code> write_temporary(std::string_view base, std::span<const uint8_t> bytes) override {
        if (auto held = hold_lock_file(); !held) return anvil::unexpected(held.error());
        auto created = anvil::util::create_own_file(fd(), base, kTemporaryKind, 0666);
        if (!created) return anvil::unexpected(os_error(created.error().os_error));
        if (const int err = anvil::util::write_all(created->fd.get(), as_chars(bytes))) {
            ::unlinkat(fd(), created->name.c_str(), 0);
            return anvil::unexpected(os_error(err));
        }
        return NewFile(std::move(created->fd), std::move(created->name));
    }

    anvil::Result<NewFile, std::error_code> copy_to_temporary(std::string_view from, std::string_view base) override {
        if (auto held = hold_lock_file(); !held) return anvil::unexpected(held.error());
        const std::string source(from);
        struct stat st;
        if (::fstatat(fd(), at_name(source), &st, AT_SYMLINK_NOFOLLOW) != 0) return anvil::unexpected(last_error());
        if (S_ISLNK(st.st_mode)) {
            // The link as it stands: the file it leads to is neither read nor changed.
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(fd(), source.c_str(), text, sizeof text);
            if (length < 0) return anvil::unexpected(last_error());
            if (static_cast<size_t>(length) == sizeof text) return anvil::unexpected(os_error(ENAMETOOLONG));
            text[length] = '\0';
            auto made = anvil::util::create_own_link(fd(), base, kTemporaryKind, text);
            if (!made) return anvil::unexpected(os_error(made.error().os_error));
            return NewFile(std::move(made->fd), std::move(made->name), NewFile::Kind::Link);
        }
        auto in = anvil::util::open_regular_at(fd(), at_name(source), anvil::util::OpenLink::Refuse);
        if (!in) return anvil::unexpected(os_error(in.error()));
        auto created = anvil::util::create_own_file(fd(), base, kTemporaryKind, 0666);
        if (!created) return anvil::unexpected(os_error(created.error().os_error));
        // The copy's buffer is allocated inside: a failure there must not leave the file behind.
        struct RemovedUnlessKept {
            int folder;
            const std::string& name;
            bool kept = false;
            ~RemovedUnlessKept() {
                if (!kept) (void)::unlinkat(folder, name.c_str(), 0);
            }
        } made{fd(), created->name};
        if (const int err = anvil::util::copy_all(in->get(), created->fd.get())) return anvil::unexpected(os_error(err));
        made.kept = true;
        return NewFile(std::move(created->fd), std::move(created->name));
    }

    FsResult remove_leftovers(std::string_view base) override {
        if (auto held = hold_lock_file(); !held) return held;
        // Every save lists its folder for them: names only, and a file is looked at only when its
        // name matches, which is almost never.
        auto listed = anvil::util::list_names(fd());
        if (!listed) return anvil::unexpected(os_error(listed.error()));
        FsResult result;
        for (const std::string& name : *listed) {
            if (!anvil::util::is_own_name(name, base, kTemporaryKind)) continue;
            // Only what a temporary is made as: a regular file or a symbolic link (the copy of a
            // linked save), of this one name. Removing a link never touches what it leads to. A
            // folder, or an entry with names elsewhere, is someone's own.
            struct stat st;
            if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || st.st_nlink != 1)
                continue;
            if (::unlinkat(fd(), name.c_str(), 0) != 0) {
                if (errno != ENOENT && result) result = anvil::unexpected(last_error());
                continue;
            }
            vault_log().info("removed {}, which a save or migration that stopped had left", (path() / name).native());
        }
        return result;
    }

    FsResult sync(NewFile& file) override {
        if (auto held = hold_lock_file(); !held) return held;
        if (file.kind() == NewFile::Kind::Link) return sync_folder();
        if (::fsync(file.descriptor().get()) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult replace(NewFile& file, std::string_view to) override {
        if (auto held = hold_lock_file(); !held) return held;
        // The file stays open until it is renamed: while it is, no file made in its place can be
        // given its inode number, so equal numbers mean the same file.
        if (!file.descriptor().valid()) return anvil::unexpected(os_error(EBADF));
        if (auto own = still_named(file); !own) return own;
        const std::string target(to);
        // The last check of the lock file is the one above. A holder stopped right here, between
        // these few calls, for longer than a lock file may stand unchanged would rename after
        // another process has taken its lock away: no rename on Linux asks a lock, so nothing
        // closes that window of microseconds.
        if (::renameat(this->fd(), at_name(file.name()), this->fd(), at_name(target)) != 0)
            return anvil::unexpected(last_error());
        // Synced before, so a close can lose nothing now.
        (void)::close(file.descriptor().release());
        return {};
    }

    FsResult discard(NewFile& file) override {
        if (!file.descriptor().valid()) return {};
        FsResult result = still_named(file);
        if (result) result = remove_at(fd(), at_name(file.name()));
        else if (result.error() == replaced_error()) result = FsResult();
        file.descriptor().reset();
        return result;
    }

    FsResult rename(std::string_view from, std::string_view to) override {
        if (auto held = hold_lock_file(); !held) return held;
        const std::string source(from), target(to);
        if (::renameat(fd(), at_name(source), fd(), at_name(target)) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove(std::string_view name) override {
        if (auto held = hold_lock_file(); !held) return held;
        return remove_at(fd(), at_name(std::string(name)));
    }

    FsResult sync_folder() override {
        auto readable = this->readable();
        if (!readable) return anvil::unexpected(readable.error());
        if (::fsync(*readable) != 0) return anvil::unexpected(last_error());
        return {};
    }

private:
    int fd() const { return folder_.folder.get(); }

    // Whether the new file's name still holds it: `replaced_error()` when another file took it.
    FsResult still_named(NewFile& file) {
        struct stat ours, named;
        if (::fstat(file.descriptor().get(), &ours) != 0) return anvil::unexpected(last_error());
        if (::fstatat(this->fd(), at_name(file.name()), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return anvil::unexpected(replaced_error());
            return anvil::unexpected(last_error());
        }
        if (!same_file(ours, named)) return anvil::unexpected(replaced_error());
        return {};
    }

    // Polls `attempt` (true once the lock is had) until it succeeds, fails, or the wait for
    // `purpose` has passed: a blocking flock cannot be given a time limit, nor can a wait for a
    // file to go. The pauses stay short, so that a process saving in a loop (which lets the lock
    // go only between two saves) is caught between them well within the wait.
    template <typename Attempt>
    FsResult wait_for(LockFor purpose, Attempt attempt) {
        const auto wait = purpose == LockFor::Migration ? waits_.migration : waits_.save;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::microseconds(50);
        for (;;) {
            auto had = attempt();
            if (!had) return anvil::unexpected(had.error());
            if (*had) return {};
            if (std::chrono::steady_clock::now() >= deadline)
                return anvil::unexpected(lock_held_error());
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1'000));
        }
    }

    FileId key() {
        if (!key_) {
            struct stat st;
            key_ = ::fstat(fd(), &st) == 0 ? id_of(st) : FileId{};
        }
        return *key_;
    }

    // Takes away a lock file left by a process that stopped mid-save: one this process has seen
    // stand unchanged for the stale age. It is first renamed to a name of this process's own, and
    // removed only if what was renamed is the file judged, with the time judged: its holder may
    // have renewed it meanwhile, or another process taken it away and made its own, and either is
    // put back. A lock file that cannot be put back (a third process made one meanwhile) is
    // removed all the same: its holder's next step finds that it lost the lock, and fails.
    FsResult take_stale_lock_file() {
        struct stat judged;
        if (::fstatat(fd(), kLockFileName.data(), &judged, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return anvil::unexpected(last_error());
            sightings().forget(key());
            return {};
        }
        const auto unchanged = sightings().unchanged_for(key(), judged);
        if (unchanged < kStaleLockFileAge) return {};
        at_take_over(TakeOverMoment::Judged);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(unchanged).count();
        if (S_ISDIR(judged.st_mode)) return take_away_folder(seconds);

        const std::string aside = anvil::util::own_name(kLockFileName, "stale");
        if (::renameat(fd(), kLockFileName.data(), fd(), aside.c_str()) != 0) {
            if (errno == ENOENT) return {};
            return anvil::unexpected(last_error());
        }
        at_take_over(TakeOverMoment::SetAside);
        struct stat taken;
        const bool stale = ::fstatat(fd(), aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
                           same_file(taken, judged) && same_time(taken.st_mtim, judged.st_mtim);
        if (!stale && ::linkat(fd(), aside.c_str(), fd(), kLockFileName.data(), 0) != 0 && errno != EEXIST)
            (void)::renameat2(fd(), aside.c_str(), fd(), kLockFileName.data(), RENAME_NOREPLACE);
        (void)::unlinkat(fd(), aside.c_str(), 0);
        if (!stale) return {};
        sightings().forget(key());
        vault_log().warn("took away the lock file {}, which had stood unchanged for {} s: a copy of the game stopped "
                         "while saving",
                         (path() / kLockFileName).native(), seconds);
        return {};
    }

    // No game makes a folder there; an empty one is removed, one that holds anything is said.
    FsResult take_away_folder(long long seconds) {
        if (::unlinkat(fd(), kLockFileName.data(), AT_REMOVEDIR) != 0) {
            if (errno == ENOENT) return {};
            if (errno == ENOTEMPTY || errno == EEXIST) return anvil::unexpected(lock_file_is_folder_error());
            return anvil::unexpected(last_error());
        }
        sightings().forget(key());
        vault_log().warn("took away the empty folder {}, which had stood unchanged for {} s where the lock file goes",
                         (path() / kLockFileName).native(), seconds);
        return {};
    }

    // Before every step that changes an entry while the lock is a lock file: the name must still
    // hold this folder's own lock file (another process may have taken it away, judging this one
    // stopped), and its time is renewed, so that a save that takes long is not taken for one that
    // stopped. The lock file is kept open, so its inode number is no other file's meanwhile.
    FsResult hold_lock_file() {
        if (!lock_file_.valid()) return {};
        struct stat named;
        if (::fstatat(fd(), kLockFileName.data(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return anvil::unexpected(lock_lost_error());
            return anvil::unexpected(last_error());
        }
        if (id_of(named) != lock_file_id_) return anvil::unexpected(lock_lost_error());
        (void)::futimens(lock_file_.get(), nullptr);
        return {};
    }

    // Removes the lock file, unless another process took it away as stale and made its own.
    void let_go_of_lock_file() {
        if (!lock_file_.valid()) return;
        struct stat named;
        if (::fstatat(fd(), kLockFileName.data(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            id_of(named) == lock_file_id_)
            (void)::unlinkat(fd(), kLockFileName.data(), 0);
        lock_file_.reset();
    }

    // The folder opened for reading, once: what flock and fsync need (the held descriptor may be
    // O_PATH). It is the held folder itself, reopened through ".".
    anvil::Result<int, std::error_code> readable() {
        if (!readable_.valid()) {
            auto opened = anvil::util::reopen_folder(fd());
            if (!opened) return anvil::unexpected(os_error(opened.error()));
            readable_ = std::move(*opened);
        }
        return readable_.get();
    }

    FolderEntry folder_;
    LockWaits waits_;
    UniqueFd readable_;
    std::optional<FileId> key_;
    UniqueFd lock_file_;  // when the lock is a lock file
    FileId lock_file_id_{};  // of the lock file held
};

// Whether the folder's file system refuses flock.
bool no_locks_offered(const std::error_code& ec) {
    return ec == std::errc::no_lock_available || ec == std::errc::function_not_supported ||
           ec == std::errc::operation_not_supported;
}

// Said once per folder for the whole run: every save there meets it again.
void say_lock_file_used(const std::filesystem::path& folder, const std::error_code& ec) {
    static std::mutex mutex;
    static std::set<std::string> folders;
    {
        const std::lock_guard<std::mutex> held(mutex);
        if (!folders.insert(folder.native()).second) return;
    }
    vault_log().warn("the file system of {} offers no file locks ({}): saves there keep two copies of the game apart "
                     "by the lock file {} instead",
                     folder.native(), ec.message(), kLockFileName);
}

// Paths below a root, each walked anew from the root's descriptor.
class RootedFileSystem final : public FileSystem {
public:
    RootedFileSystem(const anvil::util::RootedFolder& root, LockWaits waits) : root_(root), waits_(waits) {}

    anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                            FolderMode mode) override {
        auto relative = relative_of(dir);
        if (!relative) return anvil::unexpected(relative.error());
        auto reached = mode == FolderMode::Create ? root_.create_folders(*relative) : root_.reach_folder(*relative);
        if (!reached) return anvil::unexpected(walk_error(reached.error()));
        return std::unique_ptr<SaveFolder>(std::make_unique<HeldFolder>(dir, std::move(*reached), waits_));
    }

    FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) override {
        auto place = place_of(file, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        auto written = write_fresh(place->folder.get(), place->name, bytes);
        if (!written) return anvil::unexpected(written.error());
        return close_checked(std::move(*written));
    }

    FsResult remove(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        return remove_at(place->folder.get(), at_name(place->name));
    }

    FsResult remove_all(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        const char* name = at_name(place->name);
        struct stat st;
        if (::fstatat(place->folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};  // nothing to remove
            return anvil::unexpected(last_error());
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(place->folder.get(), name, 0) != 0) return anvil::unexpected(last_error());
            return {};
        }
        if (auto removed = anvil::util::remove_tree_at(place->folder.get(), name); !removed)
            return anvil::unexpected(os_error(removed.error()));
        return {};
    }

    anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) override {
        auto place = place_of(dir, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        // The walk resolved any link in the last place: one found there now was swapped in since.
        int fd;
        do {
            fd = ::openat(place->folder.get(), at_name(place->name), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return anvil::unexpected(last_error());
        const UniqueFd folder(fd);
        auto listed = anvil::util::list_folder(folder.get());
        if (!listed) return anvil::unexpected(os_error(listed.error()));
        DirListing listing;
        for (anvil::util::ListedEntry& entry : *listed) {
            using Kind = anvil::util::ListedEntry::Kind;
            std::filesystem::file_type type = std::filesystem::file_type::unknown;
            switch (entry.kind) {
                case Kind::File: type = std::filesystem::file_type::regular; break;
                case Kind::Folder: type = std::filesystem::file_type::directory; break;
                case Kind::Link: type = std::filesystem::file_type::symlink; break;
                case Kind::Other: type = std::filesystem::file_type::unknown; break;
                case Kind::Unreadable: listing.entry_failed = true; continue;
            }
            std::filesystem::path full = dir / entry.name;
            listing.entries.push_back({std::move(entry.name), std::move(full), type});
        }
        return listing;
    }

    bool exists(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Follow);
        if (!place) return false;
        struct stat st;
        return ::fstatat(place->folder.get(), at_name(place->name), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) override {
        auto place = place_of(file, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        auto opened = anvil::util::open_regular_at(place->folder.get(), at_name(place->name), anvil::util::OpenLink::Refuse);
        if (!opened) return anvil::unexpected(os_error(opened.error()));
        return File(std::move(*opened));
    }

private:
    static std::error_code walk_error(const anvil::util::WalkError& e) {
        return e.is_outside() ? outside_root_error() : os_error(e.os_error);
    }

    // The components of an absolute path below the root, or the outside error.
    anvil::Result<std::string, std::error_code> relative_of(const std::filesystem::path& path) const {
        std::optional<std::string_view> below = anvil::util::relative_below(path.native(), root_.path());
        if (!below && !root_.also_named().empty()) below = anvil::util::relative_below(path.native(), root_.also_named());
        if (!below) return anvil::unexpected(outside_root_error());
        return std::string(*below);
    }

    // The open folder that holds the path's last entry, and that entry's name there (empty for
    // the folder itself).
    anvil::Result<FolderEntry, std::error_code> place_of(const std::filesystem::path& path, LastLink last) const {
        auto relative = relative_of(path);
        if (!relative) return anvil::unexpected(relative.error());
        auto entry = root_.reach(*relative, last);
        if (!entry) return anvil::unexpected(walk_error(entry.error()));
        return std::move(*entry);
    }

    const anvil::util::RootedFolder& root_;
    LockWaits waits_;
};

}  // namespace

FsResult lock_folder(SaveFolder& folder, LockFor purpose) {
    auto locked = folder.lock(purpose);
    if (locked || !no_locks_offered(locked.error())) return locked;
    say_lock_file_used(folder.path(), locked.error());
    return folder.lock_with_file(purpose);
}

FsResult put_in_place(SaveFolder& folder, NewFile& file, std::string_view to) {
    FsResult result = folder.sync(file);
    if (result) result = folder.replace(file, to);
    if (!result) (void)folder.discard(file);
    return result;
}

std::unique_ptr<FileSystem> file_system_below(const anvil::util::RootedFolder& root, LockWaits waits) {
    return std::make_unique<RootedFileSystem>(root, waits);
}

void set_lock_file_test_hooks(LockFileTestHooks hooks) { g_test_hooks = hooks; }

namespace {

class VaultFolderCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vault folder"; }
    std::string message(int code) const override {
        switch (code) {
            case 1: return "the path leads out of the folder saves are kept in";
            case 2: return "another file took the new file's name before it was renamed into place";
            case 3: return "another process held the folder's lock for longer than a save waits";
            case 4: return "another process took the folder's lock file away, judging this save stopped";
            case 5: return "a folder that is not empty stands where the folder's lock file goes";
        }
        return "unknown vault folder error";
    }
};

const VaultFolderCategory& vault_folder_category() {
    static const VaultFolderCategory category;
    return category;
}

}  // namespace

std::error_code outside_root_error() { return std::error_code(1, vault_folder_category()); }
std::error_code replaced_error() { return std::error_code(2, vault_folder_category()); }
std::error_code lock_held_error() { return std::error_code(3, vault_folder_category()); }
std::error_code lock_lost_error() { return std::error_code(4, vault_folder_category()); }
std::error_code lock_file_is_folder_error() { return std::error_code(5, vault_folder_category()); }

}  // namespace vault
