#pragma once
// The GPU side of the frame's drawing: three fenced stream vertex buffers used in turn, one
// static index buffer, and the flush that replays a recorded frame into its render targets —
// each segment's pipeline state, shader and uniforms applied through the renderer's cache, its
// records drawn in batches of up to 12 textures — and then copies the window's picture into
// `Staging`, which `present_world_target` shows again when no world frame ran.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kle/renderer/ortho_projection.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/klr/batcher/batch_generator.hpp"
#include "kiln/klr/buffers.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/ring_buffer.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/shaders.hpp"

namespace velmora::world {

// What the flush reads of the World and the Engine.
struct FlushView {
    std::span<klr::Framebuffer> surfaces;  // `kSurfaceCount`, in surface-id order; `Staging` is resized
    const ShaderTable* shaders = nullptr;
    kle::OrthoProjection camera{1.0f, 1.0f};  // the world camera; the flush works on a copy
    std::uint32_t background_color = 0;       // `Staging` is cleared to it (sRGB, red low byte)
    kla::UVec2 window_pixels;                 // the window's size in pixels
    // The engine's text manager: its changed glyph pages are uploaded before anything is drawn.
    klr::SharedCell<kle::TextManager>* text_manager = nullptr;
};

// Counts of the last flush, for tests and benchmarks.
struct FlushStats {
    std::uint32_t batches = 0;
    std::uint32_t draw_calls = 0;  // one per batch, or one per texture run of a batch
    std::uint32_t segments = 0;
    std::uint32_t vertex_buffers = 0;  // buffers written, more than one when a frame overflows one
    std::uint32_t skipped_texture_uniforms = 0;
    std::uint32_t depth_copies_skipped = 0;  // copies into the window whose depth nothing reads
    // Whether the closing copy of the window into `Staging` was left out: the window already
    // showed `Staging`, copied unchanged as the frame's last change to either.
    bool window_copy_skipped = false;
};

// The store's texture identity for the recorder's texture-uniform comparisons.
class StoreTextureIdentity final : public TextureIdentity {
public:
    explicit StoreTextureIdentity(std::shared_ptr<klr::SharedCell<klr::TextureManager>> textures)
        : textures_(std::move(textures)) {}
    // Stops the program when the store is borrowed for writing (only the flush writes it, and
    // never while scripts run).
    std::optional<std::uint64_t> texture_of(kla::TextureId id) const override;

private:
    std::shared_ptr<klr::SharedCell<klr::TextureManager>> textures_;
};

class DrawStateGpu {
public:
    static constexpr std::size_t kVertexBufferBytes = 16'777'216;
    static constexpr std::uint32_t kVertexCapacity = kVertexBufferBytes / sizeof(klr::BatchedVertex);  // 299,593
    static constexpr std::uint32_t kQuadCapacity = kVertexCapacity / 4;                                 // 74,898

    // Creates the three vertex buffers and the index buffer of `kQuadCapacity` quads.
    explicit DrawStateGpu(std::shared_ptr<klr::GlRenderer> renderer);
    DrawStateGpu(const DrawStateGpu&) = delete;
    DrawStateGpu& operator=(const DrawStateGpu&) = delete;

    // The identity the frame's `DrawState` compares texture uniforms by.
    const TextureIdentity& texture_identity() const { return identity_; }

    // Draws the recorded frame (see the file comment); a failed fence wait is logged and drawing
    // goes on. Stops the program on a shader index without a shader ("invalid key"), a numeric
    // uniform the shader lacks, a texture uniform it lacks ("uniform name does not exist") and a
    // batch drawn with a shader without `u_Textures` ("no uniform of given name found").
    void flush(const DrawState& draw_state, const FlushView& view);
    // Shows the `Staging` copy of the last flushed frame in the window.
    void present_world_target(const FlushView& view) const;

    const FlushStats& last_flush() const { return stats_; }
    std::size_t current_buffer() const { return ring_.current_index(); }
    const klr::RingBuffer& ring() const { return ring_; }

private:
    struct Pass;

    std::shared_ptr<klr::GlRenderer> renderer_;
    klr::RingBuffer ring_;
    klr::IndexBuffer index_buffer_;
    StoreTextureIdentity identity_;
    FlushStats stats_;
    std::vector<klr::DrawRecord> no_records_;
    // One generator for every segment, so its scratch keeps its storage between frames.
    std::optional<klr::BatchGenerator> generator_;
    // How the window stores colour, asked of GL the first time a flush binds it.
    struct WindowFormat {
        bool srgb = false;
        bool alpha = false;
    };
    std::optional<WindowFormat> window_format_;
};

// The 2-D transform the batcher applies for a camera: clip = matrix · (world − position) +
// translation.
klr::ViewTransform view_transform(const kle::OrthoProjection& camera);

// A scissor rectangle in view units to target pixels, the y axis turned upward; 64-bit
// arithmetic, saturating (NaN gives 0).
klr::ScissorRect scissor_in_pixels(const ScissorRect& rect, kle::Vec2 view_size, kla::UVec2 target_size);

}  // namespace velmora::world
