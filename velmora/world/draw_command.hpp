#pragma once
// One entry of a frame's command list: a segment (a copy of the GPU state with the range of
// records drawn under it) or a one-off command (clear, blit, group marker). Every one-off
// command is preceded by a segment carrying the state in effect when it was recorded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "velmora/world/gpu_state.hpp"

namespace velmora::world {

struct SegmentCommand {
    GpuState state;
    std::size_t start = 0, end = 0;  // records [start, end)
};

struct ClearCommand {
    RenderTarget target = RenderTarget::Staging;
    std::optional<float> depth;
    std::optional<std::uint8_t> stencil;
    std::optional<std::uint32_t> color;  // byte order as a record's colour
};

struct BlitCommand {
    RenderTarget src = RenderTarget::Staging;
    RenderTarget dst = RenderTarget::Staging;
};

// A push (with a label) or a pop (without). The label is kept in the draw state's label text
// (`DrawState::group_label`).
struct GroupCommand {
    RenderTarget target = RenderTarget::Staging;
    bool push = false;
    std::uint32_t label_offset = 0, label_size = 0;
};

using DrawCommand = std::variant<SegmentCommand, ClearCommand, BlitCommand, GroupCommand>;

// The target a command draws into or binds: a segment's, a clear's or a group's target, a
// blit's destination.
constexpr RenderTarget command_target(const DrawCommand& command) {
    switch (command.index()) {
        case 0: return std::get<SegmentCommand>(command).state.target;
        case 1: return std::get<ClearCommand>(command).target;
        case 2: return std::get<BlitCommand>(command).dst;
        default: return std::get<GroupCommand>(command).target;
    }
}

}  // namespace velmora::world
