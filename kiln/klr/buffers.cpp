/*
 * Owns GL buffer objects and the calls made on them once bound. A GlBuffer holds one buffer name
 * for its lifetime and hands that name over on move. bind_to binds the buffer and returns a
 * BoundBuffer, which forwards every call to the GL functions for that target. Those calls act on
 * whatever buffer is bound to the target at the moment they run.
 */
#include "kiln/klr/buffers.hpp"

#include <utility>

#include "anvil/util/fatal.hpp"

namespace kiln::klr {

void BoundBuffer::allocate(std::size_t size, GLenum usage) const {
    // A null data pointer makes GL reserve size bytes with undefined contents; the size is cast to
    // the signed GLsizeiptr.
    gl_->buffer_data(target_, static_cast<GLsizeiptr>(size), nullptr, usage);
}

void BoundBuffer::upload(std::span<const std::byte> data, GLenum usage) const {
    gl_->buffer_data(target_, static_cast<GLsizeiptr>(data.size()), data.data(), usage);
}

void BoundBuffer::write(std::size_t offset, std::span<const std::byte> data) const {
    gl_->buffer_sub_data(target_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
}

void BoundBuffer::set_layout(std::span<const VertexAttribute> attributes, std::uint32_t stride) const {
    for (const VertexAttribute& a : attributes) {
        // With a buffer bound to GL_ARRAY_BUFFER, GL reads this pointer argument as a byte offset
        // into that buffer, so the integer offset travels as a pointer value.
        const void* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.offset));
        if (a.integer)
            gl_->vertex_attrib_i_pointer(a.index, a.components, a.type, static_cast<GLsizei>(stride), offset);
        else
            gl_->vertex_attrib_pointer(a.index, a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE,
                                       static_cast<GLsizei>(stride), offset);
        gl_->enable_vertex_attrib_array(a.index);
    }
}

void BoundBuffer::disable_attribute(GLuint index) const { gl_->disable_vertex_attrib_array(index); }

std::span<std::byte> BoundBuffer::map_range(std::size_t offset, std::size_t length, GLbitfield access) const {
    void* p = gl_->map_buffer_range(target_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), access);
    if (p == nullptr) return {};
    return {static_cast<std::byte*>(p), length};
}

bool BoundBuffer::unmap() const { return gl_->unmap_buffer(target_) == GL_TRUE; }

GlBuffer::GlBuffer(GlContext context) : context_(std::move(context)) {
    context_.functions().gen_buffers(1, &buffer_);
    // buffer_ starts at 0, so a call that writes no name ends here.
    if (buffer_ == 0) anvil::fatal("Cannot create buffer");
}

// Exchanging leaves other with name 0, so its destructor deletes nothing.
GlBuffer::GlBuffer(GlBuffer&& other) noexcept
    : context_(std::move(other.context_)), buffer_(std::exchange(other.buffer_, 0)) {}

GlBuffer& GlBuffer::operator=(GlBuffer&& other) noexcept {
    if (this != &other) {
        destroy();
        context_ = std::move(other.context_);
        buffer_ = std::exchange(other.buffer_, 0);
    }
    return *this;
}

void GlBuffer::destroy() {
    // Deletes only when there is a name and context_.gl is set; buffer_ is zeroed either way, so a
    // second call does nothing.
    if (buffer_ != 0 && context_.gl) context_.functions().delete_buffers(1, &buffer_);
    buffer_ = 0;
}

BoundBuffer GlBuffer::bind_to(GLenum target) const {
    const GlFunctions& gl = context_.functions();
    gl.bind_buffer(target, buffer_);
    return BoundBuffer(gl, target);
}

}  // namespace kiln::klr
