/*
 * Decides from the text alone whether a path lies below a sandbox root, then opens that root by
 * descriptor. SandboxRoot::of keeps two forms of the root: its normal form, for comparing script
 * paths, and its realpath-resolved form, for opening. sandbox_open normalizes the requested path
 * and takes the part of it below the named root. It then opens the resolved folder and returns the
 * two together.
 */
#include "velmora/host/sandbox.hpp"

#include <climits>
#include <cstdlib>

#include "velmora/host/file_names.hpp"

namespace velmora::host {

using anvil::util::WalkError;

std::optional<std::string> normalize_absolute_path(std::string_view path) {
    if (path.empty() || !is_separator(path[0])) return std::nullopt;
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    // Example: "/a/./b//../c" splits into a, ., b, an empty part, .., c. The dot and the empty
    // part are skipped, ".." cuts "/a/b" back to "/a", and the result is "/a/c".
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view part = path.substr(i, end - i);
        i = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            const size_t slash = out.rfind('/');
            // A ".." with nothing before it leaves the result empty, so "/.." ends as "/" rather
            // than climbing above the top.
            out.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        out.push_back('/');
        out.append(part);
    }
    if (out.empty()) out = "/";
    return out;
}

SandboxRoot SandboxRoot::of(std::string_view text) {
    SandboxRoot root;
    // Text that is relative or holds a NUL has no normal form, so its raw text becomes the named
    // root.
    root.named = normalize_absolute_path(text).value_or(std::string(text));
    root.resolved = root.named;
    const std::string given(text);
    // When realpath fails, for example for a folder not yet made, the resolved form stays equal to
    // the named one.
    if (char* real = ::realpath(given.c_str(), nullptr)) {
        root.resolved = real;
        std::free(real);
    }
    return root;
}

anvil::Result<SandboxedPath, WalkError> sandbox_open(const SandboxRoot& root, std::string_view path,
                                                     SandboxScope scope) {
    auto normal = normalize_absolute_path(path);
    if (!normal) return anvil::unexpected(WalkError::outside());
    const std::optional<std::string_view> relative = anvil::util::relative_below(*normal, root.named);
    // Under Within, an empty relative part means the path names the root itself, which is refused
    // as outside.
    if (!relative || (scope == SandboxScope::Within && relative->empty())) return anvil::unexpected(WalkError::outside());
    auto opened = anvil::util::RootedFolder::open(root.resolved, root.named);
    if (!opened) return anvil::unexpected(WalkError::system(opened.error()));
    SandboxedPath out{std::move(*opened), {}, std::string(*relative)};
    out.normal = std::move(*normal);
    return out;
}

}  // namespace velmora::host
