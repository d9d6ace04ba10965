/*
 * Records a frame's drawing as two streams: the push methods append quads to records_, and the
 * state setters and commands append to commands_. Every setter goes through change or
 * close_segment, which saves a copy of the current GpuState with the record range [segment_start_,
 * records_.size()) as a SegmentCommand before the field moves, so each quad is drawn under the
 * state in effect when it was queued. Commands go through record_command, which emits that segment
 * even when it is empty and then emits itself. Uniform names are numbered in a table that lasts
 * across frames, while group labels share one string that begin_frame empties.
 */
#include "velmora/world/draw_state.hpp"

#include <cmath>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "kiln/kle/components/text.hpp"

namespace velmora::world {

// Only the view and shader are set here; every other GpuState field keeps its default member
// value.
GpuState GpuState::frame_start(kle::Vec2 view_size, kle::Vec2 view_pos, std::uint32_t shader) {
    GpuState s;
    s.view_size = view_size;
    s.view_pos = view_pos;
    s.shader = shader;
    return s;
}

// Only a pointer to textures is kept, so the TextureIdentity must outlive the recorder; the
// starting view position and shader are both zero.
DrawState::DrawState(kle::Vec2 view_size, const TextureIdentity& textures)
    : state_(GpuState::frame_start(view_size, kle::Vec2{0.0f, 0.0f}, 0)), textures_(&textures) {}

// Fields are assigned directly instead of through change, so the reset itself never emits a
// SegmentCommand; uniform_names_ is left alone, so names numbered in earlier frames keep their
// numbers.
void DrawState::begin_frame(kle::Vec2 view_size, kle::Vec2 view_pos) {
    current_depth_ = 0;
    records_.clear();
    commands_.clear();
    group_labels_.clear();
    // Field by field, so the uniform list keeps its storage.
    state_.target = RenderTarget::Staging;
    state_.uniforms.clear();
    state_.scissor.reset();
    state_.depth = DepthState{};
    state_.stencil.reset();
    state_.blend = BlendState{};
    state_.srgb_blending = true;
    state_.color_mask = 0x0F;
    state_.view_size = view_size;
    state_.view_pos = view_pos;
    state_.shader = default_shader_;
    // With records_ just emptied, the open segment is [0, 0).
    segment_start_ = 0;
    pass_id_ = 0;
    extra_ = {};
    text_halign_ = kla::HorizontalOffset{};
    text_valign_ = kla::VerticalOffset{};
}

namespace {

// The origin's offset from the frame's top-left corner in whole texels: floor(0.5 × size) for
// the middle is size / 2 in integers, so only a pixel amount needs rounding down.
float origin_texels(const kla::HorizontalOffset& h, std::uint32_t width) {
    // For width 33, Middle gives 33 / 2 = 16 by integer division, Right gives 33, and Pixels 4.7
    // gives 4.
    switch (h.kind) {
        case kla::HorizontalOffset::Kind::Left: return 0.0f;
        case kla::HorizontalOffset::Kind::Middle: return static_cast<float>(width / 2);
        case kla::HorizontalOffset::Kind::Right: return static_cast<float>(width);
        case kla::HorizontalOffset::Kind::Pixels: return std::floor(h.pixels);
    }
    // Reached only for a kind value outside the named enumerators.
    return 0.0f;
}

float origin_texels(const kla::VerticalOffset& v, std::uint32_t height) {
    switch (v.kind) {
        case kla::VerticalOffset::Kind::Top: return 0.0f;
        case kla::VerticalOffset::Kind::Middle: return static_cast<float>(height / 2);
        case kla::VerticalOffset::Kind::Bottom: return static_cast<float>(height);
        case kla::VerticalOffset::Kind::Pixels: return std::floor(v.pixels);
    }
    return 0.0f;
}

// The product is taken in 64 bits so it cannot wrap: 70000 × 70000 = 4,900,000,000 exceeds
// 4,294,967,295 and returns that maximum instead.
std::uint32_t saturating_mul(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t p = std::uint64_t{a} * b;
    return p > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(p);
}

// Tiling along one axis: the rectangle's end is multiplied by the number of whole frames the
// quad's size holds, and a scroll speed moves the position within one frame.
void tile_axis(float size, float frame, float speed, float time, std::uint32_t& end, float& position) {
    // The quad's size divided by the frame size sets the repeat count: a quad 96 wide over
    // 32-texel frames holds 3 frames, so a source right edge of 32 becomes 96 and the texture
    // repeats inside the same quad.
    end = saturating_mul(end, anvil::util::saturating_cast<std::uint32_t>(size / frame));
    // fmod keeps the scroll within one frame and keeps the sign of speed × time: speed 10 at time
    // 5 with a 32-texel frame moves the position by 50 mod 32 = 18.
    if (speed != 0.0f) position += std::fmod(speed * time, frame);
}

}  // namespace

void DrawState::push_sprite(const kle::SpriteTransform& transform, const kle::SpriteComponent& sprite,
                            const SpriteDrawOptions& options) {
    // A missing animation is fatal rather than skipped, since frame size and origin both come from
    // it.
    if (!sprite.animation) anvil::fatal("push_sprite: a sprite component without an Animation");
    const kla::Animation& animation = *sprite.animation;
    const float fw = static_cast<float>(animation.frame_size.x);
    const float fh = static_cast<float>(animation.frame_size.y);

    DrawRecord& r = records_.emplace_back();
    r.texture = kla::TextureId{sprite.id, sprite.state.frame};
    if (options.source) {
        const kle::SpriteSourceRect& s = *options.source;
        r.src = SourceRect{s.left, s.top, s.right, s.bottom};
        // The rectangle's size wins over the scale and the size option.
        r.width = static_cast<float>(std::int64_t{s.right} - std::int64_t{s.left});
        r.height = static_cast<float>(std::int64_t{s.bottom} - std::int64_t{s.top});
    } else {
        r.src = SourceRect{0, 0, animation.frame_size.x, animation.frame_size.y};
        // Without a source rectangle the whole frame is sampled; a size option replaces scale ×
        // frame size on both axes, otherwise x_scale 2 on a 16-texel frame gives width 32.
        r.width = options.size ? options.size->x : transform.x_scale * fw;
        r.height = options.size ? options.size->y : transform.y_scale * fh;
    }
    if (options.anchor) {
        r.origin = *options.anchor;
    } else {
        // The origin is the offset as a negated fraction of the frame: Middle and Bottom on a
        // 32×48 frame give (−16/32, −48/48) = (−0.5, −1.0).
        r.origin = kle::Vec2{-origin_texels(animation.offset.horizontal, animation.frame_size.x) / fw,
                             -origin_texels(animation.offset.vertical, animation.frame_size.y) / fh};
    }
    r.x = transform.x;
    r.y = transform.y;
    if (options.tiling) {
        const kle::SpriteTiling& t = *options.tiling;
        // Tiling reads the width and height chosen above, including a source rectangle's, and runs
        // after r.x and r.y are set because scrolling adds to them.
        if (t.repeat_x) tile_axis(r.width, fw, t.scroll_x, sprite.state.time, r.src.x1, r.x);
        if (t.repeat_y) tile_axis(r.height, fh, t.scroll_y, sprite.state.time, r.src.y1, r.y);
    }
    r.color = pack_color(sprite.color);
    r.flags = 0;
    // An explicit depth option overrides current_depth_; either way map_depth turns the int16 into
    // the stored float.
    r.depth = map_depth(options.depth.value_or(current_depth_));
    r.angle = transform.angle;
    r.pass_id = pass_id_;
    r.extra = extra_;
}

void DrawState::push_surface(const SurfaceImage& surface, const kle::SpriteTransform& transform,
                             std::uint32_t color, std::optional<std::int16_t> depth) {
    DrawRecord& r = records_.emplace_back();
    // The surface's store key is cast into the asset-id slot and paired with kTextureKeyFrame, so
    // this texture id names a store key rather than an asset.
    r.texture = kla::TextureId{static_cast<kla::AssetId>(surface.texture_key), kTextureKeyFrame};
    r.src = SourceRect{0, 0, surface.width, surface.height};
    // The quad is the surface's pixel size times the transform's scale; no sprite options apply.
    r.width = transform.x_scale * static_cast<float>(surface.width);
    r.height = transform.y_scale * static_cast<float>(surface.height);
    r.origin = kle::Vec2{0.0f, 0.0f};
    r.color = color;
    r.flags = 0;
    r.x = transform.x;
    r.y = transform.y;
    r.depth = map_depth(depth.value_or(current_depth_));
    r.angle = transform.angle;
    r.pass_id = pass_id_;
    r.extra = extra_;
}

void DrawState::push_text(const kle::SpriteTransform& transform, kle::TextLayout& layout, kle::TextManager& text,
                          std::optional<std::int16_t> depth, float glyph_scale) {
    // Layout runs first so the glyph quads produced below come from lines laid out at glyph_scale.
    text.layout_lines(layout, glyph_scale);
    kle::TextDrawParams params;
    params.position = kle::Vec2{transform.x, transform.y};
    params.depth = map_depth(depth.value_or(current_depth_));
    params.angle = transform.angle;
    params.pass_id = pass_id_;
    params.extra = extra_;
    params.scale = glyph_scale;
    // Each glyph record is copied onto records_, extending the open segment like any other push.
    kle::text_glyph_quads(layout, text, params, [&](const DrawRecord& r) { records_.push_back(r); });
}

// Each setter goes through change, which compares with == before closing the segment.
void DrawState::set_target(RenderTarget target) { change(state_.target, target); }
void DrawState::set_view_size(kle::Vec2 size) { change(state_.view_size, size); }
void DrawState::set_view_pos(kle::Vec2 pos) { change(state_.view_pos, pos); }
void DrawState::set_scissor(std::optional<ScissorRect> scissor) { change(state_.scissor, scissor); }
void DrawState::set_srgb_blending(bool on) { change(state_.srgb_blending, on); }
void DrawState::set_color_write(std::uint8_t mask) { change(state_.color_mask, mask); }

// Turning the stencil off compares against an empty optional, so nothing is recorded when it is
// already off.
void DrawState::disable_stencil() { change(state_.stencil, std::optional<StencilState>{}); }

void DrawState::set_stencil_test(std::uint32_t func, std::uint32_t mask, std::uint8_t ref) {
    // No comparison is made, so repeating an identical call splits the segment each time there are
    // records queued since the last close; with none queued, close_segment records nothing.
    close_segment();
    const StencilOps ops = state_.stencil ? state_.stencil->ops : StencilOps{};
    state_.stencil = StencilState{func, mask, ref, ops};
}

void DrawState::set_stencil_operation(StencilOps ops) {
    close_segment();
    StencilState next = state_.stencil.value_or(StencilState{});
    next.ops = ops;
    state_.stencil = next;
}

void DrawState::set_shader(std::uint32_t shader) {
    // A new shader closes the segment before the uniforms are cleared, so the saved segment keeps
    // the old shader's uniform list.
    if (shader == state_.shader) return;
    close_segment();
    state_.shader = shader;
    state_.uniforms.clear();
}

// The returned number is the name's index in uniform_names_, which nothing here empties: the first
// new name becomes 0, the next 1, and a name seen again gets its old number.
UniformName DrawState::intern_uniform_name(std::string_view name) {
    // A shader has a handful of uniforms and the names scripts may use are those of the four
    // built-in shaders, so the table stays tiny and a scan beats hashing.
    for (std::size_t i = 0; i < uniform_names_.size(); ++i)
        if (uniform_names_[i] == name) return static_cast<UniformName>(i);
    // The check keeps every index representable in the 32-bit name number.
    if (uniform_names_.size() >= std::numeric_limits<std::uint32_t>::max())
        anvil::fatal("DrawState: too many distinct uniform names");
    uniform_names_.emplace_back(name);
    return static_cast<UniformName>(uniform_names_.size() - 1);
}

bool DrawState::uniform_values_equal(const UniformValue& a, const UniformValue& b) const {
    // Values of different kinds never match, e.g. int(1) and float(1).
    if (a.index() != b.index()) return false;
    // Texture values compare by the texture the store maps them to, not by frame id, so switching
    // between two frames of one texture splits nothing.
    if (const auto* ta = std::get_if<kla::TextureId>(&a)) {
        const std::optional<std::uint64_t> x = textures_->texture_of(*ta);
        const std::optional<std::uint64_t> y = textures_->texture_of(std::get<kla::TextureId>(b));
        return x == y;  // both unknown, or both in one texture
    }
    return a == b;  // floats compare as numbers: a NaN is never equal
}

void DrawState::bind_sprite_texture(std::string_view name, const UniformValue& value) {
    const UniformName id = intern_uniform_name(name);
    UniformList& list = state_.uniforms;
    // Scans by number; a matching entry returns, so the list holds at most one entry per name.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != id) continue;
        if (uniform_values_equal(list[i].value, value)) return;
        close_segment();  // the recorded segment keeps the old list
        list.swap_remove(i);
        list.push_back(UniformEntry{id, value});
        return;
    }
    list.push_back(UniformEntry{id, value});
}

void DrawState::record_command(const DrawCommand& command) {
    // The SegmentCommand holds a copy of state_, so later state changes do not alter it;
    // segment_start_ then moves past the records it covers.
    commands_.emplace_back(SegmentCommand{state_, segment_start_, records_.size()});
    commands_.push_back(command);
    segment_start_ = records_.size();
}

void DrawState::clear_color(kla::Color color) {
    record_command(ClearCommand{state_.target, std::nullopt, std::nullopt, pack_color(color)});
}

void DrawState::clear_depth(float depth) {
    record_command(ClearCommand{state_.target, depth, std::nullopt, std::nullopt});
}

void DrawState::clear_stencil(std::uint8_t value) {
    record_command(ClearCommand{state_.target, std::nullopt, value, std::nullopt});
}

void DrawState::blit(RenderTarget src, RenderTarget dst) { record_command(BlitCommand{src, dst}); }

void DrawState::snapshot_gpu_group(std::optional<std::string_view> label) {
    // push records whether a label was given; offset and size stay 0 for a pop.
    GroupCommand group{state_.target, label.has_value(), 0, 0};
    if (label) {
        // Offsets and sizes are stored in 32 bits, so a frame's labels together must fit in that
        // range; more is fatal.
        if (group_labels_.size() + label->size() > std::numeric_limits<std::uint32_t>::max())
            anvil::fatal("DrawState: the frame's group labels exceed 4 GiB");
        group.label_offset = static_cast<std::uint32_t>(group_labels_.size());
        group.label_size = static_cast<std::uint32_t>(label->size());
        // Labels are appended end to end without separators; only offset and size find each one
        // again.
        group_labels_.append(*label);
    }
    record_command(group);
}

std::optional<std::string_view> DrawState::group_label(const GroupCommand& group) const {
    if (!group.push) return std::nullopt;
    // Reads group_labels_ as it is now, so a GroupCommand recorded before the last begin_frame no
    // longer matches its label.
    return std::string_view(group_labels_).substr(group.label_offset, group.label_size);
}

void DrawState::close_segment() {
    // An empty open segment is not recorded, so several state changes with no draws between them
    // leave no segment for the states in between.
    if (records_.size() > segment_start_)
        commands_.emplace_back(SegmentCommand{state_, segment_start_, records_.size()});
    segment_start_ = records_.size();
}

}  // namespace velmora::world
