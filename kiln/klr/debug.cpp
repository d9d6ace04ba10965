/*
 * Routes GL debug messages and glGetError codes to the debug log. install_debug_output registers
 * debug_message_callback and passes one of two static bools as user data, which chooses whether
 * HIGH messages carry a call stack. Each message goes through debug_fingerprint, and
 * count_occurrence keeps a count per fingerprint in one table shared by the whole process. The
 * callback logs a message only when its earlier count is a multiple of 1000, at the level its
 * severity picks.
 */
#include "kiln/klr/debug.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "anvil/util/env_flag.hpp"
#include "anvil/util/fatal.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/support.hpp"

namespace kiln::klr {

namespace {

// The callback's user data: whether HIGH messages carry a call stack.
constexpr bool kCaptureStack = true;
// Both flags have static storage, so the pointer GL keeps as user data stays valid for the life of
// the process.
constexpr bool kNoCaptureStack = false;

struct Occurrences {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::uint32_t> counts;
};

Occurrences& occurrences() {
    // Lives for the process: a driver thread may still call back while statics are destroyed.
    static auto* table = new Occurrences();
    return *table;
}

// Returns the count from before this call, so the first sighting returns 0; operator[] inserts a
// zero count for a new fingerprint.
std::uint32_t count_occurrence(std::uint64_t fingerprint) {
    Occurrences& o = occurrences();
    std::lock_guard lock(o.mutex);
    std::uint32_t& count = o.counts[fingerprint];
    const std::uint32_t previous = count;
    count = previous + 1;  // wraps after 2^32 occurrences, which only restarts the rate limit
    return previous;
}

// Folds all 8 bytes of v into h, low byte first: each byte is xored in and the result is
// multiplied by kPrime, so small enum values still change every byte.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    for (int i = 0; i < 8; ++i) {
        h = (h ^ (v & 0xFF)) * kPrime;
        v >>= 8;
    }
    return h;
}

}  // namespace

std::string_view debug_source_name(GLenum source) {
    switch (source) {
        case GL_DEBUG_SOURCE_API: return "api";
        case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "WINDOW SYSTEM";
        case GL_DEBUG_SOURCE_SHADER_COMPILER: return "SHADER COMPILER";
        case GL_DEBUG_SOURCE_THIRD_PARTY: return "THIRD PARTY";
        case GL_DEBUG_SOURCE_APPLICATION: return "APPLICATION";
        default: return "OTHER";
    }
}

std::string_view debug_type_name(GLenum type) {
    switch (type) {
        case GL_DEBUG_TYPE_ERROR: return "ERROR";
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "DEPRECATED_BEHAVIOR";
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "UNDEFINED_BEHAVIOR";
        case GL_DEBUG_TYPE_PORTABILITY: return "PORTABILITY";
        case GL_DEBUG_TYPE_PERFORMANCE: return "PERFORMANCE";
        case GL_DEBUG_TYPE_MARKER: return "MARKER";
        default: return {};
    }
}

// Message bytes are folded the same way as the numbers, but digits are skipped: "buffer 3 too
// small" and "buffer 17 too small" hash alike.
std::uint64_t debug_fingerprint(GLenum source, GLenum type, GLuint id, std::string_view message) {
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    h = mix(h, source);
    h = mix(h, type);
    h = mix(h, id);
    for (const char c : message) {
        if (c >= '0' && c <= '9') continue;
        h = (h ^ static_cast<unsigned char>(c)) * kPrime;
    }
    // Final avalanche, so that nearby texts land far apart.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Holds at most 64 frames, counting this function and the callback that called it.
// backtrace_symbols returns one malloc'd block, freed by the unique_ptr. If it returns null, raw
// addresses are printed instead.
std::string capture_call_stack() {
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += '\n';
        if (symbols) fmt::format_to(std::back_inserter(out), "{:4}: {}", i, symbols.get()[i]);
        else fmt::format_to(std::back_inserter(out), "{:4}: {}", i, frames[i]);
    }
    return out;
}

void APIENTRY debug_message_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                     const GLchar* message, const void* user_param) {
    // Types with no name return before counting, so they never enter the occurrence table.
    const std::string_view type_name = debug_type_name(type);
    if (type_name.empty()) return;
    const std::string_view source_name = debug_source_name(source);
    // A negative length means the text is null-terminated and is measured with strlen; a null
    // message becomes empty text.
    const std::string_view text =
        message == nullptr ? std::string_view{}
                           : std::string_view(message, length >= 0 ? static_cast<std::size_t>(length)
                                                                   : std::strlen(message));

    const std::uint32_t previous = count_occurrence(debug_fingerprint(source, type, id, text));
    // Only earlier counts of 0, 1000, 2000 … pass. The logged "x" value is that earlier count, so
    // "x1000" means 1000 earlier occurrences.
    if (previous % 1000 != 0) return;

    // user_param points at kCaptureStack or kNoCaptureStack; a null pointer means no stack.
    const bool capture_stack = user_param != nullptr && *static_cast<const bool*>(user_param);
    spdlog::logger& log = debug_log();
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH:
            if (capture_stack)
                log.error("{}, {}, {} x{}: {}\n{}", source_name, type_name, id, previous, text, capture_call_stack());
            else
                log.error("{}, {}, {} x{}: {}", source_name, type_name, id, previous, text);
            break;
        case GL_DEBUG_SEVERITY_MEDIUM: log.warn("{}, {}, {} x {}: {}", source_name, type_name, id, previous, text); break;
        case GL_DEBUG_SEVERITY_LOW: log.info("{}, {}, {} x {}: {}", source_name, type_name, id, previous, text); break;
        default: log.debug("{}, {}, {} x{}: {}", source_name, type_name, id, previous, text); break;
    }
}

bool install_debug_output(const GlFunctions& gl) {
    if (!supports_debug(gl)) return false;
    const auto set_callback = gl.debug_message_callback ? gl.debug_message_callback : gl.debug_message_callback_khr;
    if (set_callback == nullptr) return false;

    // The query shows whether this callback is already set on the context; it is skipped when the
    // entry point is missing.
    if (gl.get_pointerv != nullptr) {
        void* installed = nullptr;
        gl.get_pointerv(GL_DEBUG_CALLBACK_FUNCTION, &installed);
        if (installed == reinterpret_cast<void*>(&debug_message_callback))
            anvil::fatal("the GL debug callback is already installed on this context");
    }

    const bool capture_stack = anvil::util::env_flag("KILN_OPENGL_DEBUG");
    // Synchronous output runs the callback inside the offending GL call on the calling thread, so
    // the captured stack leads back to that call.
    if (capture_stack) gl.enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl.enable(GL_DEBUG_OUTPUT);
    set_callback(&debug_message_callback, capture_stack ? &kCaptureStack : &kNoCaptureStack);
    return true;
}

// Both output flags are disabled even if synchronous output was never enabled.
void remove_debug_output(const GlFunctions& gl) {
    const auto set_callback = gl.debug_message_callback ? gl.debug_message_callback : gl.debug_message_callback_khr;
    if (set_callback == nullptr) return;
    set_callback(nullptr, nullptr);
    gl.disable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl.disable(GL_DEBUG_OUTPUT);
}

std::string_view gl_error_name(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM: return "INVALID_ENUM";
        case GL_INVALID_VALUE: return "INVALID_VALUE";
        case GL_INVALID_OPERATION: return "INVALID_OPERATION";
        case GL_STACK_OVERFLOW: return "STACK_OVERFLOW";
        case GL_STACK_UNDERFLOW: return "STACK_UNDERFLOW";
        case GL_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "INVALID_FRAMEBUFFER_OPERATION";
        default: return "UNKNOWN";
    }
}

bool log_gl_errors(const GlFunctions& gl) {
    // GL keeps one flag per kind of error, so a healthy context drains in a few calls; the bound
    // guards against a driver that reports a lost context on every call.
    constexpr int kMaxErrors = 64;
    bool any = false;
    for (int i = 0; i < kMaxErrors; ++i) {
        const GLenum error = gl.get_error();
        if (error == GL_NO_ERROR) break;
        any = true;
        debug_log().error("{}", gl_error_name(error));
    }
    return any;
}

}  // namespace kiln::klr
