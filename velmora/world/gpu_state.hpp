#pragma once
// The GPU state under which queued quads are drawn: render target, shader and its uniforms,
// scissor, depth, stencil, blending, sRGB conversion, colour mask and camera view. Scissor,
// depth, stencil and blending are optional: absent means the test (or blending) is off, and an
// absent part keeps no stale values.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "anvil/util/small_vector.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/interfaces/vec2.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;

// The four render surfaces in surface-id order, then the window.
enum class RenderTarget : std::uint8_t { Staging, Rotation, Date, PlayerAnimationRuntime, WindowFramebuffer };

inline constexpr std::size_t kSurfaceCount = 4;

// GL constants the state is made of; scripts pass them unchanged.
namespace gl_values {
inline constexpr std::uint32_t kNever = 512;
inline constexpr std::uint32_t kAlways = 519;
inline constexpr std::uint32_t kKeep = 7680;
inline constexpr std::uint32_t kSrcAlpha = 770;
inline constexpr std::uint32_t kOneMinusSrcAlpha = 771;
}  // namespace gl_values

// In draw-camera view units from the target's top-left corner, y growing downward.
struct ScissorRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t w = 0, h = 0;
    friend constexpr bool operator==(ScissorRect, ScissorRect) = default;
};

struct DepthState {
    std::uint32_t func = gl_values::kAlways;
    bool write = true;
    friend constexpr bool operator==(DepthState, DepthState) = default;
};

struct StencilOps {
    std::uint32_t pass = gl_values::kKeep;        // stencil and depth tests pass
    std::uint32_t depth_fail = gl_values::kKeep;  // stencil passes, depth fails
    std::uint32_t fail = gl_values::kKeep;        // stencil fails
    friend constexpr bool operator==(StencilOps, StencilOps) = default;
};

struct StencilState {
    std::uint32_t func = gl_values::kAlways;
    std::uint32_t mask = 0xFFFFFFFF;  // compare mask
    std::uint8_t ref = 0;
    StencilOps ops;
    friend constexpr bool operator==(StencilState, StencilState) = default;
};

struct BlendFactors {
    std::uint32_t src = 0, dst = 0;
    friend constexpr bool operator==(BlendFactors, BlendFactors) = default;
};

// No alpha pair: the colour factors serve alpha too.
struct BlendState {
    std::uint32_t src = gl_values::kSrcAlpha;
    std::uint32_t dst = gl_values::kOneMinusSrcAlpha;
    std::optional<BlendFactors> alpha;
    friend constexpr bool operator==(const BlendState&, const BlendState&) = default;
};

struct UniformVec2 {
    float x = 0, y = 0;
    friend constexpr bool operator==(UniformVec2, UniformVec2) = default;
};
struct UniformVec3 {
    float x = 0, y = 0, z = 0;
    friend constexpr bool operator==(UniformVec3, UniformVec3) = default;
};
struct UniformVec4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend constexpr bool operator==(UniformVec4, UniformVec4) = default;
};

// The value of one uniform assignment; the alternative's index is its kind: 0 int, 1 float,
// 2 vec2, 3 vec3, 4 vec4, 5 texture (a sprite frame bound to a texture unit).
using UniformValue = std::variant<std::int32_t, float, UniformVec2, UniformVec3, UniformVec4, kla::TextureId>;

enum class UniformKind : std::uint8_t { Int, Float, Vec2, Vec3, Vec4, Texture };

constexpr UniformKind uniform_kind(const UniformValue& v) { return static_cast<UniformKind>(v.index()); }

// A uniform name as the draw state's name table numbers it (`DrawState::uniform_name`).
enum class UniformName : std::uint32_t {};

struct UniformEntry {
    UniformName name{};
    UniformValue value;
};

// Most shaders take a handful of uniforms: lists of up to four are copied without allocating.
using UniformList = anvil::util::SmallVector<UniformEntry, 4>;

struct GpuState {
    RenderTarget target = RenderTarget::Staging;
    UniformList uniforms;
    std::optional<ScissorRect> scissor;
    std::optional<DepthState> depth = DepthState{};
    std::optional<StencilState> stencil;
    std::optional<BlendState> blend = BlendState{};
    bool srgb_blending = true;
    std::uint8_t color_mask = 0x0F;  // bit 0 red, 1 green, 2 blue, 3 alpha
    kle::Vec2 view_size;  // (0, 0): the camera's own size
    kle::Vec2 view_pos;   // (−∞, −∞): the camera's own position
    std::uint32_t shader = 0;

    // The state every frame starts with, drawing with `view_size` and `view_pos` and `shader`.
    static GpuState frame_start(kle::Vec2 view_size, kle::Vec2 view_pos, std::uint32_t shader);
};

}  // namespace velmora::world
