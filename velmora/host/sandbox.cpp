#include "velmora/host/sandbox.hpp"

#include <cerrno>

#include "velmora/host/file_names.hpp"

namespace velmora::host {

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

std::optional<SandboxedPath> sandbox_open(std::string_view root, std::string_view path) {
    auto normal = normalize_absolute_path(path);
    if (!normal) return std::nullopt;
    auto root_normal = normalize_absolute_path(root);
    if (!root_normal) return std::nullopt;
    const std::optional<std::string_view> relative = anvil::util::relative_below(*normal, *root_normal);
    if (!relative) return std::nullopt;
    auto opened = anvil::util::RootedFolder::open(*root_normal);
    // A root that does not exist yet holds nothing: what lies below it in text is inside, and an
    // operation there fails as on any missing folder.
    if (!opened && opened.error() != ENOENT) return std::nullopt;
    SandboxedPath out{opened ? std::move(*opened) : anvil::util::RootedFolder(), {}, std::string(*relative), {}};
    out.normal = std::move(*normal);
    if (!opened) return out;
    // What exists is walked; a missing folder or a file where a folder should be ends the part
    // that exists, and what follows it is only what an operation would create.
    auto walked = out.root.reach(out.relative, anvil::util::LastLink::Keep);
    if (!walked) {
        const anvil::util::WalkError& e = walked.error();
        if (e.is_outside() || (e.os_error != ENOENT && e.os_error != ENOTDIR)) return std::nullopt;
    } else {
        out.walked = std::move(*walked);
    }
    return out;
}

anvil::Result<anvil::util::FolderEntry, anvil::util::WalkError> SandboxedPath::reach(anvil::util::LastLink last) {
    if (walked && (last != anvil::util::LastLink::Follow || !walked->is_link)) {
        anvil::util::FolderEntry entry = std::move(*walked);
        walked.reset();
        return entry;
    }
    return root.reach(relative, last);
}

std::optional<std::string> sandbox_path(std::string_view root, std::string_view path) {
    auto opened = sandbox_open(root, path);
    if (!opened) return std::nullopt;
    return std::move(opened->normal);
}

std::optional<std::string> sandbox_entry_path(std::string_view root, std::string_view path) {
    auto inside = sandbox_path(root, path);
    if (inside && *inside == normalize_absolute_path(root)) return std::nullopt;
    return inside;
}

}  // namespace velmora::host
