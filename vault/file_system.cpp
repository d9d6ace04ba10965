#include "vault/file_system.hpp"

#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

using anvil::util::FolderEntry;
using anvil::util::UniqueFd;

std::error_code os_error(int err) { return std::error_code(err, std::generic_category()); }
std::error_code last_error() { return os_error(errno); }

class OutsideRootCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vault folder"; }
    std::string message(int) const override { return "the path leads out of the folder saves are kept in"; }
};

FsResult write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return anvil::unexpected(last_error());
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

// Closes once; a failed close is a failed write (delayed write errors show up there).
FsResult close_checked(int fd) {
    if (::close(fd) != 0 && errno != EINTR) return anvil::unexpected(last_error());
    return {};
}

// An entry to act on: the open folder that holds it and its name there; the folder itself when the
// name is empty.
struct Place {
    UniqueFd folder;
    std::string name;
    // Whether a link in the name's place may be followed by the system: by path, yes; below a
    // root, the walk has already resolved it and any link found now was swapped in since.
    bool follow_links;

    const char* at() const { return name.empty() ? "." : name.c_str(); }
};

// What a link in a path's last component means to a step: the entry itself (remove, rename,
// replace: the link goes, whatever it leads to) or what it leads to (read, sync, list, test).
using anvil::util::LastLink;

// The steps of saving and the migration, written once against `Place`s; the two file systems
// differ only in how a path becomes a place and in making folders.
class PlacedFileSystem : public FileSystem {
public:
    explicit PlacedFileSystem(std::chrono::milliseconds lock_wait) : lock_wait_(lock_wait) {}

    FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) override {
        auto place = place_of(file, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        const int fd = create_fresh(*place);
        if (fd < 0) return anvil::unexpected(last_error());
        FsResult written = write_all(fd, bytes.data(), bytes.size());
        if (!written) {
            ::close(fd);
            return written;
        }
        return close_checked(fd);
    }

    FsResult sync(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        const int fd = open_at(*place, O_RDONLY);
        if (fd < 0) return anvil::unexpected(last_error());
        if (::fsync(fd) != 0) {
            const std::error_code ec = last_error();
            ::close(fd);
            return anvil::unexpected(ec);
        }
        return close_checked(fd);
    }

    FsResult copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
        auto in = open_read(from);
        if (!in) return anvil::unexpected(in.error());
        auto target = place_of(to, LastLink::Itself);
        if (!target) return anvil::unexpected(target.error());
        const int out = create_fresh(*target);
        if (out < 0) return anvil::unexpected(last_error());
        std::vector<uint8_t> buffer(128 * 1024);
        FsResult result;
        for (;;) {
            const ssize_t n = ::read(in->fd(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                result = anvil::unexpected(last_error());
                break;
            }
            if (n == 0) break;
            result = write_all(out, buffer.data(), static_cast<size_t>(n));
            if (!result) break;
        }
        if (!result) {
            ::close(out);
            return result;
        }
        return close_checked(out);
    }

    FsResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        auto source = place_of(from, LastLink::Itself);
        if (!source) return anvil::unexpected(source.error());
        auto target = place_of(to, LastLink::Itself);
        if (!target) return anvil::unexpected(target.error());
        if (::renameat(source->folder.get(), source->at(), target->folder.get(), target->at()) != 0)
            return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        if (::unlinkat(place->folder.get(), place->at(), 0) == 0) return {};
        if (errno != EISDIR) return anvil::unexpected(last_error());
        if (::unlinkat(place->folder.get(), place->at(), AT_REMOVEDIR) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove_all(const std::filesystem::path& path) override {
        auto place = place_of(path, LastLink::Itself);
        if (!place) return anvil::unexpected(place.error());
        struct stat st;
        if (::fstatat(place->folder.get(), place->at(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};  // nothing to remove
            return anvil::unexpected(last_error());
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(place->folder.get(), place->at(), 0) != 0) return anvil::unexpected(last_error());
            return {};
        }
        if (auto removed = anvil::util::remove_tree_at(place->folder.get(), place->at()); !removed)
            return anvil::unexpected(os_error(removed.error()));
        return {};
    }

    anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) override {
        auto place = place_of(dir, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        const int fd = open_at(*place, O_RDONLY | O_DIRECTORY);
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
        return ::fstatat(place->folder.get(), place->at(), &st, place->follow_links ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

    anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) override {
        auto place = place_of(file, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        auto opened = anvil::util::open_regular_at(
            place->folder.get(), place->at(),
            place->follow_links ? anvil::util::OpenLink::Follow : anvil::util::OpenLink::Refuse);
        if (!opened) return anvil::unexpected(os_error(opened.error()));
        return File(std::move(*opened));
    }

    anvil::Result<FolderLock, std::error_code> lock(const std::filesystem::path& dir, LockKind kind) override {
        auto place = place_of(dir, LastLink::Follow);
        if (!place) return anvil::unexpected(place.error());
        const int fd = open_at(*place, O_RDONLY | O_DIRECTORY);
        if (fd < 0) return anvil::unexpected(last_error());
        UniqueFd folder(fd);
        // Polled, so that the wait is bounded: a blocking flock cannot be given a time limit.
        const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        const auto deadline = std::chrono::steady_clock::now() + lock_wait_;
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            if (::flock(folder.get(), operation) == 0) return FolderLock(std::move(folder));
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return anvil::unexpected(last_error());
            if (std::chrono::steady_clock::now() >= deadline)
                return anvil::unexpected(std::make_error_code(std::errc::timed_out));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(20'000));
        }
    }

protected:
    virtual anvil::Result<Place, std::error_code> place_of(const std::filesystem::path& path, LastLink last) = 0;

private:
    static int open_at(const Place& place, int flags) {
        flags |= O_CLOEXEC | (place.follow_links ? 0 : O_NOFOLLOW);
        int fd;
        do {
            fd = ::openat(place.folder.get(), place.at(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    // A new, empty file in place of whatever was there. The old name is unlinked and the file
    // created exclusively, so a link in its place (symbolic, or a hard link that shares its file
    // with a name outside the folder) is dropped, never opened and written through. Only the names
    // a save writes from scratch come here (N, O, the migration's temporary and marker).
    static int create_fresh(const Place& place) {
        if (place.name.empty()) {
            errno = EISDIR;
            return -1;
        }
        if (::unlinkat(place.folder.get(), place.at(), 0) != 0 && errno != ENOENT) return -1;
        int fd;
        do {
            fd = ::openat(place.folder.get(), place.at(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    std::chrono::milliseconds lock_wait_;
};

// Paths as the system reads them: relative ones against the working folder, links followed.
class RealFileSystem final : public PlacedFileSystem {
public:
    RealFileSystem() : PlacedFileSystem(kDefaultLockWait) {}

    FsResult create_directories(const std::filesystem::path& dir) override {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return anvil::unexpected(ec);
        return {};
    }

protected:
    anvil::Result<Place, std::error_code> place_of(const std::filesystem::path& path, LastLink) override {
        std::filesystem::path folder = path.parent_path();
        if (folder.empty()) folder = ".";
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return anvil::unexpected(last_error());
        return Place{UniqueFd(fd), path.filename().native(), true};
    }
};

// Paths below a root, walked by descriptor.
class RootedFileSystem final : public PlacedFileSystem {
public:
    RootedFileSystem(const anvil::util::RootedFolder& root, std::chrono::milliseconds lock_wait)
        : PlacedFileSystem(lock_wait), root_(root) {}

    FsResult create_directories(const std::filesystem::path& dir) override {
        auto relative = relative_of(dir);
        if (!relative) return anvil::unexpected(relative.error());
        if (auto made = root_.create_folders(*relative); !made) return anvil::unexpected(walk_error(made.error()));
        return {};
    }

protected:
    anvil::Result<Place, std::error_code> place_of(const std::filesystem::path& path, LastLink last) override {
        auto relative = relative_of(path);
        if (!relative) return anvil::unexpected(relative.error());
        auto entry = root_.reach(*relative, last);
        if (!entry) return anvil::unexpected(walk_error(entry.error()));
        return Place{std::move(entry->folder), std::move(entry->name), false};
    }

public:
    bool led_outside() const override { return led_outside_; }

private:
    std::error_code walk_error(const anvil::util::WalkError& e) {
        if (!e.is_outside()) return os_error(e.os_error);
        led_outside_ = true;
        return outside_root_error();
    }

    // The components of an absolute path below the root, or the outside error.
    anvil::Result<std::string, std::error_code> relative_of(const std::filesystem::path& path) {
        std::optional<std::string_view> below = anvil::util::relative_below(path.native(), root_.path());
        if (!below && !root_.also_named().empty()) below = anvil::util::relative_below(path.native(), root_.also_named());
        if (!below) return anvil::unexpected(walk_error(anvil::util::WalkError::outside()));
        return std::string(*below);
    }

    const anvil::util::RootedFolder& root_;
    bool led_outside_ = false;
};

}  // namespace

FileSystem& real_file_system() {
    static RealFileSystem fs;
    return fs;
}

std::unique_ptr<FileSystem> file_system_below(const anvil::util::RootedFolder& root,
                                              std::chrono::milliseconds lock_wait) {
    return std::make_unique<RootedFileSystem>(root, lock_wait);
}

std::error_code outside_root_error() {
    static const OutsideRootCategory category;
    return std::error_code(1, category);
}

}  // namespace vault
