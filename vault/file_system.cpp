#include "vault/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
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
// are written from scratch come here (N, O and the migration's marker).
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How long ago the entry's data last changed, by the wall clock (the one its times are kept in).
std::chrono::nanoseconds age_of(const struct stat& st) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
           std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
}

// A folder reached once: every step is an *at call on its descriptor, on the entry itself.
class HeldFolder final : public SaveFolder {
public:
    HeldFolder(std::filesystem::path path, FolderEntry folder, std::chrono::milliseconds lock_wait)
        : SaveFolder(std::move(path)), folder_(std::move(folder)), lock_wait_(lock_wait) {}

    ~HeldFolder() override { let_go_of_lock_file(); }

    FsResult lock() override {
        auto readable = this->readable();
        if (!readable) return anvil::unexpected(readable.error());
        return wait_for([fd = *readable]() -> anvil::Result<bool, std::error_code> {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EWOULDBLOCK || errno == EINTR) return false;
            return anvil::unexpected(last_error());
        });
    }

    FsResult lock_with_file() override {
        return wait_for([this]() -> anvil::Result<bool, std::error_code> {
            const int fd =
                ::openat(this->fd(), kLockFileName.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                lock_file_.reset(fd);
                return true;
            }
            if (errno == EINTR) return false;
            if (errno != EEXIST) return anvil::unexpected(last_error());
            auto taken = take_stale_lock_file();
            if (!taken) return anvil::unexpected(taken.error());
            return false;
        });
    }

    bool exists(std::string_view name) override {
        struct stat st;
        return ::fstatat(fd(), at_name(std::string(name)), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    anvil::Result<NewFile, std::error_code> write_file(std::string_view name, std::span<const uint8_t> bytes) override {
        renew_lock_file();
        // Made before the file is, so that nothing allocates between creating it and writing it.
        std::string kept(name);
        auto written = write_fresh(fd(), kept, bytes);
        if (!written) return anvil::unexpected(written.error());
        return NewFile(std::move(*written), std::move(kept));
    }

    anvil::Result<NewFile, std::error_code> write_temporary(std::string_view base, std::span<const uint8_t> bytes) override {
        renew_lock_file();
        auto created = anvil::util::create_own_file(fd(), base, "tmp", 0666);
        if (!created) return anvil::unexpected(os_error(created.error().os_error));
        if (const int err = anvil::util::write_all(created->fd.get(), as_chars(bytes))) {
            ::unlinkat(fd(), created->name.c_str(), 0);
            return anvil::unexpected(os_error(err));
        }
        return NewFile(std::move(created->fd), std::move(created->name));
    }

    anvil::Result<NewFile, std::error_code> copy_file(std::string_view from, std::string_view to) override {
        renew_lock_file();
        const std::string source(from);
        std::string kept(to);
        struct stat st;
        if (::fstatat(fd(), at_name(source), &st, AT_SYMLINK_NOFOLLOW) != 0) return anvil::unexpected(last_error());
        if (S_ISLNK(st.st_mode)) {
            // The link as it stands: the file it leads to is neither read nor changed.
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(fd(), source.c_str(), text, sizeof text);
            if (length < 0) return anvil::unexpected(last_error());
            if (static_cast<size_t>(length) == sizeof text) return anvil::unexpected(os_error(ENAMETOOLONG));
            text[length] = '\0';
            if (::unlinkat(fd(), kept.c_str(), 0) != 0 && errno != ENOENT) return anvil::unexpected(last_error());
            if (::symlinkat(text, fd(), kept.c_str()) != 0) return anvil::unexpected(last_error());
            return NewFile(UniqueFd(), std::move(kept));
        }
        auto in = anvil::util::open_regular_at(fd(), at_name(source), anvil::util::OpenLink::Refuse);
        if (!in) return anvil::unexpected(os_error(in.error()));
        auto created = create_fresh(fd(), kept);
        if (!created) return anvil::unexpected(created.error());
        if (const int err = anvil::util::copy_all(in->get(), created->get())) return anvil::unexpected(os_error(err));
        return NewFile(std::move(*created), std::move(kept));
    }

    FsResult sync(NewFile& file) override {
        renew_lock_file();
        if (!file.descriptor().valid()) return sync_folder();
        if (::fsync(file.descriptor().get()) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult replace(NewFile&& file, std::string_view to) override {
        renew_lock_file();
        // The file stays open until it is renamed: while it is, no file made in its place can be
        // given its inode number, so equal numbers mean the same file.
        UniqueFd fd = std::move(file.descriptor());
        struct stat ours, named;
        if (!fd.valid() || ::fstat(fd.get(), &ours) != 0) return anvil::unexpected(os_error(fd.valid() ? errno : EBADF));
        if (::fstatat(this->fd(), at_name(file.name()), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return anvil::unexpected(replaced_error());
            return anvil::unexpected(last_error());
        }
        if (!same_file(ours, named)) return anvil::unexpected(replaced_error());
        const std::string target(to);
        if (::renameat(this->fd(), at_name(file.name()), this->fd(), at_name(target)) != 0)
            return anvil::unexpected(last_error());
        // Synced before, so a close can lose nothing now.
        (void)::close(fd.release());
        return {};
    }

    FsResult rename(std::string_view from, std::string_view to) override {
        renew_lock_file();
        const std::string source(from), target(to);
        if (::renameat(fd(), at_name(source), fd(), at_name(target)) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove(std::string_view name) override {
        renew_lock_file();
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

    // Polls `attempt` (true once the lock is had) until it succeeds, fails, or the lock wait has
    // passed: a blocking flock cannot be given a time limit, nor can a wait for a file to go. The
    // pauses stay short, so that a process saving in a loop (which lets the lock go only between
    // two saves) is caught between them well within the wait.
    template <typename Attempt>
    FsResult wait_for(Attempt attempt) {
        const auto deadline = std::chrono::steady_clock::now() + lock_wait_;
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

    // Takes away a lock file left by a process that stopped mid-save. It is first renamed to a
    // name of this process's own, and removed only if what was renamed is the file judged stale:
    // another process may have taken that one away and made its own lock meanwhile, which is put
    // back.
    FsResult take_stale_lock_file() {
        struct stat judged;
        if (::fstatat(fd(), kLockFileName.data(), &judged, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};
            return anvil::unexpected(last_error());
        }
        const auto age = age_of(judged);
        if (age <= kStaleLockFileAge) return {};
        const std::string aside = anvil::util::own_name(kLockFileName, "stale");
        if (::renameat(fd(), kLockFileName.data(), fd(), aside.c_str()) != 0) {
            if (errno == ENOENT) return {};
            return anvil::unexpected(last_error());
        }
        struct stat taken;
        const bool stale = ::fstatat(fd(), aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 && same_file(taken, judged);
        if (!stale && ::linkat(fd(), aside.c_str(), fd(), kLockFileName.data(), 0) != 0 && errno != EEXIST)
            (void)::renameat(fd(), aside.c_str(), fd(), kLockFileName.data());
        (void)::unlinkat(fd(), aside.c_str(), 0);
        if (stale)
            vault_log().warn("took away the lock file {} left {} s ago by a copy of the game that stopped while saving",
                             (path() / kLockFileName).native(),
                             std::chrono::duration_cast<std::chrono::seconds>(age).count());
        return {};
    }

    // The time of a held lock file is renewed before every step, so that a save that takes long
    // is never taken for one that stopped.
    void renew_lock_file() {
        if (lock_file_.valid()) (void)::futimens(lock_file_.get(), nullptr);
    }

    // Removes the lock file, unless another process took it away as stale and made its own.
    void let_go_of_lock_file() {
        if (!lock_file_.valid()) return;
        struct stat ours, named;
        if (::fstat(lock_file_.get(), &ours) == 0 &&
            ::fstatat(fd(), kLockFileName.data(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(ours, named))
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
    std::chrono::milliseconds lock_wait_;
    UniqueFd readable_;
    UniqueFd lock_file_;  // when the lock is a lock file
};

// Whether the folder's file system offers no locks at all (a network mount without a lock
// service, say).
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
    RootedFileSystem(const anvil::util::RootedFolder& root, std::chrono::milliseconds lock_wait)
        : root_(root), lock_wait_(lock_wait) {}

    anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                            FolderMode mode) override {
        auto relative = relative_of(dir);
        if (!relative) return anvil::unexpected(relative.error());
        auto reached = mode == FolderMode::Create ? root_.create_folders(*relative) : root_.reach_folder(*relative);
        if (!reached) return anvil::unexpected(walk_error(reached.error()));
        return std::unique_ptr<SaveFolder>(std::make_unique<HeldFolder>(dir, std::move(*reached), lock_wait_));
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
    std::chrono::milliseconds lock_wait_;
};

}  // namespace

FsResult lock_folder(SaveFolder& folder) {
    auto locked = folder.lock();
    if (locked || !no_locks_offered(locked.error())) return locked;
    say_lock_file_used(folder.path(), locked.error());
    return folder.lock_with_file();
}

std::unique_ptr<FileSystem> file_system_below(const anvil::util::RootedFolder& root,
                                              std::chrono::milliseconds lock_wait) {
    return std::make_unique<RootedFileSystem>(root, lock_wait);
}

namespace {

class VaultFolderCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vault folder"; }
    std::string message(int code) const override {
        switch (code) {
            case 1: return "the path leads out of the folder saves are kept in";
            case 2: return "another file took the new file's name before it was renamed into place";
            case 3: return "another process held the folder's lock for longer than a save waits";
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

}  // namespace vault
