/*
 * Checks meta-file paths and derives asset names and sibling data paths from them, using
 * string-view helpers that work on text alone.
 */
#include "kiln/kla/meta_path.hpp"

#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

namespace path_text {

namespace {

// The path without trailing separators and without trailing "." components (which do not count
// after the first component).
std::string_view trimmed(std::string_view path) {
    // Alternates both trims until neither applies: "a/b/./" loses its slash, then its ".", then
    // the new slash, giving "a/b"; the size checks keep a lone "/".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.remove_suffix(1);
            continue;
        }
        return path;
    }
}

}  // namespace

std::string_view file_name(std::string_view path) {
    path = trimmed(path);
    const std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    return last;
}

StemAndExtension split_extension(std::string_view name) {
    // Without this, ".." would split at its second dot into stem "." and an empty extension.
    if (name == "..") return {name, {}, false};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}, false};
    return {name.substr(0, dot), name.substr(dot + 1), true};
}

}  // namespace path_text

anvil::Result<MetaPath, MetaPathErr> MetaPath::make(std::string path) {
    const std::string_view name = path_text::file_name(path);
    if (name.empty()) return anvil::unexpected(MetaPathErr{});
    const auto parts = path_text::split_extension(name);
    if (!parts.has_extension || parts.extension != "toml") return anvil::unexpected(MetaPathErr{});
    // ".meta.toml" gives the stem ".meta" and so an empty asset name, which is refused.
    if (!parts.stem.ends_with(".meta") || parts.stem == ".meta") return anvil::unexpected(MetaPathErr{});
    return MetaPath(std::move(path));
}

std::string_view MetaPath::asset_name() const {
    const std::string_view stem = path_text::split_extension(path_text::file_name(path_)).stem;
    // Drops the 5 characters of ".meta", which `make` guarantees end the stem.
    return stem.substr(0, stem.size() - 5);
}

std::string MetaPath::data_path(std::string_view ext) const {
    // The directory part: everything before the file name, as written.
    const std::string_view name = path_text::file_name(path_);
    const std::string_view whole(path_);
    // `name` is a view into `path_`, so its offset is where the file name starts and the directory
    // keeps its own spelling; "tex.meta.toml" with "png" gives "tex.png" with no directory.
    const std::size_t name_at = static_cast<std::size_t>(name.data() - whole.data());
    std::string out(whole.substr(0, name_at));
    const std::string_view asset = asset_name();
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += path_text::split_extension(asset).stem;
    out.push_back('.');
    out += ext;
    return out;
}

std::string MetaPath::debug() const { return "MetaPath(" + debug_quoted(path_) + ")"; }

}  // namespace kiln::kla
