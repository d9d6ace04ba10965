/*
 * Builds the crash reports the program sends itself and captures them through the crash-report
 * client. Script-side reports go through `build_crash_report`. It pulls a "last_save_path" entry
 * out of the context, attaches that save file through the installed LOCAL_DIR opener and turns the
 * remaining entries into contexts. Panics use `send_panic_report` with native frames from
 * `backtrace`. Both fill the shared fields with `fill_common`. The file opener and the script
 * source provider are process-wide atomics, stored with release and loaded with acquire, and are
 * set once at start-up.
 */
#include "velmora/app/crash_report.hpp"

#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "anvil/util/file_bytes.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "velmora/app/checksum_status.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/os_info.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

std::atomic<LocalDirFileOpener> g_file_opener{nullptr};
std::atomic<const ScriptSourceProvider*> g_sources{nullptr};

// Number of source lines taken on each side of a script frame's line.
constexpr size_t kContextLines = 5;

spdlog::logger& log() {
    // The logger is looked up once, on first use.
    static spdlog::logger& l = log_target("velmora::crash_report");
    return l;
}

// Source lines without their line ends ("\n" or "\r\n"); a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // "a\r\nb\n" gives ["a", "b"], and "a\n\nb" gives ["a", "", "b"]. A "\r" on a last line with
    // no "\n" is kept.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string last_component(std::string_view name) {
    size_t sep = name.find_last_of("/\\");
    std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    // A name ending in a separator has an empty last part, so the whole name is returned;
    // "scripts/main.lua" gives "main.lua".
    return std::string(last.empty() ? name : last);
}

// Fills the fields every event of the program carries.
void fill_common(CrashEvent& e, const CrashClient& client) {
    e.release = client.release();
    e.user_id = format_uuid(device_identifier());
    // Replaces any tags set before with the single "device_string" tag.
    e.tags = {{"device_string", os_description()}};
    e.environment = std::string(build_kind());
}

}  // namespace

void set_crash_scope_contexts(const GpuInfo& gpu) {
    // Empty strings are left out of the GPU context; name, API type and texture size are always
    // present.
    JsonValue::Object m{{"name", JsonValue::string(gpu.renderer)},
                        {"api_type", JsonValue::string(gpu.gles ? "OpenGL ES" : "OpenGL")},
                        {"max_texture_size", JsonValue::unsigned_integer(gpu.max_texture_size)}};
    if (!gpu.version.empty()) m.push_back({"version", JsonValue::string(gpu.version)});
    if (!gpu.driver_version.empty()) m.push_back({"driver_version", JsonValue::string(gpu.driver_version)});
    if (!gpu.vendor.empty()) m.push_back({"vendor_name", JsonValue::string(gpu.vendor)});
    if (!gpu.shading_language_version.empty())
        m.push_back({"graphics_shader_level", JsonValue::string(gpu.shading_language_version)});
    CrashScope& scope = CrashScope::current();
    scope.set_context("gpu", JsonValue::object(std::move(m)));
    // The "checksums" context is set only when the checksum status yields one.
    if (auto checksums = ChecksumStatus::to_context()) scope.set_context("checksums", std::move(*checksums));
}

void attach_crash_screenshot(std::vector<char> png) {
    CrashScope::current().add_attachment(
        std::make_shared<const Attachment>(Attachment{"screenshot.png", "image/png", std::move(png)}));
}

void set_local_dir_file_opener(LocalDirFileOpener opener) { g_file_opener.store(opener, std::memory_order_release); }

// Only '/' counts as a separator here. "saves/./" strips to "saves", "saves/slot1.sav/" gives
// "slot1.sav", and "a/.." or "" gives "save.sav".
std::string save_attachment_name(std::string_view path) {
    // Like a path's file name: trailing separators and "." components do not count, ".." ends it.
    while (true) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path.ends_with("/.") || path == ".") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    size_t sep = path.rfind('/');
    std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (last.empty() || last == "..") return "save.sav";
    return std::string(last);
}

std::optional<SharedAttachment> attach_save_file(std::string_view path) {
    const std::string p(path);
    LocalDirFileOpener open = g_file_opener.load(std::memory_order_acquire);
    if (!open) {
        log().warn("last_save_path `{}` not attached: no LOCAL_DIR check is installed", p);
        return std::nullopt;
    }
    // The opener both checks the path and opens it, so the bytes come from the descriptor it
    // returns.
    auto file = open(path);
    if (!file) {
        const anvil::util::WalkError& e = file.error();
        if (e.is_outside())
            log().warn("last_save_path `{}` not attached: it is not a file inside LOCAL_DIR", p);
        else if (e.os_error == EISDIR || e.os_error == EINVAL || e.os_error == ENOENT)
            log().warn("last_save_path `{}` not attached: it is not a regular file", p);
        else
            log().warn("last_save_path `{}` not attached: it cannot be read", p);
        return std::nullopt;
    }
    // The read is capped at the limit; EFBIG marks a file larger than that.
    auto bytes = anvil::util::read_all<std::vector<char>>(file->get(), kMaxSaveAttachmentBytes);
    if (!bytes) {
        if (bytes.error() == EFBIG)
            log().warn("last_save_path `{}` not attached: larger than {} bytes", p, kMaxSaveAttachmentBytes);
        else
            log().warn("last_save_path `{}` not attached: it cannot be read", p);
        return std::nullopt;
    }
    // An empty content type means none.
    return std::make_shared<const Attachment>(Attachment{save_attachment_name(path), "", std::move(*bytes)});
}

void set_script_source_provider(const ScriptSourceProvider* provider) {
    g_sources.store(provider, std::memory_order_release);
}
const ScriptSourceProvider* script_source_provider() { return g_sources.load(std::memory_order_acquire); }

std::vector<StackFrame> script_crash_frames(const anvil::vm::RunnerError& error, const ScriptSourceProvider* sources) {
    std::vector<StackFrame> frames;
    for (const anvil::vm::ExternBacktraceFrame& entry : error.frames()) {
        StackFrame f;
        // Native callback entries carry only their address and no file, line or context.
        if (entry.is_callback) {
            f.symbol_addr = entry.address;
            frames.push_back(std::move(f));
            continue;
        }
        std::string_view chunk = entry.chunk_name.view();
        f.filename = last_component(chunk);
        std::string abs(chunk);
        // The absolute path is written with backslashes; the file name takes the last part after
        // either separator.
        std::replace(abs.begin(), abs.end(), '/', '\\');
        f.abs_path = std::move(abs);
        // The VM counts lines from zero; the report counts from one.
        f.lineno = entry.line_number + 1;
        f.package = "vm";
        f.instruction_addr = entry.instruction;
        f.symbol_addr = entry.address;
        f.in_app = true;
        if (const std::string* source = sources ? sources->script_source(chunk) : nullptr) {
            std::vector<std::string_view> lines = split_lines(*source);
            if (entry.line_number < lines.size()) {
                size_t at = static_cast<size_t>(entry.line_number);
                f.context_line = std::string(lines[at]);
                for (size_t i = at > kContextLines ? at - kContextLines : 0; i < at; ++i)
                    f.pre_context.emplace_back(lines[i]);
                for (size_t i = at + 1; i < lines.size() && i <= at + kContextLines; ++i)
                    f.post_context.emplace_back(lines[i]);
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

JsonValue context_from_exception_state(JsonValue value) {
    if (value.kind() == JsonValue::Kind::Object) return value;
    // A non-object such as 3 becomes {"value": 3}.
    return JsonValue::object({{"value", std::move(value)}});
}

std::optional<std::string> build_crash_report(CrashLevel level, std::optional<ExceptionRecord> exception,
                                              std::optional<LogEntry> message, JsonValue context) {
    CrashClient* client = crash_client();
    // Without a client nothing is built, and no save file is opened or read.
    if (!client) return std::nullopt;
    CrashEvent e;
    e.level = level;
    e.exception = std::move(exception);
    e.logentry = std::move(message);
    JsonValue::Object entries;
    // A context that is not an object contributes no contexts at all.
    if (context.kind() == JsonValue::Kind::Object) entries = context.as_object();
    auto save = std::find_if(entries.begin(), entries.end(), [](const auto& m) { return m.key == "last_save_path"; });
    if (save != entries.end()) {
        if (save->value.kind() == JsonValue::Kind::String)
            if (auto a = attach_save_file(save->value.as_string())) e.attachments.push_back(std::move(*a));
        // The entry is removed even when it is not a string or the file is not attached, so it
        // never appears as a context.
        entries.erase(save);
    }
    fill_common(e, *client);
    e.platform = "__other";  // the before-send hook makes it "other"
    e.contexts = std::move(entries);
    return client->capture_event(std::move(e));
}

std::optional<std::string> send_script_error_report(const anvil::vm::RunnerError& error, std::vector<StackFrame> frames,
                                                    JsonValue context) {
    ExceptionRecord ex;
    // A thrown script value is reported by its display text; any other runtime error by its source
    // message.
    if (error.is_thrown()) {
        ex.type = "script error";
        ex.value = error.thrown().display();
    } else {
        ex.type = "runtime error";
        ex.value = error.source().message();
    }
    ex.module = "vm";
    ex.frames = std::move(frames);
    return build_crash_report(CrashLevel::Fatal, std::move(ex), std::nullopt, std::move(context));
}

std::optional<std::string> report_nonfatal_error(std::string_view title, std::string_view details, JsonValue context) {
    std::string templ = "{}: %s";
    // Replaces the leading "{}" with the title: "Save failed" gives "Save failed: %s", with the
    // details as the only parameter.
    templ.replace(0, 2, title);
    return build_crash_report(CrashLevel::Error, std::nullopt, LogEntry{std::move(templ), {std::string(details)}},
                              std::move(context));
}

std::vector<StackFrame> native_stack_frames(int skip) {
    void* addresses[128];
    int n = backtrace(addresses, 128);
    char** symbols = backtrace_symbols(addresses, n);
    std::vector<StackFrame> frames;
    // Frame 0 is this function, so indices 0 to skip are dropped and the rest are read from the
    // end. With n = 10 and skip = 1, indices 9 down to 2 give eight frames.
    for (int i = n - 1; i >= skip + 1; --i) {  // oldest first; this function is frame 0
        StackFrame f;
        f.instruction_addr = reinterpret_cast<uintptr_t>(addresses[i]);
        if (symbols && symbols[i]) {
            // "module(function+0x1f) [0x…]"
            std::string_view s(symbols[i]);
            size_t open = s.find('(');
            if (open != std::string_view::npos) {
                f.package = std::string(s.substr(0, open));
                // In "app(run+0x1f)" the package is "app" and the function "run". "(+0x1f)" yields
                // no function, and text without "(" leaves only the address.
                size_t plus = s.find_first_of("+)", open);
                if (plus != std::string_view::npos && plus > open + 1)
                    f.function = std::string(s.substr(open + 1, plus - open - 1));
            }
        }
        frames.push_back(std::move(f));
    }
    std::free(symbols);
    return frames;
}

std::optional<std::string> send_panic_report(std::string_view message) {
    CrashClient* client = crash_client();
    if (!client) return std::nullopt;
    CrashEvent e;
    e.level = CrashLevel::Fatal;
    e.platform = "native";
    ExceptionRecord ex;
    ex.type = "panic";
    ex.value = std::string(message);
    ex.mechanism = ExceptionMechanism{"panic", false};
    // A skip of 1 also drops this function's own frame.
    ex.frames = native_stack_frames(1);
    e.exception = std::move(ex);
    fill_common(e, *client);
    // The checksum context is appended to the event itself, not to the thread's scope.
    if (auto checksums = ChecksumStatus::to_context()) e.contexts.push_back({"checksums", std::move(*checksums)});
    return client->capture_event(std::move(e));
}

}  // namespace velmora::app
