#include "velmora/runner/api/os.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/buffer.hpp"
#include "anvil/util/file_bytes.hpp"
#include "anvil/util/regular_file.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "anvil/util/utf8_scan.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/sdl_backend/clipboard.hpp"
#include "kiln/sdl_backend/message_box.hpp"
#include "velmora/app/atomic_file.hpp"
#include "velmora/app/build_info.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/file_names.hpp"
#include "velmora/host/log.hpp"
#include "velmora/host/sandbox.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::os {

namespace fs = std::filesystem;
namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace sdl = kiln::sdl_backend;
using anvil::stdlib::DsBuffer;

namespace {

// The largest file `buffer_load` reads into one buffer.
constexpr uint64_t kMaxBufferFileBytes = uint64_t(1) << 31;

std::string_view text_of(vm::String* s) { return s->view(); }

bool valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const anvil::util::Utf8Char c = anvil::util::decode_utf8_at(text, i);
        if (c.code_point == 0xFFFD && c.length == 1) return false;
        i += c.length;
    }
    return true;
}

// An operating-system failure as scripts read it: the platform's text and its code.
std::string io_text(int error_number) { return anvil::util::os_error_text(error_number); }
MessageError io_error(int error_number) { return MessageError{io_text(error_number)}; }
MessageError io_error(const std::error_code& ec) { return io_error(ec.value()); }
SandboxIoErr sandbox_io(MessageError e) { return SandboxIoErr(vm::RuntimeError(std::move(e))); }

// A script path with '\' read as '/', for operations that are not sandboxed.
std::string with_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<int64_t> code_of_errno() { return os_error_code(errno); }

using anvil::util::FolderEntry;
using anvil::util::LastLink;
using anvil::util::UniqueFd;
using anvil::util::WalkError;
using host::SandboxScope;

// The file builtins take paths inside LOCAL_DIR. Each call walks its path from LOCAL_DIR's
// descriptor once (`local_dir_open`, then one walk) and acts by descriptor on what that walk
// reached, so a folder swapped for a link meanwhile cannot lead it out. Only a path that leads
// out is refused as outside; any other failure on the way is the system's error.

// Replaces the entry with every byte of `bytes` (see `app::replace_file_at`: a failed write leaves
// what was there, and no link at the name is written through).
int write_whole_file(const FolderEntry& entry, std::string_view shown, std::span<const uint8_t> bytes) {
    if (entry.is_folder()) return EISDIR;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto replaced = app::replace_file_at(entry.folder.get(), entry.name, shown, 0644,
                                         [text](int fd) { return anvil::util::write_all(fd, text); });
    return replaced ? 0 : replaced.error().os_error;
}

// Copies the bytes of the open regular file `in` into a new file that replaces the entry `name` of
// `folder`, with `in`'s permission bits. Returns 0 or the system's error number.
int copy_into(int in, int folder, const std::string& name, std::string_view shown) {
    if (name.empty()) return EISDIR;
    struct stat st;
    if (::fstat(in, &st) != 0) return errno;
    auto replaced = app::replace_file_at(folder, name, shown, st.st_mode & 07777,
                                         [in](int out) { return anvil::util::copy_all(in, out); });
    return replaced ? 0 : replaced.error().os_error;
}

// Opens the regular file an entry names for reading; a pipe or a device in its place is refused
// (EINVAL) instead of waited on, a folder is EISDIR.
Result<UniqueFd, int> open_entry(const FolderEntry& entry) {
    if (entry.is_folder()) return unexpected(EISDIR);
    return anvil::util::open_regular_at(entry.folder.get(), entry.name.c_str());
}

// Whether something is at the entry; a link there now is looked at, not followed.
bool entry_exists(const FolderEntry& entry) {
    if (entry.is_folder()) return true;
    struct stat st;
    return ::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where a path inside LOCAL_DIR led for one operation: the entry reached and the path as the
// script named it, or why there is none.
struct Reached {
    FolderEntry entry;
    std::string normal;
};
Result<Reached, WalkError> reach_local(std::string_view path, SandboxScope scope, LastLink last) {
    auto inside = host::local_dir_open(path, scope);
    if (!inside) return unexpected(inside.error());
    auto entry = inside->reach(last);
    if (!entry) return unexpected(entry.error());
    return Reached{std::move(*entry), std::move(inside->normal)};
}

std::string dump_folder() { return fmt::format("{}/test_suite_dump_{}", app::local_dir(), ::getpid()); }

// ---- Data files ----------------------------------------------------------------------------

// A path outside LOCAL_DIR names a data-file asset by its file stem, whatever its folders say.
enum class DataFileMiss : uint8_t { NoStem, NoAsset, NotDataFile };
struct DataFileLookup {
    std::shared_ptr<kla::Bytes> bytes;  // set when found
    DataFileMiss miss = DataFileMiss::NoStem;
    kla::AssetId id{};  // the asset found by name
};

DataFileLookup find_data_file(vm::Context& cx, std::string_view path) {
    DataFileLookup out;
    const std::optional<std::string_view> stem = path_file_stem(path);
    if (!stem) return out;
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const std::optional<kla::AssetId> id = w->files_by_name.find(*stem);
    if (!id) {
        out.miss = DataFileMiss::NoAsset;
        return out;
    }
    out.id = *id;
    const kla::AssetEntry<assets::GmDataFile>* entry = w->assets.get<assets::GmDataFile>(*id);
    if (!entry || !entry->payload.bytes) {
        out.miss = DataFileMiss::NotDataFile;
        return out;
    }
    out.bytes = entry->payload.bytes;
    return out;
}

// ---- Files ---------------------------------------------------------------------------------

// Inside LOCAL_DIR: whether anything is at the path (a failed look is false). Outside: whether a
// data-file asset has the path's file stem for its name; the disk is not looked at.
bool file_exists(vm::Context& cx, vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::RootAndBelow, LastLink::Follow);
    if (reached) return entry_exists(reached->entry);
    if (!reached.error().is_outside()) return false;
    return find_data_file(cx, text_of(path)).bytes != nullptr;
}

// A walk that failed, in each builtin family's own form: the file error code, `SandboxIoErr`,
// or the folder builtins' message.
int64_t walk_code(const WalkError& e) { return e.is_outside() ? kOutsideSandboxCode : os_error_code(e.os_error); }
SandboxIoErr walk_sandbox_error(const WalkError& e) {
    if (e.is_outside()) return SandboxIoErr(FileAccessOutsideSandbox{});
    return sandbox_io(io_error(e.os_error));
}

std::optional<int64_t> file_delete(vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::Within, LastLink::Keep);
    if (!reached) return walk_code(reached.error());
    const FolderEntry& entry = reached->entry;
    if (entry.is_folder()) return os_error_code(EISDIR);
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0) return code_of_errno();
    return std::nullopt;
}

std::optional<int64_t> file_rename(vm::String* from, vm::String* to) {
    // Both paths are tested before either is walked: nothing moves when one lies outside.
    auto source = host::local_dir_open(text_of(from), SandboxScope::Within);
    auto target = host::local_dir_open(text_of(to), SandboxScope::Within);
    if (!source) return walk_code(source.error());
    if (!target) return walk_code(target.error());
    auto from_entry = source->reach(LastLink::Keep);
    if (!from_entry) return walk_code(from_entry.error());
    auto to_entry = target->reach(LastLink::Keep);
    if (!to_entry) return walk_code(to_entry.error());
    if (from_entry->is_folder() || to_entry->is_folder()) return os_error_code(EISDIR);
    if (::renameat(from_entry->folder.get(), from_entry->name.c_str(), to_entry->folder.get(), to_entry->name.c_str()) != 0)
        return code_of_errno();
    return std::nullopt;
}

// The target is the file a link there leads to: it is replaced and the link kept.
Result<void, SandboxIoErr> file_copy(vm::String* from, vm::String* to) {
    auto source = host::local_dir_open(text_of(from), SandboxScope::Within);
    auto target = host::local_dir_open(text_of(to), SandboxScope::Within);
    if (!source) return unexpected(walk_sandbox_error(source.error()));
    if (!target) return unexpected(walk_sandbox_error(target.error()));
    auto from_entry = source->reach(LastLink::Follow);
    if (!from_entry) return unexpected(walk_sandbox_error(from_entry.error()));
    auto in = open_entry(*from_entry);
    if (!in) return unexpected(sandbox_io(io_error(in.error())));
    auto to_entry = target->reach(LastLink::Follow);
    if (!to_entry) return unexpected(walk_sandbox_error(to_entry.error()));
    if (const int err = copy_into(in->get(), to_entry->folder.get(), to_entry->name, target->normal))
        return unexpected(sandbox_io(io_error(err)));
    return {};
}

// ---- Folders -------------------------------------------------------------------------------

MessageError not_in_local_dir(vm::String* path) {
    return MessageError{fmt::format("{} was not in the LOCAL_DIR ({}), which is required", text_of(path), app::local_dir())};
}

MessageError folder_walk_error(vm::String* path, const WalkError& e) {
    return e.is_outside() ? not_in_local_dir(path) : io_error(e.os_error);
}

Result<void, MessageError> directory_create(vm::String* path) {
    auto inside = host::local_dir_open(text_of(path));
    if (!inside) return unexpected(folder_walk_error(path, inside.error()));
    if (auto made = inside->create_folders(); !made) return unexpected(folder_walk_error(path, made.error()));
    return {};
}

// LOCAL_DIR itself is not removed: its name lies in the folder above it.
Result<void, MessageError> directory_destroy(vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::Within, LastLink::Keep);
    if (!reached) return unexpected(folder_walk_error(path, reached.error()));
    const FolderEntry& entry = reached->entry;
    if (entry.is_folder()) return unexpected(io_error(EBUSY));
    struct stat st;
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return unexpected(io_error(errno));
    if (!S_ISDIR(st.st_mode)) return unexpected(io_error(ENOTDIR));
    if (auto removed = anvil::util::remove_tree_at(entry.folder.get(), entry.name); !removed)
        return unexpected(io_error(removed.error()));
    return {};
}

Result<bool, FileAccessOutsideSandbox> directory_exists(vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::RootAndBelow, LastLink::Follow);
    if (reached) return entry_exists(reached->entry);
    if (reached.error().is_outside()) return unexpected(FileAccessOutsideSandbox{});
    return false;
}

vm::Value directory_collect(vm::Context& cx, vm::String* path, std::optional<int64_t> kinds) {
    const uint32_t bits = uint32_t(uint64_t(kinds.value_or(3)));
    vm::Array* out = vm::Array::create(cx);
    const std::string_view given = text_of(path);
    std::error_code ec;
    fs::directory_iterator it(with_slashes(given), ec);
    if (ec) return vm::Value::array(out);
    struct Listed {
        std::string name;
        bool folder;
    };
    std::vector<Listed> listed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        const fs::file_status st = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_symlink(st)) continue;
        listed.push_back({it->path().filename().string(), fs::is_directory(st)});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    const bool joined = !given.empty() && (given.back() == '/' || given.back() == '\\');
    for (const Listed& e : listed) {
        if (!(bits & (e.folder ? 2u : 1u))) continue;
        std::string full(given);
        if (!joined) full.push_back('/');
        full += e.name;
        if (!valid_utf8(full)) continue;
        out->push(cx, vm::Value::string(vm::intern_string(cx, full)));
    }
    return vm::Value::array(out);
}

// ---- File names ----------------------------------------------------------------------------

vm::String* filename_name(vm::Context& cx, vm::String* path) {
    return vm::intern_string(cx, path_file_name(text_of(path)).value_or(std::string_view()));
}

vm::String* filename_change_ext(vm::Context& cx, vm::String* path, vm::String* ext) {
    return vm::intern_string(cx, path_change_extension(text_of(path), text_of(ext)));
}

// ---- Buffers -------------------------------------------------------------------------------


Result<vm::Value, MessageError> buffer_load_inside(vm::Context& cx, const Reached& reached) {
    auto file = open_entry(reached.entry);
    if (!file) {
        if (file.error() == EINVAL)
            return unexpected(MessageError{fmt::format("{} is not a regular file (a pipe, socket or device), so it is "
                                                       "not read", reached.normal)});
        return unexpected(io_error(file.error()));
    }
    struct stat st;
    if (::fstat(file->get(), &st) != 0) return unexpected(io_error(errno));
    if (uint64_t(st.st_size) > kMaxBufferFileBytes) {
        return unexpected(MessageError{fmt::format("{} is {} bytes, more than a buffer can hold ({} bytes)",
                                                   reached.normal, uint64_t(st.st_size), kMaxBufferFileBytes)});
    }
    auto bytes = anvil::util::read_all<std::vector<uint8_t>>(file->get(), kMaxBufferFileBytes);
    if (!bytes && bytes.error() == EFBIG) {
        return unexpected(MessageError{fmt::format("{} grew past {} bytes while it was read, more than a buffer can "
                                                   "hold", reached.normal, kMaxBufferFileBytes)});
    }
    if (!bytes) return unexpected(io_error(bytes.error()));
    DsBuffer buffer = anvil::stdlib::buffer_from_bytes(std::move(*bytes), anvil::stdlib::BufferKind::Grow, 1);
    return vm::Value::user_data(anvil::stdlib::buffer_into_userdata(cx, std::move(buffer)));
}

// A path inside LOCAL_DIR is read from the disk and never from the data files, whatever fails.
Result<vm::Value, MessageError> buffer_load(vm::Context& cx, vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::RootAndBelow, LastLink::Follow);
    if (reached) return buffer_load_inside(cx, *reached);
    if (!reached.error().is_outside()) return unexpected(io_error(reached.error().os_error));
    DataFileLookup found = find_data_file(cx, text_of(path));
    if (!found.bytes) {
        switch (found.miss) {
            case DataFileMiss::NoStem: return unexpected(MessageError{"path provided did not have a file_stem"});
            case DataFileMiss::NoAsset:
                return unexpected(MessageError{fmt::format("{} did not exist", text_of(path))});
            case DataFileMiss::NotDataFile:
                return unexpected(MessageError{fmt::format("{:x} was not a data_file", uint64_t(found.id))});
        }
    }
    DsBuffer buffer = anvil::stdlib::buffer_from_bytes(*found.bytes, anvil::stdlib::BufferKind::Grow, 1);
    return vm::Value::user_data(anvil::stdlib::buffer_into_userdata(cx, std::move(buffer)));
}

}  // namespace

namespace {

// The file a link at the path leads to is replaced, and the link kept.
std::optional<int64_t> buffer_save(BufferArg buffer, vm::String* path) {
    auto reached = reach_local(text_of(path), SandboxScope::Within, LastLink::Follow);
    if (!reached) return walk_code(reached.error());
    const DsBuffer::Ref ref = buffer.buffer->borrow();
    if (const int err = write_whole_file(reached->entry, reached->normal, ref.bytes())) return os_error_code(err);
    return std::nullopt;
}

// ---- Clipboard, clocks, message boxes -------------------------------------------------------

bool has_clipboard(const kle::Engine& engine) { return engine.platform && sdl::is_sdl_platform(*engine.platform); }

vm::String* clipboard_get_text(vm::Context& cx) {
    std::string text;
    if (has_clipboard(*borrow<kle::Engine>(cx))) text = sdl::clipboard_text();
    if (!valid_utf8(text)) text.clear();
    return vm::intern_string(cx, text);
}

void clipboard_set_text(vm::Context& cx, vm::String* text) {
    if (has_clipboard(*borrow<kle::Engine>(cx))) sdl::set_clipboard_text(text_of(text));
}

// Whole seconds and the nanoseconds below them since the frame clock started, in `unit_nanos`
// units (1,000 for microseconds, 1,000,000 for milliseconds).
int64_t elapsed_in(vm::Context& cx, uint32_t unit_nanos) {
    const kle::Duration d = borrow<kle::Engine>(cx)->clock.elapsed();
    const uint64_t per_second = 1'000'000'000u / unit_nanos;
    const uint64_t whole = d.secs() > uint64_t(INT64_MAX) / per_second ? uint64_t(INT64_MAX) : d.secs() * per_second;
    const uint64_t total = whole + d.subsec_nanos() / unit_nanos;
    return total > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(total);
}

int64_t get_timer(vm::Context& cx) { return elapsed_in(cx, 1'000); }
int64_t current_time(vm::Context& cx) { return elapsed_in(cx, 1'000'000); }

// An error box titled with the project's name; returns once it is closed. Without a display the
// text goes to the log and the script gets the platform's error; with CI set and a display, the
// text goes to the log and the call succeeds, so a watched-by-nobody run never blocks.
Result<void, MessageError> show_message(vm::Context& cx, vm::String* text) {
    const FreezeRef<kle::Engine> engine = borrow<kle::Engine>(cx);
    if (!sdl::message_box_display_available()) {
        runner_log().info("show_message: {}", text_of(text));
        return unexpected(MessageError{std::string(sdl::kNoMessageBoxDisplay)});
    }
    if (sdl::message_boxes_suppressed()) {
        runner_log().info("show_message: {}", text_of(text));
        return {};
    }
    auto shown = sdl::show_message_box(engine->project_settings.name, text_of(text), sdl::MessageBoxKind::Error);
    if (!shown) return unexpected(MessageError{shown.error().message()});
    return {};
}

// ---- Environment, build identity, errors ---------------------------------------------------

std::optional<vm::String*> environment_get_variable(vm::Context& cx, vm::String* name) {
    const std::string key(text_of(name));
    if (key.empty() || key.find('\0') != std::string::npos || key.find('=') != std::string::npos) return std::nullopt;
    const char* value = std::getenv(key.c_str());
    if (!value || !valid_utf8(value)) return std::nullopt;
    return vm::intern_string(cx, value);
}

vm::String* os_get_version(vm::Context& cx) { return vm::intern_string(cx, app::kVersion); }
vm::String* os_get_sha(vm::Context& cx) { return vm::intern_string(cx, app::source_revision()); }

Result<void, MessageError> show_error(vm::String* text) { return unexpected(MessageError{std::string(text_of(text))}); }

// ---- Test-suite services -------------------------------------------------------------------

vm::String* get_test_suite_dump(vm::Context& cx) { return vm::intern_string(cx, dump_folder()); }

Result<void, SandboxIoErr> clean_orphan_dumps() {
    if (auto failed = clean_orphan_dumps_in(host::local_dir_root().resolved, uint32_t(::getpid()), proc_process_query())) {
        return unexpected(sandbox_io(MessageError{std::move(*failed)}));
    }
    return {};
}

Result<vm::String*, SandboxIoErr> copy_upgrade_targets(vm::Context& cx) {
    const char* project = std::getenv("VELMORA_PROJECT_DIR");
    if (!project || !*project) return unexpected(sandbox_io(MessageError{"VELMORA_PROJECT_DIR is not set"}));
    const fs::path project_dir = fs::path(with_slashes(project)).lexically_normal();
    fs::path parent = project_dir.has_filename() ? project_dir.parent_path() : project_dir.parent_path().parent_path();
    if (parent.empty() || parent == project_dir) {
        return unexpected(sandbox_io(MessageError{fmt::format("VELMORA_PROJECT_DIR {} has no parent folder", project)}));
    }
    const fs::path source = parent / "tools" / "upgrade_targets";
    const std::string destination = dump_folder() + "/saves";
    // The dump folder's name is known to anything that knows the process id: a link put there,
    // beforehand or meanwhile, must not carry the copies out of LOCAL_DIR. The folder is reached
    // once and every copy goes into it by descriptor.
    auto inside = host::local_dir_open(destination);
    if (!inside) return unexpected(walk_sandbox_error(inside.error()));
    auto folder = inside->create_folders();
    if (!folder) return unexpected(walk_sandbox_error(folder.error()));
    std::error_code ec;
    std::vector<fs::path> files;
    fs::directory_iterator it(source, ec);
    if (ec) return unexpected(sandbox_io(io_error(ec)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return unexpected(sandbox_io(io_error(ec)));
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) files.push_back(it->path());  // links followed
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // The project's own folder is read as named; only what is written is walked.
        auto in = anvil::util::open_regular_file(file.native());
        if (!in) return unexpected(sandbox_io(io_error(in.error().os_error)));
        const std::string shown = destination + "/" + file.filename().native();
        if (const int err = copy_into(in->get(), folder->folder.get(), file.filename().native(), shown))
            return unexpected(sandbox_io(io_error(err)));
    }
    return vm::intern_string(cx, destination);
}

const BuiltinRow kOsBuiltins[] = {
    VELMORA_API_BUILTIN(os, clipboard_get_text),
    VELMORA_API_BUILTIN(os, clipboard_set_text),
    VELMORA_API_BUILTIN(os, environment_get_variable),
    VELMORA_API_BUILTIN(os, show_error),
    VELMORA_API_BUILTIN(os, show_message),
    VELMORA_API_BUILTIN(os, get_timer),
    VELMORA_API_BUILTIN(os, file_exists),
    VELMORA_API_BUILTIN(os, file_rename),
    VELMORA_API_BUILTIN(os, file_copy),
    VELMORA_API_BUILTIN(os, file_delete),
    VELMORA_API_BUILTIN(os, filename_change_ext),
    VELMORA_API_BUILTIN(os, filename_name),
    VELMORA_API_BUILTIN(os, copy_upgrade_targets),
    VELMORA_API_BUILTIN(os, get_test_suite_dump),
    VELMORA_API_BUILTIN(os, clean_orphan_dumps),
    VELMORA_API_BUILTIN(os, buffer_save),
    VELMORA_API_BUILTIN(os, buffer_load),
    VELMORA_API_BUILTIN(os, directory_exists),
    VELMORA_API_BUILTIN(os, directory_collect),
    VELMORA_API_BUILTIN(os, directory_destroy),
    VELMORA_API_BUILTIN(os, directory_create),
    VELMORA_API_BUILTIN(os, os_get_sha),
    VELMORA_API_BUILTIN(os, os_get_version),
};

// Registered apart from the rest of the module, late in the global set.
const BuiltinRow kOsLateBuiltins[] = {
    VELMORA_API_BUILTIN(os, current_time),
};

// Whether "/proc/<pid>" exists.
class ProcProcessQuery final : public ProcessQuery {
public:
    ProcessState state(uint32_t pid) const override {
        const std::string path = fmt::format("/proc/{}", pid);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) return ProcessState::Running;
        return errno == ENOENT ? ProcessState::Gone : ProcessState::Unknown;
    }
};

}  // namespace

int64_t os_error_code(int error_number) {
    switch (error_number) {
        case 0: return 2147483647;
        case ENOENT: return 2;
        case EACCES:
        case EPERM: return 5;
        default: return int64_t(int32_t(error_number));
    }
}

const ProcessQuery& proc_process_query() {
    static const ProcProcessQuery query;
    return query;
}

std::optional<uint32_t> dump_folder_pid(std::string_view name) {
    constexpr std::string_view kPrefix = "test_suite_dump_";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = name.substr(kPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        if (value > 4294967295u) return std::nullopt;
    }
    return uint32_t(value);
}

std::optional<std::string> clean_orphan_dumps_in(const std::string& root, uint32_t own_pid, const ProcessQuery& query) {
    auto folder = anvil::util::RootedFolder::open(root);
    if (!folder) return io_text(folder.error());
    auto listed = anvil::util::list_folder(folder->fd());
    if (!listed) return io_text(listed.error());
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const anvil::util::ListedEntry& entry : *listed) {
        if (entry.kind != anvil::util::ListedEntry::Kind::Folder) continue;  // never a link
        if (!valid_utf8(entry.name)) continue;
        auto pid = dump_folder_pid(entry.name);
        if (!pid || *pid == own_pid) continue;
        if (query.state(*pid) != ProcessState::Gone) continue;
        if (auto removed = anvil::util::remove_tree_at(folder->fd(), entry.name); !removed && removed.error() != ENOENT)
            return io_text(removed.error());
    }
    return std::nullopt;
}

std::span<const BuiltinRow> os_builtins() { return kOsBuiltins; }
std::span<const BuiltinRow> os_late_builtins() { return kOsLateBuiltins; }

}  // namespace velmora::runner::api::os
