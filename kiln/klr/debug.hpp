#pragma once
// GL debug output and GL errors, logged on the target "klr::debug".
//
// The debug callback may run on a driver thread when output is not synchronous, so it touches
// nothing of the renderer: only a process-wide, mutex-guarded count per message. A message is
// counted by a fingerprint that leaves out every ASCII digit (messages differing only in numbers
// count as one) and logged on its 1st, 1001st, 2001st … occurrence.

#include <cstdint>
#include <string>
#include <string_view>

#include "kiln/klr/gl_functions.hpp"

namespace kiln::klr {

// Enables GL_DEBUG_OUTPUT and installs `debug_message_callback` (through the KHR entry when the
// core one is missing) when the context supports debug output; with KILN_OPENGL_DEBUG on, output
// is synchronous and HIGH messages carry a call stack. Returns whether it installed the callback.
// A second installation on the same context is misuse and stops the program.
bool install_debug_output(const GlFunctions& gl);
// Takes the callback away again and switches debug output off.
void remove_debug_output(const GlFunctions& gl);

void APIENTRY debug_message_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                     const GLchar* message, const void* user_param);

// "api", "WINDOW SYSTEM", …, "OTHER".
std::string_view debug_source_name(GLenum source);
// "ERROR", …, "MARKER"; empty for the types that are not logged (OTHER, PUSH_GROUP, POP_GROUP).
std::string_view debug_type_name(GLenum type);
// Source, type, id and the message without its ASCII digits, hashed.
std::uint64_t debug_fingerprint(GLenum source, GLenum type, GLuint id, std::string_view message);

// The calling thread's stack, one frame a line.
std::string capture_call_stack();

// Drains glGetError, logging each pending error by name at ERROR; true when any was pending.
bool log_gl_errors(const GlFunctions& gl);
// "INVALID_ENUM" … "INVALID_FRAMEBUFFER_OPERATION" for 0x0500 … 0x0506, else "UNKNOWN".
std::string_view gl_error_name(GLenum error);

}  // namespace kiln::klr
