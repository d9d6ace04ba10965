#include "kiln/kla/file_system_loader.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "kiln/kla/mapped_file.hpp"
#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

namespace fs = std::filesystem;

namespace {

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool inside(const std::string& real, const std::string& real_root) {
    return path_starts_with(real, real_root);
}

// Why a link that the walk does not follow cannot be read: where it leads, out of the folder or
// nowhere.
std::string leaving_link_reason(const fs::path& link, const std::optional<std::string>& target) {
    if (target) return fmt::format("it is a link that leads out of the asset folder, to `{}`", *target);
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    return fmt::format("it is a link to `{}`, which does not exist", ec ? std::string("?") : to.native());
}

}  // namespace

KlaResult<Bytes> FileSystemBinaryReader::read(std::string_view path, std::uint64_t max_size) const {
    const std::string p(path);
    const auto real = real_path(p);
    if (!real) {
        const int e = errno;
        return anvil::unexpected(file_report({p, e, os_error_text(e)}));
    }
    const auto real_root = real_root_ ? real_root_ : real_path(root_);
    if (!real_root || !inside(*real, *real_root))
        return anvil::unexpected(ErrorReport(fmt::format("`{}` lies outside the asset folder", p)));
    auto bytes = anvil::util::read_regular_file<Bytes>(*real, max_size);
    if (!bytes) return anvil::unexpected(file_report(std::move(bytes).error()));
    return std::move(*bytes);
}

FileSystemLoader::FileSystemLoader(std::string root) : root_(std::move(root)), real_root_(real_path(root_)) {}

std::vector<std::string> walk_asset_folder(const std::string& root, std::vector<std::string>* links_out) {
    std::vector<std::string> out;
    const auto real_root = real_path(root);
    if (!real_root) return out;
    auto keep = [&](const fs::path& p, std::string why_not_read = {}) {
        if (check_utf8(p.native())) return;
        out.push_back(p.native());
        if (links_out) links_out->push_back(std::move(why_not_read));
    };
    keep(fs::path(root));

    std::error_code ec;
    std::vector<fs::directory_iterator> stack;
    stack.emplace_back(fs::path(root), ec);
    if (ec) return out;
    while (!stack.empty()) {
        if (stack.back() == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *stack.back();
        stack.back().increment(ec);
        if (ec) stack.back() = fs::directory_iterator();  // stop listing a directory that fails
        std::error_code sec;
        if (entry.is_symlink(sec)) {
            const auto target = real_path(entry.path().native());
            if (target && inside(*target, *real_root)) keep(entry.path());
            else if (links_out) keep(entry.path(), leaving_link_reason(entry.path(), target));
            continue;
        }
        keep(entry.path());
        if (entry.is_directory(sec)) {
            fs::directory_iterator sub(entry.path(), sec);
            if (!sec) stack.push_back(std::move(sub));
        }
    }
    return out;
}

std::vector<MetaPathData> FileSystemLoader::load_metas() const {
    // A meta file that is a link out of the folder is passed over unread, with a word, like any
    // other meta file that cannot be read.
    std::vector<std::string> links_out;
    const std::vector<std::string> paths = walk_asset_folder(root_, &links_out);
    std::vector<std::optional<KlaResult<MetaPathData>>> found(paths.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            auto meta_path = MetaPath::make(paths[i]);
            if (!meta_path) continue;
            if (!links_out[i].empty()) found[i].emplace(anvil::unexpected(ErrorReport(std::move(links_out[i]))));
            else found[i].emplace(read_meta(std::move(*meta_path)));
        }
    });
    left_out_.clear();
    return keep_read_metas(paths, found, left_out_);
}

KlaResult<MetaPathData> FileSystemLoader::read_meta(MetaPath meta_path) const {
    auto bytes = FileSystemBinaryReader(root_, real_root_).read(meta_path.path(), kMaxTomlFileSize);
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    std::string text(bytes->begin(), bytes->end());
    if (auto bad = check_utf8(text)) return anvil::unexpected(ErrorReport(utf8_error_text(text, *bad)));
    auto meta = parse_meta_properties(text);
    if (!meta) return anvil::unexpected(std::move(meta).error());
    return MetaPathData{std::move(meta_path), std::move(*meta), std::move(text)};
}

KlaResult<MetaPathData> FileSystemLoader::load_meta_path_data(MetaPath meta_path) const {
    std::string path = meta_path.path();
    auto data = read_meta(std::move(meta_path));
    // A meta file that parses but is broken says which file; an unreadable one says why already.
    if (!data && data.error().cause<TomlError>())
        return anvil::unexpected(std::move(data).error().context(fmt::format("failed to read meta_data in `{}`", path)));
    return data;
}

}  // namespace kiln::kla
