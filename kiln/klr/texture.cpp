/*
 * Turns a TextureUpload into an immutable-storage GL_TEXTURE_2D and later rewrites its pixels.
 * create validates the size and every pixel block first. It then generates, configures, allocates
 * and fills the texture and unbinds it. update reruns the block check against the stored size,
 * kind and level count. A Texture owns its GL name, and a move zeroes the source's name so only
 * one object deletes it.
 */
#include "kiln/klr/texture.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "kiln/klr/log.hpp"

namespace kiln::klr {

namespace {

// Indexed by the ChannelKind value, so the rows must stay in enum order. The last two columns are
// unpack alignment and bytes per pixel; R8 uses 1 for both, so a 3-pixel row of 3 bytes reads
// correctly.
constexpr ChannelFormat kFormats[] = {
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4},
    {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 4},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1},
};

// Halves and rounds down, never below 1: 5 → 2 → 1 → 1.
std::uint32_t next_level_size(std::uint32_t size) { return std::max<std::uint32_t>(size / 2, 1); }

// A driver limit of 0 counts as unreported, and the fixed cap is used; otherwise the smaller of
// the two wins.
std::uint32_t size_limit(const GlContext& context) {
    const std::uint32_t driver = context.functions().max_texture_size;
    return driver == 0 ? kMaxTextureSize : std::min(kMaxTextureSize, driver);
}

anvil::util::ErrorReport error(std::string message) { return anvil::util::ErrorReport(std::move(message)); }

kla::KlaResult<void> check_size(const GlContext& context, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return anvil::unexpected(error(fmt::format("texture size {}x{} is empty", width, height)));
    const std::uint32_t limit = size_limit(context);
    if (width > limit || height > limit)
        return anvil::unexpected(
            error(fmt::format("texture size {}x{} is larger than the limit of {} pixels a side", width, height, limit)));
    return {};
}

kla::KlaResult<void> check_block(std::span<const std::uint8_t> block, std::size_t level, std::uint32_t width,
                                 std::uint32_t height, const ChannelFormat& format) {
    // The length must match exactly, with no row padding: a 5 × 3 RGBA level needs 5 × 3 × 4 = 60
    // bytes.
    const std::uint64_t need = std::uint64_t{width} * height * format.bytes_per_pixel;
    if (block.size() != need)
        return anvil::unexpected(error(fmt::format("texture level {} holds {} bytes, but {}x{} pixels of {} bytes need {}",
                                                   level, block.size(), width, height, format.bytes_per_pixel, need)));
    return {};
}

// Checks the upload's blocks against a texture of `width` × `height` with `max_levels` levels and
// returns how many of its mip blocks fit; those past the last level are dropped.
kla::KlaResult<std::size_t> check_blocks(const TextureUpload& upload, std::uint32_t width, std::uint32_t height,
                                         ChannelKind kind, std::uint32_t max_levels) {
    const ChannelFormat& format = channel_format(kind);
    // Without level 0 nothing is uploaded, so any mip blocks are ignored unchecked.
    if (!upload.data) return std::size_t{0};
    ANVIL_TRY(check_block(*upload.data, 0, width, height, format));
    // Level 0 takes one of max_levels. For 8 × 4 the chain has 4 levels, so of 5 mip blocks 3 are
    // checked (4 × 2, 2 × 1, 1 × 1) and 2 are dropped.
    const std::size_t used = std::min<std::size_t>(upload.levels.size(), max_levels - 1);
    std::uint32_t w = width, h = height;
    for (std::size_t i = 0; i < used; ++i) {
        w = next_level_size(w);
        h = next_level_size(h);
        ANVIL_TRY(check_block(upload.levels[i], i + 1, w, h, format));
    }
    if (used < upload.levels.size())
        texture_manager_log().warn("a {}x{} texture has {} levels; {} more mip levels were dropped", width, height,
                                   max_levels, upload.levels.size() - used);
    return used;
}

// Uploads level 0 and the first `levels` mip blocks into the bound texture.
void upload_levels(const GlContext& context, const TextureUpload& upload, ChannelKind kind, std::uint32_t width,
                   std::uint32_t height, std::size_t levels) {
    const GlFunctions& gl = context.functions();
    const ChannelFormat& format = channel_format(kind);
    // GL's default alignment of 4 would misread R8 rows whose byte length is not a multiple of 4.
    gl.pixel_storei(GL_UNPACK_ALIGNMENT, format.unpack_alignment);
    // The texture must already be bound to GL_TEXTURE_2D and upload.data must be present; both
    // callers ensure this.
    gl.tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                        format.upload_format, format.upload_type, upload.data->data());
    // The same halving as check_blocks, so each block lands at the level it was checked for.
    std::uint32_t w = width, h = height;
    for (std::size_t i = 0; i < levels; ++i) {
        w = next_level_size(w);
        h = next_level_size(h);
        gl.tex_sub_image_2d(GL_TEXTURE_2D, static_cast<GLint>(i + 1), 0, 0, static_cast<GLsizei>(w),
                            static_cast<GLsizei>(h), format.upload_format, format.upload_type,
                            upload.levels[i].data());
    }
}

}  // namespace

const ChannelFormat& channel_format(ChannelKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    // An out-of-range kind stops the program rather than reading past the table.
    if (i >= std::size(kFormats)) anvil::fatal(fmt::format("invalid channel kind {}", i));
    return kFormats[i];
}

GLenum gl_wrap(kla::TextureWrap wrap) {
    switch (wrap) {
        case kla::TextureWrap::Clamp: return GL_CLAMP_TO_EDGE;
        case kla::TextureWrap::Repeat: return GL_REPEAT;
        case kla::TextureWrap::Mirror: return GL_MIRRORED_REPEAT;
    }
    return GL_REPEAT;
}

GLenum gl_filter(kla::TextureFilterKind filter) {
    return filter == kla::TextureFilterKind::Linear ? GL_LINEAR : GL_NEAREST;
}

GLenum gl_mipmap_filter(kla::TextureFilterKind filter, kla::TextureFilterKind mipmap_filter) {
    const bool linear = filter == kla::TextureFilterKind::Linear;
    const bool linear_mip = mipmap_filter == kla::TextureFilterKind::Linear;
    if (linear) return linear_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return linear_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Counts halvings of the longer side down to 1: 8 × 4 gives 8, 4, 2, 1, so 4 levels; 5 × 3 gives
// 5, 2, 1, so 3.
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    for (std::uint32_t size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

TextureUpload TextureUpload::from_bin(const kla::AnimationBin& bin, ChannelKind kind, kla::TextureWrap wrap,
                                      kla::TextureFilterKind filter, kla::TextureFilterKind mipmap_filter) {
    TextureUpload upload;
    upload.width = bin.dimensions.x;
    upload.height = bin.dimensions.y;
    upload.kind = kind;
    upload.wrap = wrap;
    upload.filter = filter;
    upload.mipmap_filter = mipmap_filter;
    // The spans borrow bin's buffers, so bin must outlive the upload. An empty bin gives no data,
    // and create then makes a one-level texture with nothing uploaded.
    if (!bin.levels.empty()) {
        upload.data = std::span<const std::uint8_t>(bin.levels[0]);
        for (std::size_t i = 1; i < bin.levels.size(); ++i) upload.levels.emplace_back(bin.levels[i]);
    }
    return upload;
}

Texture::Texture(GlContext context, GLuint texture, const TextureUpload& upload, std::uint32_t levels)
    : context_(std::move(context)),
      texture_(texture),
      width_(upload.width),
      height_(upload.height),
      levels_(levels),
      kind_(upload.kind),
      wrap_(upload.wrap),
      filter_(upload.filter) {}

kla::KlaResult<Texture> Texture::create(const GlContext& context, const TextureUpload& upload) {
    // All checks run before gen_textures, so a failed create leaves no GL object.
    ANVIL_TRY(check_size(context, upload.width, upload.height));
    const std::size_t mip_blocks =
        ANVIL_TRY(check_blocks(upload, upload.width, upload.height, upload.kind, full_mip_chain(upload.width, upload.height)));
    // Level 0 plus the kept mip blocks, or 1 without data; tex_storage_2d allocates this many
    // levels and update caps its blocks by it.
    const auto levels = static_cast<std::uint32_t>(upload.data ? 1 + mip_blocks : 1);

    const GlFunctions& gl = context.functions();
    GLuint name = 0;
    gl.gen_textures(1, &name);
    if (name == 0) anvil::fatal("Cannot create texture");
    gl.bind_texture(GL_TEXTURE_2D, name);
    const GLint wrap = static_cast<GLint>(gl_wrap(upload.wrap));
    gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // A mipmap minifying filter is used only when there is more than one level.
    const GLenum min_filter =
        levels > 1 ? gl_mipmap_filter(upload.filter, upload.mipmap_filter) : gl_filter(upload.filter);
    gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    gl.tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl_filter(upload.filter)));
    // Immutable storage fixes the size, levels and format here; later writes go through
    // tex_sub_image_2d.
    gl.tex_storage_2d(GL_TEXTURE_2D, static_cast<GLsizei>(levels), channel_format(upload.kind).internal_format,
                      static_cast<GLsizei>(upload.width), static_cast<GLsizei>(upload.height));
    if (upload.data) upload_levels(context, upload, upload.kind, upload.width, upload.height, mip_blocks);
    gl.bind_texture(GL_TEXTURE_2D, 0);
    return Texture(context, name, upload, levels);
}

Texture::Texture(Texture&& other) noexcept
    : context_(std::move(other.context_)),
      texture_(std::exchange(other.texture_, 0)),
      width_(other.width_),
      height_(other.height_),
      levels_(other.levels_),
      kind_(other.kind_),
      wrap_(other.wrap_),
      filter_(other.filter_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        // old takes the current texture and deletes it at the end of this block, after the new
        // state is in place.
        Texture old(std::move(*this));
        context_ = std::move(other.context_);
        texture_ = std::exchange(other.texture_, 0);
        width_ = other.width_;
        height_ = other.height_;
        levels_ = other.levels_;
        kind_ = other.kind_;
        wrap_ = other.wrap_;
        filter_ = other.filter_;
    }
    return *this;
}

Texture::~Texture() {
    // Skipped for a moved-from texture (name 0) or for a context without gl.
    if (texture_ != 0 && context_.gl) context_.functions().delete_textures(1, &texture_);
}

kla::KlaResult<void> Texture::update(const TextureUpload& upload) const {
    if (!upload.data) return anvil::unexpected(error("texture update without pixels"));
    // Checked against the texture's own size, kind and levels; the upload's width, height and kind
    // are not used.
    const std::size_t mip_blocks = ANVIL_TRY(check_blocks(upload, width_, height_, kind_, levels_));
    const GlFunctions& gl = context_.functions();
    gl.bind_texture(GL_TEXTURE_2D, texture_);
    upload_levels(context_, upload, kind_, width_, height_, mip_blocks);
    gl.bind_texture(GL_TEXTURE_2D, 0);
    return {};
}

void Texture::bind_to_unit(TextureUnit unit) const { bind_texture_unit(context_, texture_, unit); }

Texture& Texture::with_label(std::string_view label) {
    if (!context_.applies_labels()) return *this;
    const GlFunctions& gl = context_.functions();
    // The core entry point is tried first, then the KHR one; with neither loaded, the label is
    // skipped.
    const auto set_label = gl.object_label ? gl.object_label : gl.object_label_khr;
    if (set_label) set_label(GL_TEXTURE, texture_, static_cast<GLsizei>(label.size()), label.data());
    return *this;
}

void bind_texture_unit(const GlContext& context, GLuint name, TextureUnit unit) {
    const GlFunctions& gl = context.functions();
    gl.active_texture(GL_TEXTURE0 + unit.index());
    gl.bind_texture(GL_TEXTURE_2D, name);
}

}  // namespace kiln::klr
