/*
 * Rotates through three vertex buffers, fencing each buffer's use and waiting on that fence before
 * the buffer comes round again. `advance` picks the next buffer and clears its old fence; `fence`
 * records the current buffer's new one.
 */
#include "kiln/klr/ring_buffer.hpp"

#include "kiln/klr/log.hpp"

namespace kiln::klr {

RingBuffer::RingBuffer(const GlContext& context, std::size_t buffer_size, GLenum usage)
    : context_(context),
      buffers_{VertexBuffer(context), VertexBuffer(context), VertexBuffer(context)},
      buffer_size_(buffer_size) {
    // Each buffer is bound before its store is allocated, because allocation acts on the bound
    // buffer.
    for (const VertexBuffer& buffer : buffers_) buffer.bind().allocate(buffer_size, usage);
}

RingBuffer::~RingBuffer() {
    // Pending fences are deleted without waiting for them.
    for (GLsync& fence : fences_) {
        if (fence != nullptr) context_.functions().delete_sync(fence);
        fence = nullptr;
    }
}

const VertexBuffer& RingBuffer::advance() {
    // Cycles 0, 1, 2, 0; starting from 2, the first call lands on buffer 0.
    current_ = (current_ + 1) % kBuffers;
    // A null entry means the buffer was never fenced, or its fence was already waited on.
    if (GLsync fence = fences_[current_]) {
        fences_[current_] = nullptr;
        wait_and_delete_fence(context_.functions(), fence);
    }
    return buffers_[current_];
}

void RingBuffer::fence() {
    const GlFunctions& gl = context_.functions();
    // A second `fence` on the same buffer replaces the earlier fence, so only the latest use is
    // waited on.
    if (GLsync old = fences_[current_]) gl.delete_sync(old);
    fences_[current_] = gl.fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void wait_and_delete_fence(const GlFunctions& gl, GLsync fence) {
    // Only the first wait flushes, so the fence is sure to reach the GPU; without that, the wait
    // could go on forever.
    GLenum result = gl.client_wait_sync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, RingBuffer::kWaitStepNs);
    // A timeout just starts another 50 ms step. Signalled or failed results end the loop.
    while (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED && result != GL_WAIT_FAILED)
        result = gl.client_wait_sync(fence, 0, RingBuffer::kWaitStepNs);
    if (result == GL_WAIT_FAILED) ring_buffer_log().error("VertexBuffer wait sync failed!");
    gl.delete_sync(fence);
}

}  // namespace kiln::klr
