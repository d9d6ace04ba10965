#include "kiln/kla/file_system_loader.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

KlaResult<Bytes> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    if (S_ISDIR(st.st_mode)) return anvil::unexpected(ErrorReport(os_error_text(EISDIR)));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxDataFileSize)
        return anvil::unexpected(ErrorReport(fmt::format("file of {} bytes is larger than the limit of {}", st.st_size,
                                                         kMaxDataFileSize)));
    Bytes out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return anvil::unexpected(ErrorReport(os_error_text(errno)));
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > kMaxDataFileSize)
            return anvil::unexpected(ErrorReport(fmt::format("file is larger than the limit of {}", kMaxDataFileSize)));
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

bool inside(const std::string& real, const std::string& real_root) {
    return path_starts_with(real, real_root);
}

}  // namespace

KlaResult<Bytes> FileSystemBinaryReader::read(std::string_view path) const {
    const std::string p(path);
    const auto real = real_path(p);
    if (!real) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    const auto real_root = real_root_ ? real_root_ : real_path(root_);
    if (!real_root || !inside(*real, *real_root))
        return anvil::unexpected(ErrorReport(fmt::format("`{}` lies outside the asset folder", p)));
    return read_whole_file(*real);
}

FileSystemLoader::FileSystemLoader(std::string root) : root_(std::move(root)), real_root_(real_path(root_)) {}

std::vector<std::string> walk_asset_folder(const std::string& root) {
    std::vector<std::string> out;
    const auto real_root = real_path(root);
    if (!real_root) return out;
    auto keep = [&](const fs::path& p) {
        if (!check_utf8(p.native())) out.push_back(p.native());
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
    const std::vector<std::string> paths = walk_asset_folder(root_);
    std::vector<std::optional<KlaResult<MetaPathData>>> found(paths.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            auto meta_path = MetaPath::make(paths[i]);
            if (!meta_path) continue;
            found[i].emplace(read_meta(std::move(*meta_path)));
        }
    });
    left_out_.clear();
    return keep_read_metas(paths, found, left_out_);
}

KlaResult<MetaPathData> FileSystemLoader::read_meta(MetaPath meta_path) const {
    auto bytes = FileSystemBinaryReader(root_, real_root_).read(meta_path.path());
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
