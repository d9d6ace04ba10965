/*
 * Wraps another FileSystem so every step first passes through admit, whether the step is asked of
 * it or of a folder it opened. Hooks run first; then a stopped run or a matching fault refuses the
 * step and the inner call is skipped. Only admitted steps are recorded for trace. FaultyFolder
 * reads the owner's private state as a friend, so both share one step count, one fault list and
 * the unsynced_ map that lose_unsynced_data cuts down.
 */
#include "vault/testing/faulty_file_system.hpp"

#include <unistd.h>

#include <utility>

#include "anvil/util/own_file.hpp"

namespace vault::testing {

namespace {

// A temporary's name as the trace shows it, the same in every run: "<base>.tmp-*".
std::string temporary_of(std::string_view base) { return std::string(base) + "." + std::string(kTemporaryKind) + "-*"; }

// Maps a real temporary name to its fixed trace form, but only when is_own_name confirms the part
// after the last "."+kTemporaryKind+"-". Any other name is shown unchanged, even one that merely
// contains that marker.
std::string shown(const std::string& name) {
    const size_t at = name.rfind("." + std::string(kTemporaryKind) + "-");
    if (at == std::string::npos || !anvil::util::is_own_name(name, name.substr(0, at), kTemporaryKind)) return name;
    return temporary_of(name.substr(0, at));
}

}  // namespace

std::string_view op_name(FsOp op) {
    switch (op) {
        case FsOp::CreateFolders: return "create_folders";
        case FsOp::OpenFolder: return "open_folder";
        case FsOp::Lock: return "lock";
        case FsOp::LockFile: return "lock_file";
        case FsOp::WriteFile: return "write_file";
        case FsOp::Sync: return "sync";
        case FsOp::CopyFile: return "copy_file";
        case FsOp::RemoveLeftovers: return "remove_leftovers";
        case FsOp::Rename: return "rename";
        case FsOp::Remove: return "remove";
        case FsOp::RemoveAll: return "remove_all";
        case FsOp::List: return "list";
        case FsOp::Exists: return "exists";
        case FsOp::OpenRead: return "open_read";
    }
    // Reached only for a value outside the enumerators; the trace then shows an empty op name.
    return {};
}

// The steps of a folder the inner file system opened, each admitted by the file system first.
class FaultyFolder final : public SaveFolder {
public:
    FaultyFolder(FaultyFileSystem& fs, std::unique_ptr<SaveFolder> inner)
        : SaveFolder(inner->path()), fs_(fs), inner_(std::move(inner)) {}

    FsResult lock(LockFor purpose) override {
        if (auto ec = fs_.admit(FsOp::Lock, path())) return anvil::unexpected(ec);
        return inner_->lock(purpose);
    }

    FsResult lock_with_file(LockFor purpose) override {
        if (auto ec = fs_.admit(FsOp::LockFile, path())) return anvil::unexpected(ec);
        return inner_->lock_with_file(purpose);
    }

    bool exists(std::string_view name, Look look) override {
        // A refused exists carries no error out: the name reads as absent.
        if (fs_.admit(FsOp::Exists, path() / name)) return false;
        return inner_->exists(name, look);
    }

    anvil::Result<NewFile, std::error_code> write_file(std::string_view name, std::span<const uint8_t> bytes) override {
        if (auto ec = fs_.admit(FsOp::WriteFile, path() / name)) return anvil::unexpected(ec);
        fs_.unsynced_[path() / name] = true;
        return inner_->write_file(name, bytes);
    }

    anvil::Result<NewFile, std::error_code> write_temporary(std::string_view base, std::span<const uint8_t> bytes) override {
        // Admitted under the generic temporary form, since the real name is known only once
        // written; the unsynced entry then uses that real name.
        if (auto ec = fs_.admit(FsOp::WriteFile, path() / temporary_of(base))) return anvil::unexpected(ec);
        auto written = inner_->write_temporary(base, bytes);
        if (written) fs_.unsynced_[path() / written->name()] = true;
        return written;
    }

    anvil::Result<NewFile, std::error_code> copy_to_temporary(std::string_view from, std::string_view base) override {
        if (auto ec = fs_.admit(FsOp::CopyFile, path() / from, path() / temporary_of(base))) return anvil::unexpected(ec);
        auto copied = inner_->copy_to_temporary(from, base);
        if (copied) fs_.unsynced_[path() / copied->name()] = true;
        return copied;
    }

    FsResult remove_leftovers(std::string_view base) override {
        if (auto ec = fs_.admit(FsOp::RemoveLeftovers, path() / base)) return anvil::unexpected(ec);
        return inner_->remove_leftovers(base);
    }

    FsResult sync(NewFile& file) override {
        // The trace gets the stable shown() form, while unsynced_ is keyed by the real name; only
        // a successful sync marks the file clean.
        if (auto ec = fs_.admit(FsOp::Sync, path() / shown(file.name()))) return anvil::unexpected(ec);
        FsResult r = inner_->sync(file);
        if (r) fs_.unsynced_[path() / file.name()] = false;
        return r;
    }

    FsResult replace(NewFile& file, std::string_view to) override {
        // Copied before the inner call so renamed() moves the dirty mark from the name the file
        // had before it went over `to`.
        const std::string from = file.name();
        if (auto ec = fs_.admit(FsOp::Rename, path() / shown(from), path() / to)) return anvil::unexpected(ec);
        FsResult r = inner_->replace(file, to);
        if (r) renamed(from, to);
        return r;
    }

    FsResult discard(NewFile& file) override {
        const std::filesystem::path name = path() / file.name();
        if (auto ec = fs_.admit(FsOp::Remove, path() / shown(file.name()))) return anvil::unexpected(ec);
        // Dropped before the inner discard runs, whatever it returns, under the real name rather
        // than the shown one.
        fs_.unsynced_.erase(name);
        return inner_->discard(file);
    }

    FsResult rename(std::string_view from, std::string_view to) override {
        if (auto ec = fs_.admit(FsOp::Rename, path() / from, path() / to)) return anvil::unexpected(ec);
        FsResult r = inner_->rename(from, to);
        if (r) renamed(from, to);
        return r;
    }

    FsResult remove(std::string_view name) override {
        if (auto ec = fs_.admit(FsOp::Remove, path() / name)) return anvil::unexpected(ec);
        fs_.unsynced_.erase(path() / name);
        return inner_->remove(name);
    }

    FsResult sync_folder() override {
        if (auto ec = fs_.admit(FsOp::Sync, path())) return anvil::unexpected(ec);
        return inner_->sync_folder();
    }

private:
    // The data goes with the file, synced or not.
    void renamed(std::string_view from, std::string_view to) {
        // A dirty `from` makes `to` dirty. A `from` never written through here, such as a file
        // made outside, leaves `to` clean. Whatever `to` held before is overwritten.
        const auto it = fs_.unsynced_.find(path() / from);
        fs_.unsynced_[path() / to] = it != fs_.unsynced_.end() && it->second;
        fs_.unsynced_.erase(path() / from);
    }

    FaultyFileSystem& fs_;
    std::unique_ptr<SaveFolder> inner_;
};

// counts_ holds the calls of op that reached the fault check, so with 2 writes counted,
// fail(WriteFile, 1) stores 3 and the next write fails. The fault stays listed but matches no
// later count.
void FaultyFileSystem::fail(FsOp op, int nth, std::errc error) {
    faults_.push_back({op, counts_[op] + nth, error});
}

void FaultyFileSystem::fail_always(FsOp op, std::errc error) { faults_.push_back({op, 0, error}); }

// Relative to changes admitted so far: stop_after(2) with 5 done sets 7, so the third change from
// now is refused.
void FaultyFileSystem::stop_after(size_t steps) { stop_at_ = changing_steps_ + steps; }

// steps_ counts every admit call, refused or not, so the hook fires on the nth call reaching admit
// from now.
void FaultyFileSystem::before_step(size_t nth, std::function<void()> action) {
    hooks_.push_back({steps_ + nth, std::move(action)});
}

void FaultyFileSystem::before_call(FsOp op, int nth, std::function<void()> action) {
    call_hooks_.push_back({op, asked_[op] + nth, std::move(action)});
}

// symlink_status keeps a dirty link from being followed, and each regular file is cut to half its
// size, 10 bytes becoming 5. A size error leaves the file as it is; every mark is then cleared.
void FaultyFileSystem::lose_unsynced_data() {
    for (const auto& [path, dirty] : unsynced_) {
        if (!dirty) continue;
        // A copy of a link is a link: it holds no data, and the file it leads to was not written.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) continue;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) std::filesystem::resize_file(path, size / 2, ec);
    }
    unsynced_.clear();
}

std::error_code FaultyFileSystem::admit(FsOp op, const std::filesystem::path& path, const std::filesystem::path& to) {
    // Hooks run before any refusal, so an action can change the files under a step about to be
    // refused; exchange empties each action so it runs once.
    ++steps_;
    for (Hook& hook : hooks_)
        if (hook.step == steps_ && hook.action) std::exchange(hook.action, nullptr)();
    const int asked = ++asked_[op];
    for (CallHook& hook : call_hooks_)
        if (hook.op == op && hook.call == asked && hook.action) std::exchange(hook.action, nullptr)();
    // Reads and plain opens are never stopped, so a test can still inspect files after a simulated
    // power cut.
    const bool changes = op != FsOp::OpenFolder && op != FsOp::Lock && op != FsOp::Exists && op != FsOp::List &&
                         op != FsOp::OpenRead;
    if (changes) {
        // Once stopped, stays stopped even if stop_after is called again. The refused step never
        // reaches counts_, so a stop does not shift later faults.
        if (stopped_ || changing_steps_ >= stop_at_) {
            stopped_ = true;
            return std::make_error_code(std::errc::io_error);
        }
    }
    // A faulted call is counted here but neither as a change nor in calls_, so trace lists only
    // admitted steps.
    const int n = ++counts_[op];
    for (const Fault& f : faults_)
        if (f.op == op && (f.remaining == n || f.remaining == 0)) return std::make_error_code(f.error);
    if (changes) ++changing_steps_;
    calls_.push_back({op, path, to});
    return {};
}

// Paths below base are shown relative. For /x against base /a, lexically_relative gives "../x", so
// that path is shown in full, as is one giving an empty result.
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

anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> FaultyFileSystem::open_folder(
    const std::filesystem::path& dir, FolderMode mode) {
    // Recorded before the inner open runs, so a folder the inner system fails to open still
    // appears in the trace.
    if (auto ec = admit(mode == FolderMode::Create ? FsOp::CreateFolders : FsOp::OpenFolder, dir))
        return anvil::unexpected(ec);
    auto opened = inner_.open_folder(dir, mode);
    if (!opened) return anvil::unexpected(opened.error());
    return std::unique_ptr<SaveFolder>(std::make_unique<FaultyFolder>(*this, std::move(*opened)));
}

FsResult FaultyFileSystem::write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
    if (auto ec = admit(FsOp::WriteFile, file)) return anvil::unexpected(ec);
    unsynced_[file] = true;
    return inner_.write_file(file, bytes);
}

FsResult FaultyFileSystem::remove(const std::filesystem::path& path) {
    if (auto ec = admit(FsOp::Remove, path)) return anvil::unexpected(ec);
    unsynced_.erase(path);
    return inner_.remove(path);
}

FsResult FaultyFileSystem::remove_all(const std::filesystem::path& path) {
    // unsynced_ keeps entries below the removed path; lose_unsynced_data passes over them since
    // symlink_status then finds no regular file.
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

}  // namespace vault::testing
