#pragma once
// A text form of a frame's recording, for tests and golden files: every command in order, each
// segment with its full state and its records, then the open segment.

#include <string>

#include "velmora/world/draw_state.hpp"

namespace velmora::world {

std::string_view render_target_name(RenderTarget target);

// One line: blend, depth, stencil, scissor, sRGB, colour mask, view, shader, uniforms.
std::string dump_gpu_state(const DrawState& draw_state, const GpuState& state);
std::string dump_draw_record(const DrawRecord& record);
std::string dump_draw_state(const DrawState& draw_state);

}  // namespace velmora::world
