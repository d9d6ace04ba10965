#include "velmora/host/sandbox.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "velmora/host/file_names.hpp"

namespace velmora::host {

namespace {

// Whether `path` is `base` or lies below it; both are normal forms.
bool at_or_below(std::string_view path, std::string_view base) {
    if (base == "/") return true;
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/';
}

// `path` (a normal form) with its longest existing part resolved through links; nothing when an
// existing part cannot be resolved.
std::optional<std::string> resolve_existing(const std::string& path) {
    std::string prefix = path;
    for (;;) {
        char buffer[PATH_MAX];
        if (::realpath(prefix.c_str(), buffer)) {
            std::string resolved(buffer);
            if (prefix.size() < path.size()) {
                // The rest has no "." or ".." components: append it as written.
                if (resolved != "/") resolved.push_back('/');
                resolved.append(path, prefix.size() + (prefix == "/" ? 0 : 1));
            }
            return resolved;
        }
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR) return std::nullopt;
        // A dangling link exists without resolving: whatever it names is elsewhere.
        struct stat st;
        if (err == ENOENT && ::lstat(prefix.c_str(), &st) == 0) return std::nullopt;
        if (prefix == "/") return std::nullopt;
        const size_t slash = prefix.rfind('/');
        prefix.resize(slash == 0 ? 1 : slash);
    }
}

// The last root resolved, while it exists; a root made later resolves again.
struct ResolvedRoot {
    std::mutex mutex;
    std::string root;
    std::string resolved;
};

std::optional<std::string> resolved_root(const std::string& root_normal) {
    static ResolvedRoot cache;
    {
        std::lock_guard lock(cache.mutex);
        if (!cache.root.empty() && cache.root == root_normal) return cache.resolved;
    }
    auto resolved = resolve_existing(root_normal);
    if (!resolved) return std::nullopt;
    struct stat st;
    if (::stat(root_normal.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::lock_guard lock(cache.mutex);
        cache.root = root_normal;
        cache.resolved = *resolved;
    }
    return resolved;
}

}  // namespace

std::optional<std::string> normalize_absolute_path(std::string_view path) {
    if (path.empty() || !is_separator(path[0])) return std::nullopt;
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view part = path.substr(i, end - i);
        i = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        out.push_back('/');
        out.append(part);
    }
    if (out.empty()) out = "/";
    return out;
}

std::optional<std::string> sandbox_path(std::string_view root, std::string_view path) {
    auto normal = normalize_absolute_path(path);
    if (!normal) return std::nullopt;
    auto root_normal = normalize_absolute_path(root);
    if (!root_normal || !at_or_below(*normal, *root_normal)) return std::nullopt;
    auto base = resolved_root(*root_normal);
    if (!base) return std::nullopt;
    // Walk the components below the root while they exist: plain folders and files stay inside;
    // a link must resolve to the root or below it.
    std::string prefix;
    prefix.reserve(normal->size());
    prefix = *root_normal;
    size_t i = root_normal->size();
    while (i < normal->size()) {
        const size_t next = normal->find('/', i + 1);
        const size_t end = next == std::string::npos ? normal->size() : next;
        if (prefix == "/") prefix.clear();
        prefix.append(*normal, i, end - i);
        i = end;
        struct stat st;
        if (::lstat(prefix.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) break;  // the rest does not exist yet
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = resolve_existing(prefix);
            if (!target || !at_or_below(*target, *base)) return std::nullopt;
            // A link to something that does not exist: creating through it would land there.
            if (::stat(prefix.c_str(), &st) != 0) return std::nullopt;
        }
    }
    return normal;
}

std::optional<std::string> sandbox_entry_path(std::string_view root, std::string_view path) {
    auto inside = sandbox_path(root, path);
    if (inside && *inside == normalize_absolute_path(root)) return std::nullopt;
    return inside;
}

}  // namespace velmora::host
