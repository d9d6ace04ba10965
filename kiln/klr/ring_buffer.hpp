#pragma once
// Three vertex buffers used in turn, so the CPU writes one while the GPU may still draw from the
// other two. Each buffer's last use is closed by a fence; before a buffer is written again its
// fence is waited for, in steps of 50 ms, and deleted. The frame's flush and the splash screen
// stream their vertices through one of these.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kiln/klr/buffers.hpp"

namespace kiln::klr {

class RingBuffer {
public:
    static constexpr std::size_t kBuffers = 3;
    static constexpr GLuint64 kWaitStepNs = 50'000'000;

    // Three buffers of `buffer_size` bytes each, allocated with `usage`.
    RingBuffer(const GlContext& context, std::size_t buffer_size, GLenum usage = GL_STREAM_DRAW);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    // Deletes the fences still pending.
    ~RingBuffer();

    // Moves on to the next buffer and waits until the GPU is done with its previous use. A
    // failed wait logs "VertexBuffer wait sync failed!" at ERROR and ends the wait.
    const VertexBuffer& advance();
    // Fences the commands issued so far, which are the current buffer's use. A fence GL cannot
    // create is dropped: the next use of the buffer then does not wait.
    void fence();

    const VertexBuffer& current() const { return buffers_[current_]; }
    std::size_t current_index() const { return current_; }
    std::size_t buffer_size() const { return buffer_size_; }
    bool is_fenced(std::size_t index) const { return fences_[index] != nullptr; }

private:
    GlContext context_;
    std::array<VertexBuffer, kBuffers> buffers_;
    std::array<GLsync, kBuffers> fences_{};
    std::size_t buffer_size_;
    std::size_t current_ = kBuffers - 1;  // the first `advance` moves to buffer 0
};

// Waits for `fence` in steps of `RingBuffer::kWaitStepNs` (the first flushing the commands),
// then deletes it.
void wait_and_delete_fence(const GlFunctions& gl, GLsync fence);

}  // namespace kiln::klr
