#pragma once
// The crash reports the program builds itself: the script-error event, the non-fatal report of a
// script, the panic event, and the data set on the main thread's scope (GPU and checksum
// contexts, the crash screenshot). Every event carries the release, the build kind as its
// environment, the device identifier as its user and the OS description as the tag
// "device_string".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/app/crash_event.hpp"

namespace velmora::app {

// What the renderer reports of its OpenGL context.
struct GpuInfo {
    std::string renderer;
    std::string version;
    std::string driver_version;
    std::string vendor;
    bool gles = false;
    std::string shading_language_version;
    uint64_t max_texture_size = 0;
};

// Sets "gpu" and, once the checksum status is set, "checksums" on this thread's scope.
void set_crash_scope_contexts(const GpuInfo& gpu);

// Puts the PNG bytes on this thread's scope as "screenshot.png"; later reports carry it too.
void attach_crash_screenshot(std::vector<char> png);

// Opens the regular file a path names inside LOCAL_DIR, by the sandbox's own walk, or says why not
// (outside, or the system's error: ENOENT, EISDIR, EINVAL for what is not a regular file, ...).
// The attachment reads that descriptor, never the path again. The sandbox of the script host
// installs its own at start-up; until then no save file is attached.
using LocalDirFileOpener = anvil::Result<anvil::util::UniqueFd, anvil::util::WalkError> (*)(std::string_view path);
void set_local_dir_file_opener(LocalDirFileOpener opener);

// Save files larger than this are not attached.
inline constexpr uint64_t kMaxSaveAttachmentBytes = 64ull << 20;

// The attachment name of a save path: its last component, "save.sav" when it has none.
std::string save_attachment_name(std::string_view path);

// The save file at `path` as an attachment, when it passes the path check and is a regular file
// of at most 64 MiB; otherwise none, with a WARN naming the path and why.
std::optional<SharedAttachment> attach_save_file(std::string_view path);

// The source text of the script chunks, for context lines around script frames.
class ScriptSourceProvider {
public:
    virtual ~ScriptSourceProvider() = default;
    // The source of the chunk named `chunk_name`, or null.
    virtual const std::string* script_source(std::string_view chunk_name) const = 0;
};
// Start-up installs the provider over the loaded script assets; it must outlive every report.
void set_script_source_provider(const ScriptSourceProvider* provider);
const ScriptSourceProvider* script_source_provider();

// One frame per entry of the script call stack, in its order: script entries with file, line and
// up to five context lines either side; native entries with only their symbol address.
std::vector<StackFrame> script_crash_frames(const anvil::vm::RunnerError& error, const ScriptSourceProvider* sources);

// An exception-state result as a report context: an object as it is, anything else under "value".
anvil::stdlib::JsonValue context_from_exception_state(anvil::stdlib::JsonValue value);

// Completes and captures a script-side event: takes "last_save_path" out of `context` (attaching
// the file by the rules of `attach_save_file`), adds release, build kind, user, tag, platform
// "__other" and each remaining context entry as a context of the same name. Returns the event id,
// or none without a crash-report client.
std::optional<std::string> build_crash_report(CrashLevel level, std::optional<ExceptionRecord> exception,
                                              std::optional<LogEntry> message, anvil::stdlib::JsonValue context);

// The fatal script-error event: type "runtime error" or "script error", module "vm".
std::optional<std::string> send_script_error_report(const anvil::vm::RunnerError& error,
                                                    std::vector<StackFrame> frames,
                                                    anvil::stdlib::JsonValue context);

// A script's error reported while the game goes on: level error, the message "{}: %s" with the
// title in place of "{}" and the details as its parameter.
std::optional<std::string> report_nonfatal_error(std::string_view title, std::string_view details,
                                                 anvil::stdlib::JsonValue context);

// The native frames of the calling thread, oldest call first.
std::vector<StackFrame> native_stack_frames(int skip = 0);

// The panic event: platform "native", type "panic", mechanism "panic" unhandled, the current
// thread's stack and the "checksums" context.
std::optional<std::string> send_panic_report(std::string_view message);

}  // namespace velmora::app
