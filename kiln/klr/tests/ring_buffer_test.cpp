// The three fenced vertex buffers on a real context, and buffers drawn from: a quad written
// through a mapped range of the ring and drawn with an index buffer and a base vertex.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/ring_buffer.hpp"
#include "kiln/klr/shader_program.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::make_renderer;
using testing::pixel_at;

using WaitCall = std::tuple<GLsync, GLbitfield, GLuint64>;

// Each test builds its own renderer, makes a RingBuffer on that context, and turns it with
// advance, which makes the next of the three buffers current. Fence marks the current buffer's
// work. Meanwhile CallLog hooks count, record or replace the fence, wait and delete calls. Moving
// back onto a fenced buffer waits on that fence and deletes it, and the tests fake timeouts,
// failures and missing fences to exercise this. The last test writes a quad through a mapped range
// and checks the drawn pixels.
class Ring : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the renderer exists before context and gl
    // refer into it.
    std::shared_ptr<GlRenderer> renderer = make_renderer();
    const GlContext& context = renderer->context();
    const GlFunctions& gl = context.functions();
};

TEST_F(Ring, ThreeBuffersOfTheGivenSize) {
    const RingBuffer ring(context, 4096);
    EXPECT_EQ(ring.buffer_size(), 4096u);
    std::array<GLuint, 3> names{};
    // buffer_size is checked on a const ring; advance is not const, so the same ring is turned
    // through a cast.
    RingBuffer& r = const_cast<RingBuffer&>(ring);
    for (std::size_t i = 0; i < 3; ++i) {
        // advance returns the buffer it makes current, and the first call makes index 0 current.
        const VertexBuffer& buffer = r.advance();
        EXPECT_EQ(r.current_index(), i);
        names[i] = buffer.name();
        // The buffer must be bound because the size and usage queries read GL_ARRAY_BUFFER.
        buffer.bind();
        GLint size = 0, usage = 0;
        gl.get_buffer_parameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        gl.get_buffer_parameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        EXPECT_EQ(size, 4096);
        EXPECT_EQ(usage, GL_STREAM_DRAW);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
}

TEST_F(Ring, EachBufferWaitsForItsFenceOverThreeRotations) {
    RingBuffer ring(context, 1024);
    CallLog<&GlFunctions::fence_sync> fences(context);
    CallLog<&GlFunctions::client_wait_sync> waits(context);
    CallLog<&GlFunctions::delete_sync> deletes(context);
    std::vector<GLsync> made;
    // Forwards to the real fence_sync and keeps each fence in creation order, so waits and deletes
    // can be matched to it.
    fences.replace_with([&](GLenum condition, GLbitfield flags) {
        GLsync fence = fences.call_original(condition, flags);
        made.push_back(fence);
        return fence;
    });
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < 3; ++i) {
            ring.advance();
            EXPECT_EQ(ring.current_index(), i);
            EXPECT_FALSE(ring.is_fenced(i));
            // The clear gives the fence some GPU work to cover.
            gl.clear(GL_COLOR_BUFFER_BIT);  // some work for the fence to cover
            ring.fence();
            EXPECT_TRUE(ring.is_fenced(i));
        }
        // The first round finds no fences; each later one waits once per buffer for the fence
        // set three uses before, flushing first, in 50 ms steps.
        EXPECT_EQ(waits.count(), round == 0 ? 0u : 3u * static_cast<std::size_t>(round));
    }
    // Three rounds of three fences make nine; the second and third rounds wait once per buffer,
    // for six waits in all.
    ASSERT_EQ(made.size(), 9u);
    ASSERT_EQ(waits.count(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // The i-th wait is on the i-th fence made, with a flush and a timeout of 50'000'000 ns,
        // which is 50 ms; the last round's three fences are never waited on.
        EXPECT_EQ(waits.calls()[i], (WaitCall{made[i], GL_SYNC_FLUSH_COMMANDS_BIT, 50'000'000}));
        // Each fence is deleted once its wait ends.
        EXPECT_EQ(deletes.calls()[i], std::tuple<GLsync>{made[i]});
    }
    // Every fence is made with the only condition GL accepts and no flags.
    for (const auto& call : fences.calls()) EXPECT_EQ(call, (std::tuple<GLenum, GLbitfield>{GL_SYNC_GPU_COMMANDS_COMPLETE, 0}));
}

TEST_F(Ring, AnUnsignalledFenceIsWaitedForAgainWithoutFlushing) {
    RingBuffer ring(context, 256);
    for (int i = 0; i < 3; ++i) {
        ring.advance();
        ring.fence();
    }
    CallLog<&GlFunctions::client_wait_sync> waits(context);
    CallLog<&GlFunctions::delete_sync> deletes(context);
    int calls = 0;
    // The first two waits report a timeout, and the third goes to the real call.
    waits.replace_with([&](GLsync fence, GLbitfield flags, GLuint64 timeout) -> GLenum {
        if (++calls <= 2) return GL_TIMEOUT_EXPIRED;
        return waits.call_original(fence, flags, timeout);
    });
    ring.advance();
    ASSERT_EQ(waits.count(), 3u);
    // Only the first wait flushes; the retries wait on the same fence with flags 0.
    EXPECT_EQ(std::get<1>(waits.calls()[0]), GLbitfield{GL_SYNC_FLUSH_COMMANDS_BIT});
    EXPECT_EQ(std::get<1>(waits.calls()[1]), 0u);
    EXPECT_EQ(std::get<1>(waits.calls()[2]), 0u);
    for (const auto& call : waits.calls()) EXPECT_EQ(std::get<2>(call), 50'000'000u);
    // The fence is deleted once, after it signals, and buffer 0 is no longer fenced.
    EXPECT_EQ(deletes.count(), 1u);
    EXPECT_FALSE(ring.is_fenced(0));
}

TEST_F(Ring, AFailedWaitIsLoggedAndEndsTheWait) {
    RingBuffer ring(context, 256);
    for (int i = 0; i < 3; ++i) {
        ring.advance();
        ring.fence();
    }
    anvil::test_support::LogCapture capture(ring_buffer_log());
    CallLog<&GlFunctions::client_wait_sync> waits(context);
    CallLog<&GlFunctions::delete_sync> deletes(context);
    // Every wait reports failure.
    waits.replace_with([](GLsync, GLbitfield, GLuint64) -> GLenum { return GL_WAIT_FAILED; });
    ring.advance();
    // One failed wait ends the loop, and the fence is still deleted and the error logged.
    EXPECT_EQ(waits.count(), 1u);
    EXPECT_EQ(deletes.count(), 1u);
    EXPECT_EQ(capture.text(), "error VertexBuffer wait sync failed!\n");
}

TEST_F(Ring, AFenceGlCannotMakeMeansNoWait) {
    RingBuffer ring(context, 256);
    CallLog<&GlFunctions::fence_sync> fences(context);
    // With every fence null there is nothing to wait on when buffer 0 comes round again.
    fences.replace_with([](GLenum, GLbitfield) -> GLsync { return nullptr; });
    for (int i = 0; i < 3; ++i) {
        ring.advance();
        ring.fence();
    }
    CallLog<&GlFunctions::client_wait_sync> waits(context);
    ring.advance();
    EXPECT_EQ(waits.count(), 0u);
}

TEST_F(Ring, FencingTwiceKeepsTheLaterFence) {
    RingBuffer ring(context, 256);
    ring.advance();
    CallLog<&GlFunctions::delete_sync> deletes(context);
    // The second fence replaces the first, so only the earlier one is deleted at this point.
    ring.fence();
    ring.fence();
    EXPECT_EQ(deletes.count(), 1u);
}

// Positions in clip space and a colour per vertex.
struct Vertex {
    // 6 floats make 24 bytes per vertex.
    float x, y;
    float r, g, b, a;
};

// Attribute 0 holds 2 floats at byte 0, and attribute 1 holds 4 floats at byte 8, just after the
// two position floats.
constexpr VertexAttribute kLayout[] = {
    {0, 2, GL_FLOAT, false, false, 0},
    {1, 4, GL_FLOAT, false, false, 8},
};

TEST_F(Ring, AQuadWrittenThroughAMappedRangeIsDrawn) {
    const char* vertex = R"(
layout(location = 0) in vec2 a_Pos;
layout(location = 1) in vec4 a_Color;
out vec4 v_Color;
void main() { v_Color = a_Color; gl_Position = vec4(a_Pos, 0.0, 1.0); })";
    const char* fragment = R"(
in vec4 v_Color;
out vec4 FragColor;
void main() { FragColor = v_Color; })";
    auto program = ShaderProgram::compile(context, vertex, fragment);
    ASSERT_TRUE(program.has_value()) << display(program.error());

    const Framebuffer target = Framebuffer::create(*renderer, 8, 8, kla::TextureFilterKind::Nearest, kla::TextureWrap::Clamp);
    const PipelineHandle h = renderer->handle();
    target.bind();
    // Alpha 0xFF in the top byte and zero colour give opaque black, the colour the right half must
    // keep.
    h.clear_srgb(0xFF000000);
    // With blending off, the fragment colour is written unchanged.
    h.disable(Capability::Blend);
    program->bind();

    IndexBuffer indices(context);
    const std::array<std::uint32_t, 6> quad{0, 1, 2, 2, 3, 0};
    indices.bind().upload(std::as_bytes(std::span(quad)), GL_STATIC_DRAW);

    // Room for 64 vertices, 64 × 24 = 1536 bytes, more than the eight written.
    RingBuffer ring(context, 64 * sizeof(Vertex));
    const BoundBuffer bound = ring.advance().bind();
    bound.set_layout(kLayout, sizeof(Vertex));
    // Four filler vertices, then the quad over the left half in green: drawn with base vertex 4.
    const std::array<Vertex, 8> vertices{{
        {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1},
        {-1, -1, 0, 1, 0, 1}, {0, -1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, {-1, 1, 0, 1, 0, 1},
    }};
    // Maps the first 8 × 24 = 192 bytes of the current buffer for writing.
    const std::span<std::byte> mapped =
        bound.map_range(0, sizeof vertices, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    ASSERT_EQ(mapped.size(), sizeof vertices);
    std::memcpy(mapped.data(), vertices.data(), sizeof vertices);
    EXPECT_TRUE(bound.unmap());
    // The index buffer is bound again so it is the element array in use for the draw.
    indices.bind();
    // Base vertex 4 is added to every index, so indices 0 to 3 read vertices 4 to 7, the green
    // quad, and the red filler is never drawn.
    gl.draw_elements_base_vertex(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr, 4);
    ring.fence();
    EXPECT_EQ(gl.get_error(), GLenum{GL_NO_ERROR});

    const auto image = target.read_pixels();
    ASSERT_TRUE(image.has_value());
    // Row 3 is checked; the quad spans clip x from -1 to 0, so pixels 0 to 3 are green and pixels
    // 4 to 7 keep the black clear.
    for (std::uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixel_at(image->pixels, 8, x, 3),
                  x < 4 ? (std::array<std::uint8_t, 4>{0, 255, 0, 255}) : (std::array<std::uint8_t, 4>{0, 0, 0, 255}))
            << x;
}

}  // namespace
}  // namespace kiln::klr
