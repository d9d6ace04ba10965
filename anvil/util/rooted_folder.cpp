#include "anvil/util/rooted_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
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
// How often a folder is made again when another process keeps removing it under the walk.
constexpr int kRaceRetries = 8;

// The components still to walk, the next one last.
using Pending = std::vector<std::string>;

void push_front(Pending& pending, std::vector<std::string> components) {
    for (auto it = components.rbegin(); it != components.rend(); ++it) pending.push_back(std::move(*it));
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

// The components of a relative path a caller gives, the next to walk last; a "." or ".." is
// outside, for such a path never steps up.
Result<Pending, WalkError> pending_of(std::string_view relative) {
    std::vector<std::string> parts = split(relative);
    for (const std::string& part : parts)
        if (part == "." || part == "..") return unexpected(WalkError::outside());
    Pending pending;
    push_front(pending, std::move(parts));
    return pending;
}

bool at_or_below(std::string_view path, std::string_view base) {
    if (base == "/") return true;
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/';
}

int open_at(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A folder to pass through: never a link, and no read permission needed.
int open_path_folder(int folder, const char* name) { return open_at(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW); }

// The folder above `folder`, reached through its "..", opened with `flags` | O_DIRECTORY, when
// it is the folder of `device` and `inode`: a folder moved meanwhile has another above it, which
// is EAGAIN. Any other failure is the system's error number.
Result<UniqueFd, int> open_known_parent(int folder, int flags, dev_t device, ino_t inode) {
    const int fd = open_at(folder, "..", flags | O_DIRECTORY);
    if (fd < 0) return unexpected(errno);
    UniqueFd parent(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return unexpected(errno);
    if (st.st_dev != device || st.st_ino != inode) return unexpected(EAGAIN);
    return parent;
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

// Whether `components` begins with the components of the absolute path `base`; the rest is left
// in `rest`.
bool strip_base(const std::vector<std::string>& components, std::string_view base, std::vector<std::string>& rest) {
    const std::vector<std::string> prefix = split(base);
    if (prefix.size() > components.size() || !std::equal(prefix.begin(), prefix.end(), components.begin()))
        return false;
    rest.assign(components.begin() + std::ptrdiff_t(prefix.size()), components.end());
    return true;
}

// How a walk treats its last component.
enum class Goal : uint8_t {
    Entry,   // an entry of the folder before it, which need not exist
    Folder,  // a folder to enter, links followed
    Create,  // a folder to enter, made when missing, as each folder on the way
};

// One walk below a root: where it stands (a folder reached from the root through real folders
// only, or the root itself), the folders on the way there and the links met so far.
class Walk {
public:
    explicit Walk(const RootedFolder& root) : root_(root) {}

    // Goes on from `from`, an entry of the same root that is a folder.
    Result<void, WalkError> start_at(const FolderEntry& from) {
        if (from.trail.empty()) return {};
        auto copy = duplicate(from.folder.get());
        if (!copy) return unexpected(WalkError::system(copy.error()));
        at_ = std::move(*copy);
        trail_ = from.trail;
        return {};
    }

    Result<FolderEntry, WalkError> run(Pending pending, Goal goal, LastLink last) {
        // Each folder made costs one of these; more than the components and links can ask for is
        // another process removing them as fast.
        int creations = int(pending.size()) + kRaceRetries;
        while (!pending.empty()) {
            std::string name = std::move(pending.back());
            pending.pop_back();
            if (name == ".") continue;
            if (name == "..") {
                if (auto up = step_up(); !up) return unexpected(up.error());
                continue;
            }
            if (pending.empty() && goal == Goal::Entry) {
                struct stat st;
                if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) return entry(std::move(name));
                    return unexpected(WalkError::system(errno));
                }
                if (!S_ISLNK(st.st_mode) || last == LastLink::Itself) return entry(std::move(name));
                if (last == LastLink::Keep) {
                    if (auto leads = stays_inside(name); !leads) return unexpected(leads.error());
                    return entry(std::move(name));
                }
                if (auto target = link_target(name, pending); !target) return unexpected(target.error());
                continue;
            }
            const int err = enter(name);
            if (err == 0) continue;
            if ((err == ELOOP || err == ENOTDIR) && is_link_at(fd(), name)) {
                auto target = link_target(name, pending);
                if (!target) return unexpected(target.error());
                creations += int(pending.size());
                continue;
            }
            if (goal == Goal::Create) {
                if (err == ENOENT) {
                    if (::mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
                        return unexpected(WalkError::system(errno));
                    // Entered by descriptor in the next round, whatever now holds the name.
                    if (--creations < 0) return unexpected(WalkError::system(ENOENT));
                    pending.push_back(std::move(name));
                    continue;
                }
                if (err == ELOOP || err == ENOTDIR) return unexpected(WalkError::system(pending.empty() ? EEXIST : ENOTDIR));
            }
            return unexpected(WalkError::system(err == ELOOP ? ENOTDIR : err));
        }
        return entry(std::string());
    }

private:
    int fd() const { return at_.valid() ? at_.get() : root_.fd(); }

    // Enters the folder `name` of the one reached; 0 or the system's error number.
    int enter(const std::string& name) {
        const int child = open_path_folder(fd(), name.c_str());
        if (child < 0) return errno;
        UniqueFd held(child);
        struct stat st;
        if (::fstat(child, &st) != 0) return errno;
        at_ = std::move(held);
        trail_.push_back({name, st.st_dev, st.st_ino});
        return 0;
    }

    // Back to the folder before, as ".." does; above the root is outside. The folder is reached
    // through the system's ".." and must be the one the walk came through; if it is not (the
    // folder reached was moved meanwhile), the way is walked again from the root by its names.
    Result<void, WalkError> step_up() {
        if (trail_.empty()) return unexpected(WalkError::outside());
        trail_.pop_back();
        if (trail_.empty()) {
            at_.reset();
            return {};
        }
        if (auto parent = open_known_parent(fd(), O_PATH, trail_.back().device, trail_.back().inode)) {
            at_ = std::move(*parent);
            return {};
        }
        std::vector<FolderStep> way = std::move(trail_);
        trail_.clear();
        at_.reset();
        for (const FolderStep& step : way)
            if (const int err = enter(step.name)) return unexpected(WalkError::system(err));
        return {};
    }

    // Reads the link `name` of the folder reached and puts what it names in front of `pending`;
    // an absolute one first takes the walk back to the root.
    Result<void, WalkError> link_target(const std::string& name, Pending& pending) {
        if (++links_ > kMaxLinks) return unexpected(WalkError::system(ELOOP));
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd(), name.c_str(), target.data(), target.size());
        if (n < 0) return unexpected(WalkError::system(errno));
        if (size_t(n) >= target.size()) return unexpected(WalkError::system(ENAMETOOLONG));
        target.resize(size_t(n));
        std::vector<std::string> components = split(target);
        if (target.starts_with('/')) {
            // Resolved from "/": it must name the root and go on below it. One that climbs out
            // and comes back is outside, for what it climbs through is not ours to walk.
            std::vector<std::string> rest;
            if (!strip_base(components, root_.path(), rest) &&
                (root_.also_named().empty() || !strip_base(components, root_.also_named(), rest)) &&
                !strip_base(components, resolved_root(), rest))
                return unexpected(WalkError::outside());
            components = std::move(rest);
            at_.reset();
            trail_.clear();
        }
        push_front(pending, std::move(components));
        return {};
    }

    // Whether what the link `name` of the folder reached leads to lies below the root; one that
    // dangles or loops without leaving it does. The walk itself stays where it is. The links are
    // counted from this one, so where it leads does not hang on how its folder was reached.
    Result<void, WalkError> stays_inside(const std::string& name) const {
        Walk probe(root_);
        probe.trail_ = trail_;
        if (at_.valid()) {
            auto copy = duplicate(at_.get());
            if (!copy) return unexpected(WalkError::system(copy.error()));
            probe.at_ = std::move(*copy);
        }
        auto led = probe.run(Pending{name}, Goal::Entry, LastLink::Follow);
        if (!led && (led.error().is_outside() || (led.error().os_error != ENOENT && led.error().os_error != ENOTDIR &&
                                                  led.error().os_error != ELOOP)))
            return unexpected(led.error());
        return {};
    }

    const std::string& resolved_root() {
        if (root_resolved_.empty()) {
            char buffer[PATH_MAX];
            const std::string self = "/proc/self/fd/" + std::to_string(root_.fd());
            const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
            if (n > 0 && size_t(n) < sizeof buffer) root_resolved_.assign(buffer, size_t(n));
            else root_resolved_ = root_.path();
        }
        return root_resolved_;
    }

    Result<FolderEntry, WalkError> entry(std::string name) {
        if (!at_.valid()) {
            auto copy = duplicate(root_.fd());
            if (!copy) return unexpected(WalkError::system(copy.error()));
            at_ = std::move(*copy);
        }
        return FolderEntry{std::move(at_), std::move(name), std::move(trail_)};
    }

    const RootedFolder& root_;
    UniqueFd at_;  // the folder reached, none at the root
    std::vector<FolderStep> trail_;
    int links_ = 0;
    std::string root_resolved_;  // read when first needed
};

Result<FolderEntry, WalkError> walk(const RootedFolder& root, const FolderEntry* from, std::string_view relative,
                                    Goal goal, LastLink last) {
    auto pending = pending_of(relative);
    if (!pending) return unexpected(pending.error());
    if (!root.is_open()) return unexpected(WalkError::system(ENOENT));
    Walk w(root);
    if (from) {
        if (!from->is_folder()) return unexpected(WalkError::system(ENOTDIR));
        if (auto started = w.start_at(*from); !started) return unexpected(started.error());
    }
    return w.run(std::move(*pending), goal, last);
}

}  // namespace

Result<RootedFolder, int> RootedFolder::open(std::string_view path, std::string_view also_named) {
    RootedFolder root;
    root.path_.assign(path);
    if (also_named != path) root.also_named_.assign(also_named);
    const int fd = open_at(AT_FDCWD, root.path_.c_str(), O_PATH | O_DIRECTORY);
    if (fd < 0) return unexpected(errno);
    root.fd_.reset(fd);
    return root;
}

Result<FolderEntry, WalkError> RootedFolder::reach(std::string_view relative, LastLink last) const {
    return walk(*this, nullptr, relative, Goal::Entry, last);
}

Result<FolderEntry, WalkError> RootedFolder::reach_in(const FolderEntry& from, std::string_view relative,
                                                      LastLink last) const {
    return walk(*this, &from, relative, Goal::Entry, last);
}

Result<FolderEntry, WalkError> RootedFolder::reach_folder(std::string_view relative) const {
    return walk(*this, nullptr, relative, Goal::Folder, LastLink::Follow);
}

Result<FolderEntry, WalkError> RootedFolder::create_folders(std::string_view relative) const {
    return walk(*this, nullptr, relative, Goal::Create, LastLink::Follow);
}

std::optional<std::string_view> relative_below(std::string_view path, std::string_view root) {
    if (!at_or_below(path, root)) return std::nullopt;
    return path.substr(std::min(path.size(), root == "/" ? size_t(1) : root.size() + 1));
}

Result<UniqueFd, int> open_regular_at(int folder, const char* name, OpenLink link) {
    const int fd = open_at(folder, name, O_RDONLY | O_NONBLOCK | (link == OpenLink::Refuse ? O_NOFOLLOW : 0));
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

Result<UniqueFd, int> reopen_folder(int folder) {
    const int fd = open_at(folder, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return unexpected(errno);
    return UniqueFd(fd);
}

Result<std::vector<std::string>, int> list_names(int folder) {
    // A descriptor of its own: the stream takes it, and reads from its own position. The stream
    // is closed however this ends, an allocation that fails on the way included.
    auto own = reopen_folder(folder);
    if (!own) return unexpected(own.error());
    struct CloseStream {
        void operator()(DIR* stream) const { ::closedir(stream); }
    };
    const std::unique_ptr<DIR, CloseStream> stream(::fdopendir(own->get()));
    if (!stream) return unexpected(errno);
    (void)own->release();
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) break;
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    if (errno != 0) return unexpected(errno);
    return names;
}

Result<std::vector<ListedEntry>, int> list_folder(int folder) {
    auto names = list_names(folder);
    if (!names) return unexpected(names.error());
    std::vector<ListedEntry> entries;
    entries.reserve(names->size());
    for (std::string& name : *names) {
        ListedEntry::Kind kind = ListedEntry::Kind::Unreadable;
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = S_ISREG(st.st_mode)   ? ListedEntry::Kind::File
                   : S_ISDIR(st.st_mode) ? ListedEntry::Kind::Folder
                   : S_ISLNK(st.st_mode) ? ListedEntry::Kind::Link
                                         : ListedEntry::Kind::Other;
        }
        entries.push_back({std::move(name), kind});
    }
    return entries;
}

namespace {

void (*g_tree_removal_reopen_hook)(int level) = nullptr;

// The levels of a tree being removed, of which only the deepest few hold an open stream.
class RemovalLevels {
public:
    // Levels deeper than this many below the deepest keep no stream.
    static constexpr size_t kOpenLevels = 16;

    explicit RemovalLevels(int top) : top_(top) {}
    RemovalLevels(const RemovalLevels&) = delete;
    RemovalLevels& operator=(const RemovalLevels&) = delete;
    ~RemovalLevels() {
        for (Level& level : levels_)
            if (level.stream) ::closedir(level.stream);
    }

    bool empty() const { return levels_.empty(); }
    DIR* stream() const { return levels_.back().stream; }
    // Opens the folder `child` of the deepest level (of the top folder when there is none) as a
    // new level; false when `child` is no folder (any more): then it is removed as a file or link.
    Result<bool, int> enter(const std::string& child) {
        const int parent = levels_.empty() ? top_ : ::dirfd(levels_.back().stream);
        const int fd = open_at(parent, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) return false;
            return unexpected(errno);
        }
        UniqueFd held(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0) return unexpected(errno);
        // Room for the level first: once the stream holds the descriptor nothing may throw
        // before the level holds the stream.
        std::string name = child;
        if (levels_.size() == levels_.capacity()) levels_.reserve(2 * levels_.size() + 1);
        DIR* stream = ::fdopendir(fd);
        if (!stream) return unexpected(errno);
        held.release();
        levels_.push_back({stream, std::move(name), st.st_dev, st.st_ino});
        if (levels_.size() > kOpenLevels) {
            Level& far = levels_[levels_.size() - kOpenLevels - 1];
            ::closedir(far.stream);
            far.stream = nullptr;
        }
        return true;
    }

    // Closes the deepest level, which is empty, and removes it from the folder above. A level
    // above whose stream was closed is reopened first, through "..".
    Result<void, int> leave() {
        if (levels_.size() >= 2 && !levels_[levels_.size() - 2].stream) {
            Level& above = levels_[levels_.size() - 2];
            if (g_tree_removal_reopen_hook) g_tree_removal_reopen_hook(::dirfd(levels_.back().stream));
            auto parent = open_known_parent(::dirfd(levels_.back().stream), O_RDONLY, above.device, above.inode);
            if (!parent) return unexpected(parent.error());
            above.stream = ::fdopendir(parent->get());
            if (!above.stream) return unexpected(errno);
            parent->release();
        }
        const std::string done = std::move(levels_.back().name);
        ::closedir(levels_.back().stream);
        levels_.pop_back();
        if (::unlinkat(levels_.empty() ? top_ : ::dirfd(levels_.back().stream), done.c_str(), AT_REMOVEDIR) != 0)
            return unexpected(errno);
        return {};
    }

private:
    struct Level {
        DIR* stream;  // none while the level is far above the deepest
        std::string name;  // in the level above
        dev_t device;
        ino_t inode;
    };
    int top_;
    std::vector<Level> levels_;
};

}  // namespace

void set_tree_removal_reopen_hook(void (*hook)(int level)) { g_tree_removal_reopen_hook = hook; }

Result<void, int> remove_tree_at(int folder, const std::string& name) {
    RemovalLevels levels(folder);
    auto entered = levels.enter(name);
    if (!entered) return unexpected(entered.error());
    if (!*entered) return unexpected(ENOTDIR);
    while (!levels.empty()) {
        DIR* stream = levels.stream();
        const int level_fd = ::dirfd(stream);
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) return unexpected(errno);
            if (auto left = levels.leave(); !left) return unexpected(left.error());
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
            auto opened = levels.enter(child);
            if (!opened) return unexpected(opened.error());
            if (*opened) continue;
        }
        if (::unlinkat(level_fd, child.c_str(), 0) != 0) {
            int err = errno;
            // A file swapped for a folder meanwhile: removed as a folder on the next pass.
            if (err == EISDIR) {
                auto opened = levels.enter(child);
                if (opened && *opened) continue;
                if (!opened) err = opened.error();
            }
            if (err == ENOENT) continue;
            return unexpected(err);
        }
    }
    return {};
}

}  // namespace anvil::util
