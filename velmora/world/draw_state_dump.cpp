/*
 * Turns a DrawState's recording into plain text: dump_draw_state walks commands() in order,
 * printing each SegmentCommand with its target, record range, one-line state and records, and one
 * line for each clear, blit or group command, then ends with the open segment built from the live
 * state. Records print through dump_draw_record with their index in records(). Uniform names come
 * from the DrawState that numbered them, so a GpuState must be dumped together with the recorder
 * that made it.
 */
#include "velmora/world/draw_state_dump.hpp"

#include <fmt/format.h>

#include <iterator>

namespace velmora::world {

std::string_view render_target_name(RenderTarget target) {
    switch (target) {
        case RenderTarget::Staging: return "Staging";
        case RenderTarget::Rotation: return "Rotation";
        case RenderTarget::Date: return "Date";
        case RenderTarget::PlayerAnimationRuntime: return "PlayerAnimationRuntime";
        case RenderTarget::WindowFramebuffer: return "WindowFramebuffer";
    }
    // Falls back to "?" for a value outside the five named targets.
    return "?";
}

namespace {

using Out = std::back_insert_iterator<std::string>;

void write_uniform_value(Out out, const UniformValue& value) {
    // The kind picks which alternative std::get reads; if the kind and the stored alternative
    // disagreed, std::get would throw bad_variant_access.
    switch (uniform_kind(value)) {
        case UniformKind::Int: fmt::format_to(out, "int({})", std::get<std::int32_t>(value)); break;
        case UniformKind::Float: fmt::format_to(out, "float({})", std::get<float>(value)); break;
        case UniformKind::Vec2: {
            const auto& v = std::get<UniformVec2>(value);
            fmt::format_to(out, "vec2({}, {})", v.x, v.y);
            break;
        }
        case UniformKind::Vec3: {
            const auto& v = std::get<UniformVec3>(value);
            fmt::format_to(out, "vec3({}, {}, {})", v.x, v.y, v.z);
            break;
        }
        case UniformKind::Vec4: {
            const auto& v = std::get<UniformVec4>(value);
            fmt::format_to(out, "vec4({}, {}, {}, {})", v.x, v.y, v.z, v.w);
            break;
        }
        case UniformKind::Texture:
            fmt::format_to(out, "texture({})", std::get<kla::TextureId>(value).to_string());
            break;
    }
}

}  // namespace

// Sections are joined by " | " and each optional part prints "off" when absent, so every line has
// the same sections in the same order, e.g. "blend off | depth off | stencil off | scissor off |
// srgb …".
std::string dump_gpu_state(const DrawState& draw_state, const GpuState& s) {
    std::string text;
    Out out(text);
    if (s.blend) {
        fmt::format_to(out, "blend {} {}", s.blend->src, s.blend->dst);
        // The separate alpha factors appear only when the blend state carries them.
        if (s.blend->alpha) fmt::format_to(out, " alpha {} {}", s.blend->alpha->src, s.blend->alpha->dst);
    } else {
        fmt::format_to(out, "blend off");
    }
    if (s.depth) fmt::format_to(out, " | depth {} write {}", s.depth->func, s.depth->write);
    else fmt::format_to(out, " | depth off");
    if (s.stencil) {
        // The mask prints in hex with a 0x prefix, e.g. 255 as 0xff.
        fmt::format_to(out, " | stencil {} mask {:#x} ref {} ops {} {} {}", s.stencil->func, s.stencil->mask,
                       s.stencil->ref, s.stencil->ops.pass, s.stencil->ops.depth_fail, s.stencil->ops.fail);
    } else {
        fmt::format_to(out, " | stencil off");
    }
    if (s.scissor)
        fmt::format_to(out, " | scissor {} {} {} {}", s.scissor->x, s.scissor->y, s.scissor->w, s.scissor->h);
    else
        fmt::format_to(out, " | scissor off");
    fmt::format_to(out, " | srgb {} | mask {:#x} | view {} {} at {} {} | shader {}", s.srgb_blending, s.color_mask,
                   s.view_size.x, s.view_size.y, s.view_pos.x, s.view_pos.y, s.shader);
    // The first uniform is preceded by " | uniforms " and later ones by ", ", giving e.g. " |
    // uniforms a = float(1), b = int(2)"; an empty list adds nothing.
    for (std::size_t i = 0; i < s.uniforms.size(); ++i) {
        fmt::format_to(out, "{}{} = ", i == 0 ? " | uniforms " : ", ", draw_state.uniform_name(s.uniforms[i].name));
        write_uniform_value(out, s.uniforms[i].value);
    }
    return text;
}

std::string dump_draw_record(const DrawRecord& r) {
    // The colour prints as eight zero-padded hex digits, so 255 prints as 000000ff.
    return fmt::format(
        "texture {} src {} {} {} {} size {} {} origin {} {} color {:08x} flags {} at {} {} depth {} angle {} pass {} "
        "extra {} {} {}",
        r.texture.to_string(), r.src.x0, r.src.y0, r.src.x1, r.src.y1, r.width, r.height, r.origin.x, r.origin.y,
        r.color, r.flags, r.x, r.y, r.depth, r.angle, r.pass_id, r.extra[0], r.extra[1], r.extra[2]);
}

namespace {

void write_records(Out out, const DrawState& draw_state, std::size_t start, std::size_t end) {
    // Each index is the record's position in records(), not within the segment, so indices keep
    // rising from one segment to the next.
    for (std::size_t i = start; i < end; ++i)
        fmt::format_to(out, "  {}: {}\n", i, dump_draw_record(draw_state.records()[i]));
}

}  // namespace

std::string dump_draw_state(const DrawState& draw_state) {
    std::string text;
    Out out(text);
    for (const DrawCommand& command : draw_state.commands()) {
        // Commands are tested in turn, and anything that is not a segment, clear or blit is read
        // as a GroupCommand; std::get would throw for any other alternative.
        if (const auto* segment = std::get_if<SegmentCommand>(&command)) {
            fmt::format_to(out, "segment {} [{}, {}) {}\n", render_target_name(segment->state.target), segment->start,
                           segment->end, dump_gpu_state(draw_state, segment->state));
            write_records(out, draw_state, segment->start, segment->end);
        } else if (const auto* clear = std::get_if<ClearCommand>(&command)) {
            fmt::format_to(out, "clear {}", render_target_name(clear->target));
            // Only the parts the clear carries are printed; each of DrawState's clear helpers sets
            // exactly one.
            if (clear->color) fmt::format_to(out, " color {:08x}", *clear->color);
            if (clear->depth) fmt::format_to(out, " depth {}", *clear->depth);
            if (clear->stencil) fmt::format_to(out, " stencil {}", *clear->stencil);
            // The newline is appended by hand because the optional parts above end without one.
            text += '\n';
        } else if (const auto* blit = std::get_if<BlitCommand>(&command)) {
            fmt::format_to(out, "blit {} -> {}\n", render_target_name(blit->src), render_target_name(blit->dst));
        } else {
            const auto& group = std::get<GroupCommand>(command);
            // A label means a push and no label a pop, since group_label returns none when push is
            // false.
            if (const auto label = draw_state.group_label(group))
                fmt::format_to(out, "group {} push \"{}\"\n", render_target_name(group.target), *label);
            else
                fmt::format_to(out, "group {} pop\n", render_target_name(group.target));
        }
    }
    // The open segment is printed even when empty, as [n, n) with no record lines, since it shows
    // the state later draws would use.
    fmt::format_to(out, "open {} [{}, {}) {}\n", render_target_name(draw_state.state().target),
                   draw_state.segment_start(), draw_state.segment_end(),
                   dump_gpu_state(draw_state, draw_state.state()));
    write_records(out, draw_state, draw_state.segment_start(), draw_state.segment_end());
    return text;
}

}  // namespace velmora::world
