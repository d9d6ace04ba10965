#pragma once
// The `gpu` module: clears, the GPU state the following draws are made under (blending, depth and
// stencil tests, scissor, colour writes, sRGB), the draw depth and per-draw extra values, group
// marks, and the built-in shaders with their uniforms. Everything is recorded on the frame's draw
// state, lent only during draw events; the flush carries it out.
//
// Blend factors, comparisons and stencil operations are the OpenGL constants scripts pass as
// integers (the `bm_*` and `cmpfunc_*` globals, the `StencilOperation` enum).

#include <cstdint>
#include <span>

#include "anvil/vm/value.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/gpu_state.hpp"

namespace velmora::runner::api::gpu {

// A blend factor: the low 32 bits must be 0, 1 or 768..775.
struct BlendMode {
    std::uint32_t value;
};
// A comparison: the low 32 bits, signed, must lie in 512..519.
struct Test {
    std::uint32_t value;
};
// A stencil operation: the low 32 bits must be one of the eight members.
struct StencilOperation {
    std::uint32_t value;
};

Result<BlendMode, vm::TypeError> blend_mode_of(const vm::Value& v);
Result<Test, vm::TypeError> test_of(const vm::Value& v);
Result<StencilOperation, vm::TypeError> stencil_operation_of(const vm::Value& v);

// A uniform's value by the value rules: a boolean or a float is a float, an integer its low 32
// bits, an array of 1 an int (integer element) or float, of 2..4 a vector; anything else fails
// with expected "float, vec2, vec3, or vec4".
Result<world::UniformValue, vm::TypeError> uniform_value_of(const vm::Value& v);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> gpu_builtins();

}  // namespace velmora::runner::api::gpu
