#pragma once
// GL buffer objects: vertex buffers (GL_ARRAY_BUFFER) and index buffers (GL_ELEMENT_ARRAY_BUFFER).
// Binding one gives a handle through which its storage is allocated, written or mapped and on
// which vertex layouts are set.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kiln/klr/gl_context.hpp"

namespace kiln::klr {

// One attribute of a vertex layout: `components` values of `type` at `offset` in each vertex.
// Integer attributes reach the shader as integers (glVertexAttribIPointer), the others as floats.
struct VertexAttribute {
    GLuint index = 0;
    GLint components = 0;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    bool integer = false;
    std::uint32_t offset = 0;
};

// A buffer bound to its target. Valid while the binding lasts.
class BoundBuffer {
public:
    BoundBuffer(const GlFunctions& gl, GLenum target) : gl_(&gl), target_(target) {}

    // glBufferData without data: `size` bytes of undefined content.
    void allocate(std::size_t size, GLenum usage) const;
    // glBufferData with `data`.
    void upload(std::span<const std::byte> data, GLenum usage) const;
    // glBufferSubData at `offset`.
    void write(std::size_t offset, std::span<const std::byte> data) const;
    // Points and enables each attribute in the bound buffer (the array buffer) with `stride`.
    void set_layout(std::span<const VertexAttribute> attributes, std::uint32_t stride) const;
    // glDisableVertexAttribArray: a layout with fewer attributes switches the others off.
    void disable_attribute(GLuint index) const;
    // Maps [offset, offset + length) for `access` (GL_MAP_WRITE_BIT …); empty when GL refuses.
    std::span<std::byte> map_range(std::size_t offset, std::size_t length, GLbitfield access) const;
    // False when the buffer's contents were lost while mapped.
    bool unmap() const;

    GLenum target() const { return target_; }

private:
    const GlFunctions* gl_;
    GLenum target_;
};

class GlBuffer {
public:
    // glGenBuffers; failure stops the program.
    explicit GlBuffer(GlContext context);
    GlBuffer(GlBuffer&& other) noexcept;
    GlBuffer& operator=(GlBuffer&& other) noexcept;
    GlBuffer(const GlBuffer&) = delete;
    GlBuffer& operator=(const GlBuffer&) = delete;
    ~GlBuffer() { destroy(); }

    GLuint name() const { return buffer_; }
    const GlContext& context() const { return context_; }
    // glDeleteBuffers now; the buffer is empty afterwards.
    void destroy();

protected:
    BoundBuffer bind_to(GLenum target) const;

private:
    GlContext context_;
    GLuint buffer_ = 0;
};

class VertexBuffer : public GlBuffer {
public:
    using GlBuffer::GlBuffer;
    // glBindBuffer(GL_ARRAY_BUFFER, buffer).
    BoundBuffer bind() const { return bind_to(GL_ARRAY_BUFFER); }
};

class IndexBuffer : public GlBuffer {
public:
    using GlBuffer::GlBuffer;
    // glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer).
    BoundBuffer bind() const { return bind_to(GL_ELEMENT_ARRAY_BUFFER); }
};

}  // namespace kiln::klr
