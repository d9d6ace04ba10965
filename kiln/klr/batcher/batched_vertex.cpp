/*
 * Describes both vertex formats to the bound buffer, fills the shared quad index pattern and hands
 * out sampler unit numbers for a batch's textures.
 */
#include "kiln/klr/batcher/batched_vertex.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::klr {

void vertex_layout_batched(const BoundBuffer& buffer) {
    // Locations 0–5 follow the struct's offsets; only the slot and the pass id are GL_INT, and
    // only they have the second flag set.
    static constexpr VertexAttribute kAttributes[] = {
        {0, 3, GL_FLOAT, false, false, offsetof(BatchedVertex, position)},
        {1, 4, GL_FLOAT, false, false, offsetof(BatchedVertex, color)},
        {2, 2, GL_FLOAT, false, false, offsetof(BatchedVertex, uv)},
        {3, 1, GL_INT, false, true, offsetof(BatchedVertex, texture_slot)},
        {4, 1, GL_INT, false, true, offsetof(BatchedVertex, pass_id)},
        {5, 3, GL_FLOAT, false, false, offsetof(BatchedVertex, extra)},
    };
    buffer.set_layout(kAttributes, sizeof(BatchedVertex));
}

void vertex_layout_simple(const BoundBuffer& buffer) {
    static constexpr VertexAttribute kAttributes[] = {
        {0, 3, GL_FLOAT, false, false, offsetof(SimpleVertex, position)},
        {1, 4, GL_FLOAT, false, false, offsetof(SimpleVertex, color)},
        {2, 2, GL_FLOAT, false, false, offsetof(SimpleVertex, uv)},
    };
    buffer.set_layout(kAttributes, sizeof(SimpleVertex));
    // The batched layout's integer and extra attributes would read past these vertices.
    for (GLuint index = 3; index <= 5; ++index) buffer.disable_attribute(index);
}

// Writes whole quads only, leaving any entries past a multiple of six as they are; first 2 gives
// 8, 9, 10, 10, 11, 8.
void quad_indices(std::uint32_t first, std::span<std::uint32_t> out) {
    const std::size_t quads = out.size() / 6;
    for (std::size_t i = 0; i < quads; ++i) {
        const std::uint32_t v = 4 * (first + static_cast<std::uint32_t>(i));
        std::uint32_t* q = out.data() + 6 * i;
        q[0] = v;
        q[1] = v + 1;
        q[2] = v + 2;
        q[3] = v + 2;
        q[4] = v + 3;
        q[5] = v;
    }
}

// The span views a static array, so it stays valid; n 0 gives an empty span, and n over 16 ends
// the program.
std::span<const std::int32_t> sampler_slots(std::uint32_t n) {
    static constexpr std::int32_t kSlots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (n > 16) anvil::fatal("sampler_slots: more than 16 texture units");
    return std::span<const std::int32_t>(kSlots, n);
}

}  // namespace kiln::klr
