/*
 * Manages off-screen GL render targets and the window's framebuffer. Building a target creates a
 * GL framebuffer and attaches a new colour texture, plus an optional depth-stencil texture. Those
 * textures move into the renderer's shared texture store, and the target clears them. Binding sets
 * the viewport and scissor box to the target's size. The saving binds record the previous
 * framebuffer and viewport for restore_framebuffer. Blits and read-backs switch the read
 * framebuffer through shared helpers that put the earlier binding back. Resizing swaps the
 * attachments in the store but keeps the GL framebuffer name.
 */
#include "kiln/klr/framebuffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "kiln/klr/debug.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/log.hpp"

namespace kiln::klr {

namespace {

// The quad buffer's layout: a position and a texture coordinate of two floats each.
constexpr VertexAttribute kQuadLayout[] = {
    {0, 2, GL_FLOAT, false, false, 0},
    {1, 2, GL_FLOAT, false, false, 8},
};
// Two pairs of 4-byte floats per vertex make 16 bytes: the position sits at byte 0 and the texture
// coordinate at byte 8.
constexpr std::uint32_t kQuadStride = 16;

// One PixelImage may hold at most this many bytes.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 31;

// GL sizes are signed, so a size above the GLsizei maximum is clamped to it rather than wrapping
// negative.
GLsizei gl_size(std::uint32_t size) {
    return static_cast<GLsizei>(std::min<std::uint32_t>(size, std::numeric_limits<GLsizei>::max()));
}

// Blit end corners are summed in 64 bits, so x = 2147483600 with width 100 gives 2147483700, which
// is clamped to 2147483647.
GLint saturate_i32(std::int64_t v) {
    return static_cast<GLint>(std::clamp<std::int64_t>(v, std::numeric_limits<GLint>::min(),
                                                       std::numeric_limits<GLint>::max()));
}

std::array<GLint, 4> current_viewport(const GlFunctions& gl) {
    std::array<GLint, 4> viewport{};
    gl.get_integerv(GL_VIEWPORT, viewport.data());
    return viewport;
}

GLuint current_binding(const GlFunctions& gl, GLenum binding) {
    GLint name = 0;
    gl.get_integerv(binding, &name);
    return static_cast<GLuint>(name);
}

void set_viewport_and_scissor(const GlContext& context, std::uint32_t width, std::uint32_t height) {
    context.functions().viewport(0, 0, gl_size(width), gl_size(height));
    context.set_scissor_box(0, 0, gl_size(width), gl_size(height));
}

// Only the read binding changes, and the one bound before is put back afterwards. The destination
// is whichever draw framebuffer is bound.
void blit(const GlContext& context, GLuint source, std::uint32_t width, std::uint32_t height, std::int32_t x,
          std::int32_t y, BlitBuffers buffers) {
    const GLbitfield mask =
        buffers == BlitBuffers::Color ? GL_COLOR_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    const GlFunctions& gl = context.functions();
    const GLuint previous = current_binding(gl, GL_READ_FRAMEBUFFER_BINDING);
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, source);
    gl.blit_framebuffer(0, 0, gl_size(width), gl_size(height), x, y, saturate_i32(std::int64_t{x} + width),
                        saturate_i32(std::int64_t{y} + height), mask, GL_NEAREST);
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, previous);
}

std::optional<PixelImage> read_back(const GlContext& context, GLuint source, std::uint32_t width,
                                    std::uint32_t height) {
    const GlFunctions& gl = context.functions();
    // Computed in 64 bits so the product cannot wrap: 1920 × 1080 × 4 gives 8294400 bytes. A size
    // exactly at the limit still passes.
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if (bytes > kMaxReadBytes) {
        debug_log().error("cannot read back {}x{} pixels at once", width, height);
        return std::nullopt;
    }
    const GLuint previous = current_binding(gl, GL_READ_FRAMEBUFFER_BINDING);
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, source);
    PixelImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes))};
    // Every command queued before the read must have landed. Mesa's llvmpipe was seen to return a
    // framebuffer's pixels without an alpha-only clear queued just before, now and then, on a busy
    // machine; reading back waits for the queue in any case, so waiting for all of it costs little.
    gl.finish();
    gl.read_pixels(0, 0, gl_size(width), gl_size(height), GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    const bool failed = log_gl_errors(gl);
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, previous);
    // The read binding is restored before this early return, so a failure leaves bindings as they
    // were.
    if (failed) return std::nullopt;

    // GL's row 0 is the bottom of the picture.
    const std::size_t row = std::size_t{width} * 4;
    // Swaps row top with row bottom - 1, moving inward. Height 4 swaps rows 0 and 3, then 1 and 2.
    // Height 3 swaps rows 0 and 2 and leaves row 1. Height 0 or 1 swaps nothing.
    for (std::size_t top = 0, bottom = height; top + 1 < bottom; ++top) {
        --bottom;
        std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    }
    return image;
}

}  // namespace

Framebuffer::Framebuffer(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height,
                         kla::TextureFilterKind filter, kla::TextureWrap wrap, bool with_depth)
    : context_(renderer.context()),
      textures_(renderer.shared_textures()),
      quad_buffer_(renderer.context()),
      filter_(filter),
      wrap_(wrap),
      with_depth_(with_depth) {
    const GlFunctions& gl = context_.functions();
    gl.gen_framebuffers(1, &framebuffer_);
    if (framebuffer_ == 0) anvil::fatal("Cannot create framebuffer");
    // attach_new_textures attaches to whatever is bound to GL_FRAMEBUFFER, so the new framebuffer
    // must be bound before it runs.
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    attach_new_textures(width, height);
    // Binds the quad buffer as the array buffer and points attributes 0 and 1 into it; no vertex
    // data is uploaded here.
    quad_buffer_.bind().set_layout(kQuadLayout, kQuadStride);
    // Clearing gives the new attachments defined contents, using whatever clear values are
    // current. Depth and stencil are cleared only when attached.
    gl.clear(with_depth_ ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    // Leaves framebuffer 0 bound, not the binding that was current before construction.
    gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
}

Framebuffer Framebuffer::create(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height,
                                kla::TextureFilterKind filter, kla::TextureWrap wrap) {
    return Framebuffer(renderer, width, height, filter, wrap, false);
}

Framebuffer Framebuffer::create_with_depth_stencil(const GlRenderer& renderer, std::uint32_t width,
                                                   std::uint32_t height, kla::TextureFilterKind filter,
                                                   kla::TextureWrap wrap) {
    return Framebuffer(renderer, width, height, filter, wrap, true);
}

// Zeroing other.framebuffer_ makes the moved-from object's release return at once, so it takes
// nothing out of the store.
Framebuffer::Framebuffer(Framebuffer&& other) noexcept
    : context_(std::move(other.context_)),
      textures_(std::move(other.textures_)),
      framebuffer_(std::exchange(other.framebuffer_, 0)),
      color_(other.color_),
      depth_stencil_(std::exchange(other.depth_stencil_, std::nullopt)),
      quad_buffer_(std::move(other.quad_buffer_)),
      width_(other.width_),
      height_(other.height_),
      filter_(other.filter_),
      wrap_(other.wrap_),
      with_depth_(other.with_depth_) {}

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
    if (this != &other) {
        release();
        context_ = std::move(other.context_);
        textures_ = std::move(other.textures_);
        framebuffer_ = std::exchange(other.framebuffer_, 0);
        color_ = other.color_;
        depth_stencil_ = std::exchange(other.depth_stencil_, std::nullopt);
        quad_buffer_ = std::move(other.quad_buffer_);
        width_ = other.width_;
        height_ = other.height_;
        filter_ = other.filter_;
        wrap_ = other.wrap_;
        with_depth_ = other.with_depth_;
    }
    return *this;
}

Framebuffer::~Framebuffer() { release(); }

void Framebuffer::release() {
    // A moved-from or already released target has framebuffer_ 0 and touches neither the store nor
    // GL.
    if (framebuffer_ == 0) return;
    {
        auto store = textures_->borrow_mut();
        // Each attachment is taken only if the store still has it, so a key that is already gone
        // is skipped. The inner scope ends the mutable borrow before the GL calls.
        if (store->texture(color_)) store->take(color_);
        if (depth_stencil_ && store->texture(*depth_stencil_)) store->take(*depth_stencil_);
    }
    context_.functions().delete_framebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    depth_stencil_.reset();
    quad_buffer_.destroy();
}

void Framebuffer::attach_new_textures(std::uint32_t width, std::uint32_t height) {
    // Sizes of 0 become 1, so width_ and height_ are never 0.
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    const GlFunctions& gl = context_.functions();
    TextureUpload upload;
    upload.width = width;
    upload.height = height;
    upload.kind = ChannelKind::Srgba8;
    upload.wrap = wrap_;
    upload.filter = filter_;
    upload.mipmap_filter = kla::TextureFilterKind::Nearest;
    auto color = Texture::create(context_, upload);
    if (!color) anvil::fatal(fmt::format("Cannot create framebuffer texture: {}", color.error().render()));
    // The colour texture is attached while still held locally; it moves into the store only after
    // the optional depth texture is made too.
    gl.framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->name(), 0);

    std::optional<Texture> depth;
    if (with_depth_) {
        // The depth-stencil texture reuses the colour upload's size, wrap and filters, and changes
        // only the kind.
        upload.kind = ChannelKind::DepthStencil;
        auto made = Texture::create(context_, upload);
        if (!made) anvil::fatal(fmt::format("Cannot create framebuffer texture: {}", made.error().render()));
        gl.framebuffer_texture_2d(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, made->name(), 0);
        depth.emplace(std::move(*made));
    }

    // Both textures enter the store under one mutable borrow, and the keys from insert_attachment
    // go into color_ and depth_stencil_.
    auto store = textures_->borrow_mut();
    color_ = store->insert_attachment(std::move(*color));
    if (depth) depth_stencil_ = store->insert_attachment(std::move(*depth));
    width_ = width;
    height_ = height;
}

ColorTextureRef Framebuffer::color_texture() const {
    auto store = textures_->borrow();
    const Texture* texture = store->texture(color_);
    if (texture == nullptr) anvil::fatal("framebuffer texture was somehow lost");
    // The returned reference keeps the shared borrow alive as long as it lives.
    return ColorTextureRef(std::move(store), texture);
}

BoundTarget Framebuffer::bind() const {
    context_.functions().bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    set_viewport_and_scissor(context_, width_, height_);
    return BoundTarget{context_, width_, height_};
}

SavedBinding Framebuffer::bind_saving_previous() const {
    const GlFunctions& gl = context_.functions();
    // GL_FRAMEBUFFER_BINDING gives the draw binding. It and the viewport are read before bind
    // changes them, while the saved width and height are this target's.
    const GLuint previous = current_binding(gl, GL_FRAMEBUFFER_BINDING);
    const auto viewport = current_viewport(gl);
    bind();
    return SavedBinding{context_, width_, height_, viewport, previous};
}

void Framebuffer::blit_from(std::int32_t x, std::int32_t y, BlitBuffers buffers) const {
    blit(context_, framebuffer_, width_, height_, x, y, buffers);
}

void Framebuffer::resize(std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    {
        auto store = textures_->borrow_mut();
        const Texture* color = store->texture(color_);
        if (color == nullptr) anvil::fatal("framebuffer texture was somehow lost");
        // Compares against the clamped size: resize(0, 0) on a 1 × 1 target returns here and keeps
        // the old contents.
        if (color->width() == width && color->height() == height) return;
        // Old attachments leave the store before new ones are made; the GL framebuffer name stays
        // the same.
        store->take(color_);
        if (depth_stencil_) store->take(*depth_stencil_);
    }
    const GlFunctions& gl = context_.functions();
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    attach_new_textures(width, height);
    gl.clear(with_depth_ ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
}

std::optional<PixelImage> Framebuffer::read_pixels() const { return read_back(context_, framebuffer_, width_, height_); }

SavedBinding bind_default_framebuffer(const GlRenderer& renderer, std::uint32_t width, std::uint32_t height) {
    const GlContext& context = renderer.context();
    const GlFunctions& gl = context.functions();
    const GLuint previous = current_binding(gl, GL_FRAMEBUFFER_BINDING);
    const auto viewport = current_viewport(gl);
    bind_default_framebuffer_sized(context, width, height);
    return SavedBinding{context, width, height, viewport, previous};
}

BoundTarget bind_default_framebuffer_sized(const GlContext& context, std::uint32_t width, std::uint32_t height) {
    // Only the draw binding becomes 0; the read framebuffer stays as it was.
    context.functions().bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    set_viewport_and_scissor(context, width, height);
    return BoundTarget{context, width, height};
}

void restore_framebuffer(const SavedBinding& saved) {
    const GlContext& context = saved.context;
    const auto& v = saved.viewport;
    context.functions().bind_framebuffer(GL_FRAMEBUFFER, saved.framebuffer);
    context.functions().viewport(v[0], v[1], v[2], v[3]);
    // The scissor box is set to the saved viewport, not to whatever box was in place before the
    // saving bind.
    context.set_scissor_box(v[0], v[1], v[2], v[3]);
}

void blit_from_window(const GlContext& context, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height) {
    // Reads from framebuffer 0 into the current draw framebuffer, copying colour and depth.
    blit(context, 0, width, height, x, y, BlitBuffers::ColorAndDepth);
}

std::optional<PixelImage> read_window_pixels(const GlContext& context, std::uint32_t width, std::uint32_t height) {
    return read_back(context, 0, width, height);
}

}  // namespace kiln::klr
