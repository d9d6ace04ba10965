#include "anvil/util/rooted_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace anvil::util {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// More links than this on one walk is a loop, as the system itself counts.
constexpr int kMaxLinks = 40;
// How often a step is tried again when another process keeps changing the entry under it.
constexpr int kRaceRetries = 8;

// The components still to walk, the next one last.
using Pending = std::vector<std::string>;

void push_front(Pending& pending, const std::vector<std::string>& components) {
    for (auto it = components.rbegin(); it != components.rend(); ++it) pending.push_back(*it);
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) parts.emplace_back(text.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// The components of a relative path, the next to walk last; a "." or ".." is outside, for the
// walk never steps up.
Result<Pending, WalkError> pending_of(std::string_view relative) {
    std::vector<std::string> parts = split(relative);
    for (const std::string& part : parts)
        if (part == "." || part == "..") return unexpected(WalkError::outside());
    Pending pending;
    push_front(pending, parts);
    return pending;
}

bool at_or_below(std::string_view path, std::string_view base) {
    if (base == "/") return true;
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/';
}

int open_folder_at(int folder, const std::string& name) {
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Result<UniqueFd, int> duplicate(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return unexpected(errno);
    return UniqueFd(copy);
}

bool is_link_at(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

Result<RootedFolder, int> RootedFolder::open(std::string_view path) {
    RootedFolder root;
    root.path_.assign(path);
    int fd;
    do {
        fd = ::open(root.path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(errno);
    root.fd_.reset(fd);
    return root;
}

namespace {

// Where a walk stands: the root (not owned) or a folder below it that the walk opened.
class Position {
public:
    explicit Position(int root) : root_(root), fd_(root) {}
    int fd() const { return fd_; }
    void enter(int folder) {
        owned_.reset(folder);
        fd_ = folder;
    }
    // The entry `name` of the folder reached; the root's descriptor is duplicated for it.
    Result<FolderEntry, WalkError> entry(std::string name, bool is_link = false) {
        if (!owned_.valid()) {
            auto copy = duplicate(root_);
            if (!copy) return unexpected(WalkError::system(copy.error()));
            owned_ = std::move(*copy);
        }
        return FolderEntry{std::move(owned_), std::move(name), is_link};
    }

private:
    int root_;
    int fd_;
    UniqueFd owned_;
};

// The walk shared by `reach` and `create_folders`: the root, the links met so far and how to read
// one of them.
struct Walk {
    int root;
    const std::string& root_path;
    int links = 0;
    std::string root_resolved;  // read when first needed

    // The components from the root of the place `normal` (an absolute path in normal form) names,
    // by the root's path as given or as the system resolves the folder it holds.
    Result<std::vector<std::string>, WalkError> below_root(const std::string& normal) {
        if (auto below = relative_below(normal, root_path)) return split(*below);
        if (root_resolved.empty()) {
            char buffer[PATH_MAX];
            const std::string self = "/proc/self/fd/" + std::to_string(root);
            const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
            if (n > 0 && size_t(n) < sizeof buffer) root_resolved.assign(buffer, size_t(n));
            else if (::realpath(root_path.c_str(), buffer)) root_resolved = buffer;
            else root_resolved = root_path;
        }
        if (auto below = relative_below(normal, root_resolved)) return split(*below);
        return unexpected(WalkError::outside());
    }

    // The components from the root of what the link `name` in the folder reached by `walked`
    // points to.
    Result<std::vector<std::string>, WalkError> link_target(int folder, const std::vector<std::string>& walked,
                                                            const std::string& name) {
        if (++links > kMaxLinks) return unexpected(WalkError::outside());
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0) return unexpected(WalkError::outside());
        if (size_t(n) >= target.size()) return unexpected(WalkError::system(ENAMETOOLONG));
        target.resize(size_t(n));
        // Absolute: resolved from "/", then it must lie at or below the root. Relative: from the
        // folder that holds the link, which the walk reached through real folders only, so ".."
        // is the component before, and the root has none.
        const bool absolute = target.starts_with('/');
        std::vector<std::string> components = absolute ? std::vector<std::string>() : walked;
        for (std::string& part : split(target)) {
            if (part == ".") continue;
            if (part == "..") {
                if (!components.empty()) components.pop_back();
                else if (!absolute) return unexpected(WalkError::outside());
                continue;
            }
            components.push_back(std::move(part));
        }
        if (!absolute) return components;
        std::string normal;
        for (const std::string& part : components) normal += "/" + part;
        return below_root(normal.empty() ? std::string("/") : normal);
    }

    // Follows `pending` from the root; see `RootedFolder::reach`.
    Result<FolderEntry, WalkError> reach(Pending pending, LastLink last) {
        for (;;) {
            Position at(root);
            std::vector<std::string> walked;
            bool restart = false;
            while (!pending.empty() && !restart) {
                std::string name = std::move(pending.back());
                pending.pop_back();
                if (pending.empty()) {
                    struct stat st;
                    if (::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (errno == ENOENT) return at.entry(std::move(name));
                        return unexpected(WalkError::system(errno));
                    }
                    if (!S_ISLNK(st.st_mode)) return at.entry(std::move(name));
                    if (last == LastLink::Itself) return at.entry(std::move(name), true);
                    auto target = link_target(at.fd(), walked, name);
                    if (!target) return unexpected(target.error());
                    if (last == LastLink::Keep) {
                        // The link stays the entry, but only while it leads to something below.
                        Pending rest;
                        push_front(rest, *target);
                        auto led = reach(std::move(rest), LastLink::Follow);
                        if (!led) return unexpected(WalkError::outside());
                        if (!led->is_root() && ::fstatat(led->folder.get(), led->name.c_str(), &st, 0) != 0)
                            return unexpected(WalkError::outside());
                        return at.entry(std::move(name), true);
                    }
                    push_front(pending, *target);
                    restart = true;
                    break;
                }
                const int fd = open_folder_at(at.fd(), name);
                if (fd >= 0) {
                    at.enter(fd);
                    walked.push_back(std::move(name));
                    continue;
                }
                const int err = errno;
                if ((err == ELOOP || err == ENOTDIR) && is_link_at(at.fd(), name)) {
                    auto target = link_target(at.fd(), walked, name);
                    if (!target) return unexpected(target.error());
                    push_front(pending, *target);
                    restart = true;
                    break;
                }
                return unexpected(WalkError::system(err == ELOOP ? ENOTDIR : err));
            }
            if (!restart) return at.entry(std::string());
        }
    }
};

}  // namespace

Result<FolderEntry, WalkError> RootedFolder::reach(std::string_view relative, LastLink last) const {
    auto pending = pending_of(relative);
    if (!pending) return unexpected(pending.error());
    if (!is_open()) return unexpected(WalkError::system(ENOENT));
    Walk walk{fd_.get(), path_, 0, {}};
    return walk.reach(std::move(*pending), last);
}

Result<void, WalkError> RootedFolder::create_folders(std::string_view relative) const {
    auto components = pending_of(relative);
    if (!components) return unexpected(components.error());
    if (!is_open()) return unexpected(WalkError::system(ENOENT));
    Pending pending = std::move(*components);
    Walk walk{fd_.get(), path_, 0, {}};
    // One folder made per component, and a few more when another process removes them as fast.
    int budget = int(pending.size()) + kRaceRetries;
    for (;;) {
        Position at(fd_.get());
        std::vector<std::string> walked;
        bool restart = false;
        while (!pending.empty() && !restart) {
            std::string name = std::move(pending.back());
            pending.pop_back();
            const int fd = open_folder_at(at.fd(), name);
            if (fd >= 0) {
                at.enter(fd);
                walked.push_back(std::move(name));
                continue;
            }
            int err = errno;
            if (err == ENOENT) {
                if (::mkdirat(at.fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    return unexpected(WalkError::system(errno));
                // Opened by descriptor in the next round, whatever now holds the name.
                if (--budget < 0) return unexpected(WalkError::system(ENOENT));
                pending.push_back(std::move(name));
                continue;
            }
            if ((err == ELOOP || err == ENOTDIR) && is_link_at(at.fd(), name)) {
                auto target = walk.link_target(at.fd(), walked, name);
                if (!target) return unexpected(target.error());
                push_front(pending, *target);
                budget += int(target->size());
                restart = true;
                break;
            }
            if (err == ELOOP || err == ENOTDIR) err = pending.empty() ? EEXIST : ENOTDIR;
            return unexpected(WalkError::system(err));
        }
        if (!restart) return {};
    }
}

std::optional<std::string_view> relative_below(std::string_view path, std::string_view root) {
    if (!at_or_below(path, root)) return std::nullopt;
    return path.substr(std::min(path.size(), root == "/" ? size_t(1) : root.size() + 1));
}

Result<UniqueFd, int> open_regular_at(int folder, const char* name, OpenLink link) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link == OpenLink::Refuse ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(errno);
    UniqueFd file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return unexpected(errno);
    if (S_ISDIR(st.st_mode)) return unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return unexpected(EINVAL);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return unexpected(errno);
    return file;
}

Result<std::vector<ListedEntry>, int> list_folder(int folder) {
    // A descriptor of its own: the stream takes it, and reads from its own position.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(errno);
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        const int err = errno;
        ::close(fd);
        return unexpected(err);
    }
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) break;
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ListedEntry::Kind kind = ListedEntry::Kind::Unreadable;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = S_ISREG(st.st_mode)   ? ListedEntry::Kind::File
                   : S_ISDIR(st.st_mode) ? ListedEntry::Kind::Folder
                   : S_ISLNK(st.st_mode) ? ListedEntry::Kind::Link
                                         : ListedEntry::Kind::Other;
        }
        entries.push_back({std::move(name), kind});
    }
    const int err = errno;
    ::closedir(stream);
    if (err != 0) return unexpected(err);
    return entries;
}

Result<void, int> remove_tree_at(int folder, const std::string& name) {
    // One open folder per level: its stream, and the name it has in the level above.
    struct Level {
        DIR* stream;
        std::string name;
    };
    std::vector<Level> levels;
    const auto close_all = [&levels] {
        for (Level& level : levels) ::closedir(level.stream);
        levels.clear();
    };
    // Opens the folder `child` of `parent` as a new level; false when `child` is no folder (any
    // more): then it is removed as a file or link.
    const auto enter = [&levels](int parent, const std::string& child) -> Result<bool, int> {
        const int fd = open_folder_at(parent, child);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) return false;
            return unexpected(errno);
        }
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            const int err = errno;
            ::close(fd);
            return unexpected(err);
        }
        levels.push_back({stream, child});
        return true;
    };

    auto entered = enter(folder, name);
    if (!entered) return unexpected(entered.error());
    if (!*entered) return unexpected(ENOTDIR);
    while (!levels.empty()) {
        Level& level = levels.back();
        const int level_fd = ::dirfd(level.stream);
        errno = 0;
        const dirent* entry = ::readdir(level.stream);
        if (!entry) {
            if (errno != 0) {
                const int err = errno;
                close_all();
                return unexpected(err);
            }
            const std::string done = std::move(level.name);
            ::closedir(level.stream);
            levels.pop_back();
            const int parent = levels.empty() ? folder : ::dirfd(levels.back().stream);
            if (::unlinkat(parent, done.c_str(), AT_REMOVEDIR) != 0) {
                const int err = errno;
                close_all();
                return unexpected(err);
            }
            continue;
        }
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        bool folder_entry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            folder_entry = ::fstatat(level_fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder_entry) {
            auto opened = enter(level_fd, child);
            if (!opened) {
                close_all();
                return unexpected(opened.error());
            }
            if (*opened) continue;
        }
        if (::unlinkat(level_fd, child.c_str(), 0) != 0) {
            int err = errno;
            // A file swapped for a folder meanwhile: removed as a folder on the next pass.
            if (err == EISDIR) {
                auto opened = enter(level_fd, child);
                if (opened && *opened) continue;
                if (!opened) err = opened.error();
            }
            if (err == ENOENT) continue;
            close_all();
            return unexpected(err);
        }
    }
    return {};
}

}  // namespace anvil::util
