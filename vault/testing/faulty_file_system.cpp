#include "vault/testing/faulty_file_system.hpp"

#include <unistd.h>

namespace vault::testing {

std::string_view op_name(FsOp op) {
    switch (op) {
        case FsOp::CreateDirectories: return "create_directories";
        case FsOp::WriteFile: return "write_file";
        case FsOp::Sync: return "sync";
        case FsOp::CopyFile: return "copy_file";
        case FsOp::Rename: return "rename";
        case FsOp::Remove: return "remove";
        case FsOp::RemoveAll: return "remove_all";
        case FsOp::List: return "list";
        case FsOp::Exists: return "exists";
        case FsOp::OpenRead: return "open_read";
        case FsOp::Lock: return "lock";
    }
    return {};
}

void FaultyFileSystem::fail(FsOp op, int nth, std::errc error) {
    faults_.push_back({op, counts_[op] + nth, error});
}

void FaultyFileSystem::stop_after(size_t steps) { stop_at_ = changing_steps_ + steps; }

void FaultyFileSystem::lose_unsynced_data() {
    for (const auto& [path, dirty] : unsynced_) {
        if (!dirty) continue;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) std::filesystem::resize_file(path, size / 2, ec);
    }
    unsynced_.clear();
}

std::error_code FaultyFileSystem::admit(FsOp op, const std::filesystem::path& path, const std::filesystem::path& to) {
    const bool changes = op != FsOp::Exists && op != FsOp::List && op != FsOp::OpenRead && op != FsOp::Lock;
    if (changes) {
        if (stopped_ || changing_steps_ >= stop_at_) {
            stopped_ = true;
            return std::make_error_code(std::errc::io_error);
        }
    }
    const int n = ++counts_[op];
    for (const Fault& f : faults_)
        if (f.op == op && f.remaining == n) return std::make_error_code(f.error);
    if (changes) ++changing_steps_;
    calls_.push_back({op, path, to});
    return {};
}

std::vector<std::string> FaultyFileSystem::trace(const std::filesystem::path& base) const {
    auto show = [&base](const std::filesystem::path& p) {
        if (base.empty()) return p.native();
        const auto rel = p.lexically_relative(base);
        return rel.empty() || rel.native().starts_with("..") ? p.native() : rel.native();
    };
    std::vector<std::string> out;
    for (const Call& c : calls_) {
        std::string line(op_name(c.op));
        line += ' ';
        line += show(c.path);
        if (!c.to.empty()) line += " -> " + show(c.to);
        out.push_back(std::move(line));
    }
    return out;
}

FsResult FaultyFileSystem::create_directories(const std::filesystem::path& dir) {
    if (auto ec = admit(FsOp::CreateDirectories, dir)) return anvil::unexpected(ec);
    return inner_.create_directories(dir);
}

FsResult FaultyFileSystem::write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
    if (auto ec = admit(FsOp::WriteFile, file)) return anvil::unexpected(ec);
    unsynced_[file] = true;
    return inner_.write_file(file, bytes);
}

FsResult FaultyFileSystem::sync(const std::filesystem::path& path) {
    if (auto ec = admit(FsOp::Sync, path)) return anvil::unexpected(ec);
    FsResult r = inner_.sync(path);
    if (r) unsynced_[path] = false;
    return r;
}

FsResult FaultyFileSystem::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto ec = admit(FsOp::CopyFile, from, to)) return anvil::unexpected(ec);
    unsynced_[to] = true;
    return inner_.copy_file(from, to);
}

FsResult FaultyFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto ec = admit(FsOp::Rename, from, to)) return anvil::unexpected(ec);
    FsResult r = inner_.rename(from, to);
    if (r) {
        // The data goes with the file, synced or not.
        const auto it = unsynced_.find(from);
        unsynced_[to] = it != unsynced_.end() && it->second;
        unsynced_.erase(from);
    }
    return r;
}

FsResult FaultyFileSystem::remove(const std::filesystem::path& path) {
    if (auto ec = admit(FsOp::Remove, path)) return anvil::unexpected(ec);
    unsynced_.erase(path);
    return inner_.remove(path);
}

FsResult FaultyFileSystem::remove_all(const std::filesystem::path& path) {
    if (auto ec = admit(FsOp::RemoveAll, path)) return anvil::unexpected(ec);
    return inner_.remove_all(path);
}

anvil::Result<DirListing, std::error_code> FaultyFileSystem::list(const std::filesystem::path& dir) {
    if (auto ec = admit(FsOp::List, dir)) return anvil::unexpected(ec);
    return inner_.list(dir);
}

bool FaultyFileSystem::exists(const std::filesystem::path& path) {
    if (admit(FsOp::Exists, path)) return false;
    return inner_.exists(path);
}

anvil::Result<File, std::error_code> FaultyFileSystem::open_read(const std::filesystem::path& file) {
    if (auto ec = admit(FsOp::OpenRead, file)) return anvil::unexpected(ec);
    return inner_.open_read(file);
}

anvil::Result<FolderLock, std::error_code> FaultyFileSystem::lock(const std::filesystem::path& dir, LockKind kind) {
    if (auto ec = admit(FsOp::Lock, dir)) return anvil::unexpected(ec);
    return inner_.lock(dir, kind);
}

}  // namespace vault::testing
