#include "vault/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "anvil/util/file_bytes.hpp"

namespace vault {

namespace {

using anvil::util::FolderEntry;
using anvil::util::LastLink;
using anvil::util::UniqueFd;

std::error_code os_error(int err) { return std::error_code(err, std::generic_category()); }
std::error_code last_error() { return os_error(errno); }

class OutsideRootCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vault folder"; }
    std::string message(int) const override { return "the path leads out of the folder saves are kept in"; }
};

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
// are written from scratch come here (N, O, the migration's temporary and marker).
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

// The walks of one file system below a root, and what they report: whether a path led out.
struct Below {
    const anvil::util::RootedFolder& root;
    bool led_outside = false;

    std::error_code walk_error(const anvil::util::WalkError& e) {
        if (!e.is_outside()) return os_error(e.os_error);
        led_outside = true;
        return outside_root_error();
    }
};

// A folder reached once: every step is an *at call on its descriptor. By path (no root), a link
// in a name's place is followed by the system; below a root, a name is walked on from the held
// folder, so a link there goes where the walk lets it and never out of the root.
class HeldFolder final : public SaveFolder {
public:
    HeldFolder(std::filesystem::path path, FolderEntry folder, Below* below, std::chrono::milliseconds lock_wait)
        : SaveFolder(std::move(path)), folder_(std::move(folder)), below_(below), lock_wait_(lock_wait) {}

    FsResult lock() override {
        auto readable = this->readable();
        if (!readable) return anvil::unexpected(readable.error());
        // Polled, so that the wait is bounded: a blocking flock cannot be given a time limit. The
        // pauses stay short, so that a process saving in a loop (which lets the lock go only
        // between two saves) is caught between them well within the wait.
        const auto deadline = std::chrono::steady_clock::now() + lock_wait_;
        auto pause = std::chrono::microseconds(50);
        for (;;) {
            if (::flock(*readable, LOCK_EX | LOCK_NB) == 0) return {};
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return anvil::unexpected(last_error());
            if (std::chrono::steady_clock::now() >= deadline)
                return anvil::unexpected(std::make_error_code(std::errc::timed_out));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1'000));
        }
    }

    bool exists(std::string_view name) override {
        auto target = followed(name);
        if (!target) return false;
        struct stat st;
        return ::fstatat(target->folder(), at_name(target->name), &st, target->system_follows ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

    anvil::Result<NewFile, std::error_code> write_file(std::string_view name, std::span<const uint8_t> bytes) override {
        // Made before the file is, so that nothing allocates between creating it and writing it.
        std::string kept(name);
        auto written = write_fresh(fd(), kept, bytes);
        if (!written) return anvil::unexpected(written.error());
        return NewFile(std::move(*written), std::move(kept));
    }

    anvil::Result<NewFile, std::error_code> copy_file(std::string_view from, std::string_view to) override {
        auto source = followed(from);
        if (!source) return anvil::unexpected(source.error());
        auto in = anvil::util::open_regular_at(source->folder(), at_name(source->name),
                                               source->system_follows ? anvil::util::OpenLink::Follow
                                                                      : anvil::util::OpenLink::Refuse);
        if (!in) return anvil::unexpected(os_error(in.error()));
        std::string kept(to);
        auto created = create_fresh(fd(), kept);
        if (!created) return anvil::unexpected(created.error());
        if (const int err = anvil::util::copy_all(in->get(), created->get())) return anvil::unexpected(os_error(err));
        return NewFile(std::move(*created), std::move(kept));
    }

    FsResult sync(NewFile&& file) override {
        UniqueFd fd = std::move(file.descriptor());
        if (::fsync(fd.get()) != 0) return anvil::unexpected(last_error());
        return close_checked(std::move(fd));
    }

    FsResult rename(std::string_view from, std::string_view to) override {
        const std::string source(from), target(to);
        if (::renameat(fd(), at_name(source), fd(), at_name(target)) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove(std::string_view name) override { return remove_at(fd(), at_name(std::string(name))); }

    FsResult sync_folder() override {
        auto readable = this->readable();
        if (!readable) return anvil::unexpected(readable.error());
        if (::fsync(*readable) != 0) return anvil::unexpected(last_error());
        return {};
    }

private:
    // Where a name leads, a link in its place followed.
    struct Target {
        UniqueFd owned;  // the folder reached, when a walk went on from the held one
        int held = -1;
        std::string name;
        bool system_follows = false;

        int folder() const { return owned.valid() ? owned.get() : held; }
    };

    int fd() const { return folder_.folder.get(); }

    anvil::Result<Target, std::error_code> followed(std::string_view name) {
        if (!below_) return Target{UniqueFd(), fd(), std::string(name), true};
        auto reached = below_->root.reach_in(folder_, name, LastLink::Follow);
        if (!reached) return anvil::unexpected(below_->walk_error(reached.error()));
        return Target{std::move(reached->folder), -1, std::move(reached->name), false};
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
    Below* below_;  // none by path
    std::chrono::milliseconds lock_wait_;
    UniqueFd readable_;
};

// An entry to act on by path: the open folder that holds it and its name there; the folder
// itself when the name is empty.
struct Place {
    UniqueFd folder;
    std::string name;
    // Whether a link in the name's place may be followed by the system: by path, yes; below a
    // root, the walk has already resolved it and any link found now was swapped in since.
    bool follow_links;

    const char* at() const { return at_name(name); }
};

// The migration's steps by path, written once against `Place`s; the two file systems differ only
// in how a path becomes a place and how a folder is reached.
class PlacedFileSystem : public FileSystem {
public:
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
        return remove_at(place->folder.get(), place->at());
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
        int fd;
        do {
            fd = ::openat(place->folder.get(), place->at(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (place->follow_links ? 0 : O_NOFOLLOW));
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

protected:
    virtual anvil::Result<Place, std::error_code> place_of(const std::filesystem::path& path, LastLink last) = 0;
};

// Paths as the system reads them: relative ones against the working folder, links followed.
class RealFileSystem final : public PlacedFileSystem {
public:
    anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                            FolderMode mode) override {
        const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
        if (mode == FolderMode::Create) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) return anvil::unexpected(ec);
        }
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return anvil::unexpected(last_error());
        return std::unique_ptr<SaveFolder>(
            std::make_unique<HeldFolder>(dir, FolderEntry{UniqueFd(fd), {}, {}}, nullptr, kDefaultLockWait));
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
        : below_{root}, lock_wait_(lock_wait) {}

    anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                            FolderMode mode) override {
        auto relative = relative_of(dir);
        if (!relative) return anvil::unexpected(relative.error());
        auto reached = mode == FolderMode::Create ? below_.root.create_folders(*relative)
                                                  : below_.root.reach_folder(*relative);
        if (!reached) return anvil::unexpected(below_.walk_error(reached.error()));
        return std::unique_ptr<SaveFolder>(std::make_unique<HeldFolder>(dir, std::move(*reached), &below_, lock_wait_));
    }

    bool led_outside() const override { return below_.led_outside; }

protected:
    anvil::Result<Place, std::error_code> place_of(const std::filesystem::path& path, LastLink last) override {
        auto relative = relative_of(path);
        if (!relative) return anvil::unexpected(relative.error());
        auto entry = below_.root.reach(*relative, last);
        if (!entry) return anvil::unexpected(below_.walk_error(entry.error()));
        return Place{std::move(entry->folder), std::move(entry->name), false};
    }

private:
    // The components of an absolute path below the root, or the outside error.
    anvil::Result<std::string, std::error_code> relative_of(const std::filesystem::path& path) {
        const anvil::util::RootedFolder& root = below_.root;
        std::optional<std::string_view> below = anvil::util::relative_below(path.native(), root.path());
        if (!below && !root.also_named().empty()) below = anvil::util::relative_below(path.native(), root.also_named());
        if (!below) return anvil::unexpected(below_.walk_error(anvil::util::WalkError::outside()));
        return std::string(*below);
    }

    Below below_;
    std::chrono::milliseconds lock_wait_;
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
