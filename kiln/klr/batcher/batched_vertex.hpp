#pragma once
// The vertices quads are drawn with — the batched vertex (56 bytes, any of 12 textures) and the
// single-texture vertex (36 bytes) — their layouts on the renderer's vertex array, the shared
// quad index pattern and the batch samplers' values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kiln/klr/buffers.hpp"

namespace kiln::klr {

struct BatchedVertex {
    float position[3];  // clip space x, y and the depth as z
    float color[4];     // linear red, green, blue; alpha
    float uv[2];
    std::int32_t texture_slot;  // which of the batch's 12 samplers
    std::int32_t pass_id;
    float extra[3];
};
static_assert(sizeof(BatchedVertex) == 56);
static_assert(offsetof(BatchedVertex, color) == 12);
static_assert(offsetof(BatchedVertex, uv) == 28);
static_assert(offsetof(BatchedVertex, texture_slot) == 36);
static_assert(offsetof(BatchedVertex, pass_id) == 40);
static_assert(offsetof(BatchedVertex, extra) == 44);

struct SimpleVertex {
    float position[3];
    float color[4];
    float uv[2];
};
static_assert(sizeof(SimpleVertex) == 36);
static_assert(offsetof(SimpleVertex, color) == 12);
static_assert(offsetof(SimpleVertex, uv) == 28);

// The samplers a batch may use; units 12 to 15 are left to custom shaders' textures.
inline constexpr std::uint32_t kBatchTextureSlots = 12;

// Attributes 0 to 5 of `BatchedVertex` on the bound array buffer: position, colour, texture
// coordinates, texture slot and pass id (integers), extra.
void vertex_layout_batched(const BoundBuffer& buffer);
// Attributes 0 to 2 of `SimpleVertex`: position, colour, texture coordinates.
void vertex_layout_simple(const BoundBuffer& buffer);

// Six indices per quad q: 4q, 4q+1, 4q+2, 4q+2, 4q+3, 4q (triangles v0 v1 v2 and v2 v3 v0), for
// quads [first, first + out.size() / 6).
void quad_indices(std::uint32_t first, std::span<std::uint32_t> out);

// 0, 1, …, n − 1: `u_Textures` for a batch of n textures (n at most 16).
std::span<const std::int32_t> sampler_slots(std::uint32_t n);

}  // namespace kiln::klr
