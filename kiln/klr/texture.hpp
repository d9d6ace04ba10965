#pragma once
// One immutable-storage 2D texture with its size, channel kind, wrap and filters. Pixel blocks
// are checked before anything reaches GL: each level must hold exactly its width × height ×
// bytes per pixel, levels past the full mip chain are dropped, and sizes above 16384 or the
// context's GL_MAX_TEXTURE_SIZE are refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/klr/gl_context.hpp"
#include "kiln/klr/texture_unit.hpp"

namespace kiln::klr {

enum class ChannelKind : std::uint8_t { Rgba8 = 0, Srgba8 = 1, DepthStencil = 2, R8 = 3 };

// The colour format of an image asset: sRGB-encoded or linear 8-bit RGBA.
constexpr ChannelKind colour_kind(bool srgb) { return srgb ? ChannelKind::Srgba8 : ChannelKind::Rgba8; }

struct ChannelFormat {
    GLenum internal_format;
    GLenum upload_format;
    GLenum upload_type;
    GLint unpack_alignment;
    std::uint32_t bytes_per_pixel;
};

// The colour kinds take their pixels in the byte order B, G, R, A.
const ChannelFormat& channel_format(ChannelKind kind);

GLenum gl_wrap(kla::TextureWrap wrap);
GLenum gl_filter(kla::TextureFilterKind filter);
// The minifying filter of a texture with mip levels: NEAREST_MIPMAP_NEAREST … LINEAR_MIPMAP_LINEAR.
GLenum gl_mipmap_filter(kla::TextureFilterKind filter, kla::TextureFilterKind mipmap_filter);

inline constexpr std::uint32_t kMaxTextureSize = 16384;

// What a texture is made from. The pixel blocks are borrowed for the call.
struct TextureUpload {
    std::optional<std::span<const std::uint8_t>> data;  // level 0
    std::vector<std::span<const std::uint8_t>> levels;  // levels 1, 2, …
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ChannelKind kind = ChannelKind::Srgba8;
    kla::TextureWrap wrap = kla::TextureWrap::Repeat;
    kla::TextureFilterKind filter = kla::TextureFilterKind::Nearest;
    kla::TextureFilterKind mipmap_filter = kla::TextureFilterKind::Nearest;

    // A decoded image: level 0 and its mip levels, its size.
    static TextureUpload from_bin(const kla::AnimationBin& bin, ChannelKind kind, kla::TextureWrap wrap,
                                  kla::TextureFilterKind filter, kla::TextureFilterKind mipmap_filter);
};

// The number of levels of a full mip chain down to 1 × 1.
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height);

class Texture {
public:
    // Creates the texture (one level, or 1 + the mip levels when data is given) and uploads the
    // data. Fails, creating nothing, on a size out of range or a pixel block of the wrong length.
    static kla::KlaResult<Texture> create(const GlContext& context, const TextureUpload& upload);

    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Deletes the GL texture.
    ~Texture();

    // Replaces level 0 (and the mip levels given, up to those the texture has) with the upload's
    // pixels, in the texture's own kind and size; checked as `create` checks.
    kla::KlaResult<void> update(const TextureUpload& upload) const;
    void bind_to_unit(TextureUnit unit) const;
    // Names the texture in GL debug output when the context applies labels.
    Texture& with_label(std::string_view label);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    kla::UVec2 size() const { return {width_, height_}; }
    GLuint name() const { return texture_; }
    ChannelKind kind() const { return kind_; }
    kla::TextureWrap wrap() const { return wrap_; }
    kla::TextureFilterKind filter() const { return filter_; }
    std::uint32_t level_count() const { return levels_; }
    const GlContext& context() const { return context_; }

private:
    Texture(GlContext context, GLuint texture, const TextureUpload& upload, std::uint32_t levels);

    GlContext context_;
    GLuint texture_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t levels_ = 1;
    ChannelKind kind_ = ChannelKind::Srgba8;
    kla::TextureWrap wrap_ = kla::TextureWrap::Repeat;
    kla::TextureFilterKind filter_ = kla::TextureFilterKind::Nearest;
};

// glActiveTexture(GL_TEXTURE0 + unit), glBindTexture(GL_TEXTURE_2D, name).
void bind_texture_unit(const GlContext& context, GLuint name, TextureUnit unit);

}  // namespace kiln::klr
