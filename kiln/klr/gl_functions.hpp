#pragma once
// The renderer's own table of OpenGL entry points, loaded once per context through the window's
// loader. Everything the renderer and the frame's flush call goes through it, so a test can
// replace an entry to count or observe the calls that reach a real context.
//
// The table also keeps what every user needs to know of the context: its version as parsed from
// GL_VERSION (desktop or ES, the driver's remainder of the text) and its extension names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Prototypes only give the entries their types (`decltype(&glEnable)`); nothing links libGL, so a
// direct call of a GL function fails to link instead of bypassing the table.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include "kiln/interfaces/window.hpp"
#include "kiln/kla/kla_result.hpp"

namespace kiln::klr {

// The OpenGL 4.1 core entry points every context must have, plus the few of 4.2 the renderer
// builds on (immutable texture storage).
#define KILN_KLR_GL_REQUIRED(X)                                       \
    X(active_texture, glActiveTexture)                                \
    X(attach_shader, glAttachShader)                                  \
    X(bind_buffer, glBindBuffer)                                      \
    X(bind_framebuffer, glBindFramebuffer)                            \
    X(bind_texture, glBindTexture)                                    \
    X(bind_vertex_array, glBindVertexArray)                           \
    X(blend_func, glBlendFunc)                                        \
    X(blend_func_separate, glBlendFuncSeparate)                       \
    X(blit_framebuffer, glBlitFramebuffer)                            \
    X(buffer_data, glBufferData)                                      \
    X(buffer_sub_data, glBufferSubData)                               \
    X(check_framebuffer_status, glCheckFramebufferStatus)             \
    X(clear, glClear)                                                 \
    X(clear_color, glClearColor)                                      \
    X(clear_depthf, glClearDepthf)                                    \
    X(clear_stencil, glClearStencil)                                  \
    X(client_wait_sync, glClientWaitSync)                             \
    X(color_mask, glColorMask)                                        \
    X(compile_shader, glCompileShader)                                \
    X(create_program, glCreateProgram)                                \
    X(create_shader, glCreateShader)                                  \
    X(delete_buffers, glDeleteBuffers)                                \
    X(delete_framebuffers, glDeleteFramebuffers)                      \
    X(delete_program, glDeleteProgram)                                \
    X(delete_shader, glDeleteShader)                                  \
    X(delete_sync, glDeleteSync)                                      \
    X(delete_textures, glDeleteTextures)                              \
    X(delete_vertex_arrays, glDeleteVertexArrays)                     \
    X(depth_func, glDepthFunc)                                        \
    X(depth_mask, glDepthMask)                                        \
    X(detach_shader, glDetachShader)                                  \
    X(disable, glDisable)                                             \
    X(disable_vertex_attrib_array, glDisableVertexAttribArray)        \
    X(draw_arrays, glDrawArrays)                                      \
    X(draw_elements, glDrawElements)                                  \
    X(draw_elements_base_vertex, glDrawElementsBaseVertex)            \
    X(enable, glEnable)                                               \
    X(enable_vertex_attrib_array, glEnableVertexAttribArray)          \
    X(fence_sync, glFenceSync)                                        \
    X(finish, glFinish)                                               \
    X(flush, glFlush)                                                 \
    X(flush_mapped_buffer_range, glFlushMappedBufferRange)            \
    X(framebuffer_texture_2d, glFramebufferTexture2D)                 \
    X(gen_buffers, glGenBuffers)                                      \
    X(gen_framebuffers, glGenFramebuffers)                            \
    X(gen_textures, glGenTextures)                                    \
    X(gen_vertex_arrays, glGenVertexArrays)                           \
    X(get_booleanv, glGetBooleanv)                                    \
    X(get_buffer_parameteriv, glGetBufferParameteriv)                 \
    X(get_error, glGetError)                                          \
    X(get_floatv, glGetFloatv)                                        \
    X(get_framebuffer_attachment_parameteriv, glGetFramebufferAttachmentParameteriv) \
    X(get_integerv, glGetIntegerv)                                    \
    X(get_program_info_log, glGetProgramInfoLog)                      \
    X(get_programiv, glGetProgramiv)                                  \
    X(get_shader_info_log, glGetShaderInfoLog)                        \
    X(get_shaderiv, glGetShaderiv)                                    \
    X(get_string, glGetString)                                        \
    X(get_stringi, glGetStringi)                                      \
    X(get_synciv, glGetSynciv)                                        \
    X(get_tex_level_parameteriv, glGetTexLevelParameteriv)            \
    X(get_tex_parameteriv, glGetTexParameteriv)                       \
    X(get_uniform_location, glGetUniformLocation)                     \
    X(get_vertex_attribiv, glGetVertexAttribiv)                       \
    X(is_enabled, glIsEnabled)                                        \
    X(link_program, glLinkProgram)                                    \
    X(map_buffer_range, glMapBufferRange)                             \
    X(pixel_storei, glPixelStorei)                                    \
    X(read_pixels, glReadPixels)                                      \
    X(scissor, glScissor)                                             \
    X(shader_source, glShaderSource)                                  \
    X(stencil_func, glStencilFunc)                                    \
    X(stencil_op, glStencilOp)                                        \
    X(tex_parameteri, glTexParameteri)                                \
    X(tex_storage_2d, glTexStorage2D)                                 \
    X(tex_sub_image_2d, glTexSubImage2D)                              \
    X(uniform_1f, glUniform1f)                                        \
    X(uniform_1i, glUniform1i)                                        \
    X(uniform_1iv, glUniform1iv)                                      \
    X(uniform_2f, glUniform2f)                                        \
    X(uniform_3f, glUniform3f)                                        \
    X(uniform_4f, glUniform4f)                                        \
    X(unmap_buffer, glUnmapBuffer)                                    \
    X(use_program, glUseProgram)                                      \
    X(vertex_attrib_i_pointer, glVertexAttribIPointer)                \
    X(vertex_attrib_pointer, glVertexAttribPointer)                   \
    X(viewport, glViewport)

// Entries a context may lack: debug output and labels (OpenGL 4.3 or GL_KHR_debug, whose ES form
// carries the KHR suffix), and reading a texture back (not in OpenGL ES). Null when absent.
#define KILN_KLR_GL_OPTIONAL(X)                                             \
    X(debug_message_callback, glDebugMessageCallback, glDebugMessageCallback) \
    X(debug_message_callback_khr, glDebugMessageCallbackKHR, glDebugMessageCallback) \
    X(debug_message_insert, glDebugMessageInsert, glDebugMessageInsert)       \
    X(object_label, glObjectLabel, glObjectLabel)                             \
    X(object_label_khr, glObjectLabelKHR, glObjectLabel)                      \
    X(get_object_label, glGetObjectLabel, glGetObjectLabel)                   \
    X(get_pointerv, glGetPointerv, glGetPointerv)                             \
    X(get_tex_image, glGetTexImage, glGetTexImage)

// A context's version as GL_VERSION states it: "4.5 (Core Profile) Mesa 22.3.6" is 4.5, desktop,
// driver "(Core Profile) Mesa 22.3.6"; "OpenGL ES 3.0 Mesa 22.3.6" is 3.0, ES, driver "Mesa 22.3.6".
struct GlVersion {
    int major = 0;
    int minor = 0;
    bool is_embedded = false;
    // The text after the version number, absent when there is none.
    std::optional<std::string> vendor_info;

    // At least `major`.`minor`.
    bool at_least(int want_major, int want_minor) const {
        return major != want_major ? major > want_major : minor >= want_minor;
    }
    bool operator==(const GlVersion&) const = default;
};

// Reads a GL_VERSION text; none when it holds no "<major>.<minor>" where the Khronos formats
// put it.
std::optional<GlVersion> parse_gl_version(std::string_view text);

struct GlFunctions {
#define KILN_KLR_GL_FIELD(field, name) decltype(&::name) field = nullptr;
    KILN_KLR_GL_REQUIRED(KILN_KLR_GL_FIELD)
#undef KILN_KLR_GL_FIELD
#define KILN_KLR_GL_FIELD(field, name, type_of) decltype(&::type_of) field = nullptr;
    KILN_KLR_GL_OPTIONAL(KILN_KLR_GL_FIELD)
#undef KILN_KLR_GL_FIELD

    GlVersion version;
    // GL_MAX_TEXTURE_SIZE, 0 when the driver reports none.
    std::uint32_t max_texture_size = 0;
    // Sorted, without duplicates.
    std::vector<std::string> extensions;

    bool has_extension(std::string_view name) const;
    // GL_VERSION (and the like) as text; empty when the driver gives none.
    std::string get_text(GLenum name) const;

    // Loads every entry through `loader` from the context current on this thread, then reads
    // the version and the extension names. Fails naming the first required entry the context
    // lacks, or an unreadable GL_VERSION.
    static kla::KlaResult<std::shared_ptr<GlFunctions>> load(kle::GlLoader loader);
};

}  // namespace kiln::klr
