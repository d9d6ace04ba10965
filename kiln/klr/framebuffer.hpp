#pragma once
// Off-screen render targets, the window's framebuffer, blits between them and pixel read-back.
//
// A target's colour texture (8-bit sRGB RGBA) and optional depth-stencil texture live in the
// renderer's texture store, mapped by no id. Binding a target sets the viewport and the scissor
// box to its size; the saving binds return the previous framebuffer and viewport, which
// `restore_framebuffer` brings back (the scissor box becoming the restored viewport), so nested
// target switches return to where they started. Sizes of 0 are taken as 1.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/klr/buffers.hpp"
#include "kiln/klr/gl_context.hpp"
#include "kiln/klr/shared_cell.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::klr {

class GlRenderer;

// What a saving bind replaced.
struct SavedBinding {
    GlContext context;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<GLint, 4> viewport{};  // x, y, width, height
    GLuint framebuffer = 0;
};

struct BoundTarget {
    GlContext context;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// RGBA8 pixels, row 0 at the top of the picture.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The colour texture, with the shared borrow of the store that keeps it valid.
class ColorTextureRef {
public:
    ColorTextureRef(SharedCell<TextureManager>::Ref store, const Texture* texture)
        : store_(std::move(store)), texture_(texture) {}
    const Texture& operator*() const { return *texture_; }
    const Texture* operator->() const { return texture_; }

private:
    SharedCell<TextureManager>::Ref store_;
    const Texture* texture_;
};

// What a blit copies. Depth is copied only where both framebuffers have a depth buffer.
enum class BlitBuffers : std::uint8_t { ColorAndDepth, Color };

class Framebuffer {
public:
    // A colour-only target; "Cannot create framebuffer" stops the program when GL gives none.
    static Framebuffer create(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height,
                              kla::TextureFilterKind filter, kla::TextureWrap wrap);
    // The same with a 24-bit depth, 8-bit stencil attachment.
    static Framebuffer create_with_depth_stencil(const GlRenderer& renderer, std::uint32_t width,
                                                 std::uint32_t height, kla::TextureFilterKind filter,
                                                 kla::TextureWrap wrap);
    Framebuffer(Framebuffer&& other) noexcept;
    Framebuffer& operator=(Framebuffer&& other) noexcept;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    // Deletes the GL framebuffer and quad buffer and takes the attachments out of the store.
    ~Framebuffer();

    kla::UVec2 size() const { return {width_, height_}; }
    GLuint name() const { return framebuffer_; }
    TextureKey color_key() const { return color_; }
    std::optional<TextureKey> depth_stencil_key() const { return depth_stencil_; }
    const VertexBuffer& quad_buffer() const { return quad_buffer_; }
    ColorTextureRef color_texture() const;

    // Binds the target with viewport and scissor box of its size.
    BoundTarget bind() const;
    BoundTarget bind_with_viewport() const { return bind(); }
    SavedBinding bind_saving_previous() const;
    // Copies the whole target (colour and depth, or colour alone; nearest) into the bound draw
    // framebuffer at (x, y); the read binding is restored.
    void blit_from(std::int32_t x, std::int32_t y, BlitBuffers buffers = BlitBuffers::ColorAndDepth) const;
    // Replaces the attachments by new ones of the size, unless the size is already that; the GL
    // framebuffer stays.
    void resize(std::uint32_t width, std::uint32_t height);
    // None when GL reports an error; the previous read binding is restored either way.
    std::optional<PixelImage> read_pixels() const;

private:
    Framebuffer(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height, kla::TextureFilterKind filter,
                kla::TextureWrap wrap, bool with_depth);
    void attach_new_textures(std::uint32_t width, std::uint32_t height);
    void release();

    GlContext context_;
    std::shared_ptr<SharedCell<TextureManager>> textures_;
    GLuint framebuffer_ = 0;
    TextureKey color_;
    std::optional<TextureKey> depth_stencil_;
    VertexBuffer quad_buffer_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    kla::TextureFilterKind filter_;
    kla::TextureWrap wrap_;
    bool with_depth_;
};

// Binds the window (draw framebuffer 0) with viewport and scissor box (0, 0, width, height),
// saving the previous binding.
SavedBinding bind_default_framebuffer(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height);
// The same without saving.
BoundTarget bind_default_framebuffer_sized(const GlContext& context, std::uint32_t width, std::uint32_t height);
// Rebinds the saved framebuffer; the viewport and the scissor box become the saved viewport.
void restore_framebuffer(const SavedBinding& saved);
// Copies the window's (0, 0, width, height) into the bound draw framebuffer at (x, y).
void blit_from_window(const GlContext& context, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height);
// The window's back buffer, top row first; none when GL reports an error.
std::optional<PixelImage> read_window_pixels(const GlContext& context, std::uint32_t width, std::uint32_t height);

}  // namespace kiln::klr
