#pragma once
// The frame's draw recorder. Drawing code appends quads (draw records) to one list and commands
// to another; the GPU state quads are drawn under lives in one current state, and every real
// change of it closes the open segment: a copy of the state with the range of records queued
// under it. One-off commands (clears, blits, group markers) always record the open segment
// first, even an empty one, so the state they run under is the one in effect when they were
// issued. The world frame starts the recorder every frame; the draw events fill it while it is
// lent to them; the engine frame flushes it.
//
// Nothing here needs GL: texture identity, which texture uniforms compare by, comes through a
// small interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/offset.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/interfaces/vec2.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_command.hpp"
#include "velmora/world/draw_record.hpp"
#include "velmora/world/gpu_state.hpp"

namespace velmora::world {

using SpriteDrawOptions = kle::SpriteDrawOptions;

// Tells whether two sprite frames lie in one texture of the store.
class TextureIdentity {
public:
    // The texture holding `id`, as an opaque number; none when the store does not know the id.
    virtual std::optional<std::uint64_t> texture_of(kla::TextureId id) const = 0;

protected:
    ~TextureIdentity() = default;
};

// A render surface's colour texture as a record draws it.
struct SurfaceImage {
    std::uint64_t texture_key = 0;  // the texture store's key, carried in a record's texture id
    std::uint32_t width = 0, height = 0;
};

class DrawState {
public:
    // `view_size`: the window's size in window units; the view position starts at (0, 0).
    DrawState(kle::Vec2 view_size, const TextureIdentity& textures);

    // Starts a frame (the frame-start reset): records, commands and group labels emptied (the
    // lists keep their storage), the state back to its frame-start values with this view and
    // the default shader, an empty open segment, depth 0, extra values 0, text alignment left
    // and top.
    void begin_frame(kle::Vec2 view_size, kle::Vec2 view_pos);

    // --- Queueing; each extends the open segment by the records it appends.

    // One frame of a sprite: the sprite's animator frame, sized, placed, tiled and scrolled by
    // `transform` and `options`.
    void push_sprite(const kle::SpriteTransform& transform, const kle::SpriteComponent& sprite,
                     const SpriteDrawOptions& options);
    // A surface's colour texture as one quad, its top-left corner at the position.
    void push_surface(const SurfaceImage& surface, const kle::SpriteTransform& transform, std::uint32_t color,
                      std::optional<std::int16_t> depth);
    // Laid-out text: `layout` is laid out into lines at `glyph_scale` (every glyph cached in
    // `text`'s pages), then each glyph found there becomes one record, in layout order, with the
    // layout's colour, the depth (given, else the current one), the transform's angle and the
    // per-draw values. The text's position is the transform's; its scale is not read.
    void push_text(const kle::SpriteTransform& transform, kle::TextLayout& layout, kle::TextManager& text,
                   std::optional<std::int16_t> depth, float glyph_scale);
    // A record made elsewhere (text glyphs, tiles), appended as it is.
    void push_record(const DrawRecord& record) { records_.push_back(record); }

    // --- State changes: a value equal to the current one records nothing; a different one
    // closes the open segment and then takes effect for the draws that follow.

    void set_target(RenderTarget target);
    void set_view_size(kle::Vec2 size);  // a NaN component always counts as a change
    void set_view_pos(kle::Vec2 pos);
    void set_scissor(std::optional<ScissorRect> scissor);
    // Inline, so a redundant change (a script setting the same mode each frame) costs one compare.
    void set_blend(const std::optional<BlendState>& blend) { change(state_.blend, blend); }
    // The same for blending on, compared field by field: no optional is built on the way.
    void set_blend(const BlendState& blend) {
        if (state_.blend && *state_.blend == blend) return;
        close_segment();
        state_.blend = blend;
    }
    void set_depth_test(const std::optional<DepthState>& depth) { change(state_.depth, depth); }
    void disable_stencil();
    // Always a change. Keeps the current operations, or Keep for all three when the test is off.
    void set_stencil_test(std::uint32_t func, std::uint32_t mask, std::uint8_t ref);
    // Always a change. Keeps the current comparison, mask and reference, or always, all bits and
    // 0 when the test is off.
    void set_stencil_operation(StencilOps ops);
    void set_srgb_blending(bool on);
    void set_color_write(std::uint8_t mask);
    // A change of shader also empties the uniform list.
    void set_shader(std::uint32_t shader);

    // Sets one uniform of the current shader. A name not yet in the list is appended and the
    // segment stays open, so the value applies to the records already queued in it. An equal
    // value (same kind and payload, floats compared as numbers; textures equal when both are
    // unknown to the store or both lie in one texture) changes nothing. A different value closes
    // the segment; the new list has the old entry removed (the last entry moved into its place)
    // and the new one appended.
    void bind_sprite_texture(std::string_view name, const UniformValue& value);

    // --- Commands: each records the open segment, even an empty one, then itself.

    void clear_color(kla::Color color);
    void clear_depth(float depth);
    void clear_stencil(std::uint8_t value);
    void blit(RenderTarget src, RenderTarget dst);
    // A group push with a label, a pop without.
    void snapshot_gpu_group(std::optional<std::string_view> label);

    // Records the open segment when it holds records and starts an empty one. Records queued
    // after the last close of a frame are not drawn.
    void close_segment();

    // --- What the flush and the builtins read.

    const std::vector<DrawRecord>& records() const { return records_; }
    const std::vector<DrawCommand>& commands() const { return commands_; }
    const GpuState& state() const { return state_; }
    std::size_t segment_start() const { return segment_start_; }
    std::size_t segment_end() const { return records_.size(); }
    std::string_view uniform_name(UniformName name) const { return uniform_names_[static_cast<std::uint32_t>(name)]; }
    std::optional<std::string_view> group_label(const GroupCommand& group) const;
    const TextureIdentity& textures() const { return *textures_; }

    // Per-draw values copied into every record queued after they are set; they touch no segment.
    std::int32_t pass_id() const { return pass_id_; }
    const std::array<float, 3>& extra() const { return extra_; }
    void set_extra(std::int32_t pass_id, const std::array<float, 3>& extra) {
        pass_id_ = pass_id;
        extra_ = extra;
    }
    // The depth of draws that give none.
    std::int16_t current_depth() const { return current_depth_; }
    void set_current_depth(std::int16_t depth) { current_depth_ = depth; }
    std::uint32_t default_shader() const { return default_shader_; }

    // The text builtins' alignment; only the named variants are stored.
    kla::HorizontalOffset text_halign() const { return text_halign_; }
    kla::VerticalOffset text_valign() const { return text_valign_; }
    void set_text_halign(kla::HorizontalOffset align) { text_halign_ = align; }
    void set_text_valign(kla::VerticalOffset align) { text_valign_ = align; }

private:
    template <class T>
    void change(T& field, const T& value) {
        if (field == value) return;
        close_segment();
        field = value;
    }
    void record_command(const DrawCommand& command);
    UniformName intern_uniform_name(std::string_view name);
    bool uniform_values_equal(const UniformValue& a, const UniformValue& b) const;

    GpuState state_;
    std::size_t segment_start_ = 0;
    std::vector<DrawRecord> records_;
    std::vector<DrawCommand> commands_;
    std::string group_labels_;                // the labels of this frame's group pushes, end to end
    std::vector<std::string> uniform_names_;  // every uniform name seen, numbered in order
    const TextureIdentity* textures_;
    std::int32_t pass_id_ = 0;
    std::array<float, 3> extra_{};
    std::uint32_t default_shader_ = 0;
    std::int16_t current_depth_ = 0;
    kla::HorizontalOffset text_halign_{};
    kla::VerticalOffset text_valign_{};
};

}  // namespace velmora::world

template <>
struct velmora::host::LoanName<velmora::world::DrawState> {
    static constexpr std::string_view value = "DrawState";
};
