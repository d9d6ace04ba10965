/*
 * Implements the `gpu` module: builtins that read and change the World's DrawState. Most of them
 * take a mutable loan through `draw_state` and fail with DrawStateUnavailable when that loan
 * cannot be had, and a few readers use a shared loan instead. ArgReader specializations turn
 * script values into the checked BlendMode, Test and StencilOperation wrappers and fill in
 * defaults for optional arguments. The shader builtins look shaders up in the World's screen, and
 * check the current shader and the uniform's location before converting and storing a value.
 * `kGpuBuiltins` fixes the registration order, and its size is checked at compile time.
 */
#include "velmora/runner/api/gpu.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kla/animation.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::gpu {

using world::DrawState;
using world::UniformValue;

namespace {

// A stencil operation that may be left out: missing or undefined is absent.
struct MaybeStencilOperation {
    std::optional<StencilOperation> op;
};
// The depth test's write flag: a truth value, missing or undefined meaning true.
struct DepthWrite {
    bool value;
};
// An f32 that may be left out: missing or undefined is 0.0.
struct ExtraFloat {
    float value;
};
// An id's low 32 bits as a frame index; missing or undefined is frame 0.
struct FrameIndex {
    std::uint32_t value;
};

}  // namespace

// Only the low 32 bits count. 768 + 2^32 is accepted as 768, while -1 (all bits set) is rejected.
// Accepted values are 0, 1 and 768 through 775.
Result<BlendMode, vm::TypeError> blend_mode_of(const vm::Value& v) {
    auto i = binding_detail::i64_of(v);
    if (!i) return unexpected(std::move(i).error());
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i));
    if (low <= 1 || (low >= 768 && low <= 775)) return BlendMode{low};
    return unexpected(vm::TypeError{"a member of BlendMode", "a number too big for BlendMode"});
}

Result<Test, vm::TypeError> test_of(const vm::Value& v) {
    auto i = binding_detail::i64_of(v);
    if (!i) return unexpected(std::move(i).error());
    // The low 32 bits are read as signed, so any value whose low half has the top bit set falls
    // below 512 and is rejected.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i)));
    if (low >= 512 && low <= 519) return Test{static_cast<std::uint32_t>(low)};
    return unexpected(vm::TypeError{"a valid Test integer", "an integer out of the Test range"});
}

Result<StencilOperation, vm::TypeError> stencil_operation_of(const vm::Value& v) {
    // The eight accepted values, matched exactly after truncation to 32 bits.
    static constexpr std::array<std::uint32_t, 8> kMembers = {7680, 0, 7681, 7682, 34055, 7683, 34056, 5386};
    auto i = binding_detail::i64_of(v);
    if (!i) return unexpected(std::move(i).error());
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i));
    if (std::find(kMembers.begin(), kMembers.end(), low) != kMembers.end()) return StencilOperation{low};
    return unexpected(vm::TypeError{"a member of StencilOperation", "a number too big for StencilOperation"});
}

namespace {

constexpr std::string_view kUniformExpected = "float, vec2, vec3, or vec4";

vm::TypeError uniform_type_error(const vm::Value& found) {
    return vm::TypeError{std::string(kUniformExpected), std::string(found.kind_name())};
}

// Converts one array element for a float vector: floats are narrowed, integers go through double,
// and booleans become 1.0 or 0.0.
Result<float, vm::TypeError> uniform_element(const vm::Value& v) {
    if (v.is_float()) return vm::double_to_float(v.as_float());
    if (v.is_integer()) return vm::double_to_float(static_cast<double>(v.as_integer()));
    if (v.is_boolean()) return v.as_boolean() ? 1.0f : 0.0f;
    return unexpected(uniform_type_error(v));
}

// Keeps the low 32 bits as a signed value: 2^32 + 5 becomes 5, and 0xFFFFFFFF becomes -1.
std::int32_t low_32_bits(std::int64_t i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
}

}  // namespace

// A scalar integer becomes an int uniform, and every other accepted shape becomes floats. For
// example, [1, 2] gives a vec2 of 1.0 and 2.0, [true] gives the float 1.0, and [] or a
// five-element array fails. An element error names the element's kind, while a length error names
// the array.
Result<UniformValue, vm::TypeError> uniform_value_of(const vm::Value& v) {
    if (v.is_boolean()) return UniformValue(v.as_boolean() ? 1.0f : 0.0f);
    if (v.is_integer()) return UniformValue(low_32_bits(v.as_integer()));
    if (v.is_float()) return UniformValue(vm::double_to_float(v.as_float()));
    if (!v.is_array()) return unexpected(uniform_type_error(v));
    const auto items = v.as_array()->borrow();
    std::array<float, 4> f{};
    const std::size_t n = items.size();
    if (n == 0 || n > 4) return unexpected(uniform_type_error(v));
    // A one-element array holding an integer stays an integer, like a bare integer. With any other
    // element type, a single element becomes a float.
    if (n == 1 && items[0].is_integer()) return UniformValue(low_32_bits(items[0].as_integer()));
    for (std::size_t i = 0; i < n; ++i) {
        auto e = uniform_element(items[i]);
        if (!e) return unexpected(std::move(e).error());
        f[i] = *e;
    }
    switch (n) {
        case 1: return UniformValue(f[0]);
        case 2: return UniformValue(world::UniformVec2{f[0], f[1]});
        case 3: return UniformValue(world::UniformVec3{f[0], f[1], f[2]});
        default: return UniformValue(world::UniformVec4{f[0], f[1], f[2], f[3]});
    }
}

namespace {

Result<FreezeMut<DrawState>, DrawStateUnavailable> draw_state(vm::Context& cx) {
    return borrow_draw_state<DrawState>(cx);
}

// The loan is kept in a named local for the rest of the function, so the DrawState reference stays
// valid. Only functions whose error type can be built from DrawStateUnavailable can use this.
#define VELMORA_DRAW_STATE(name, cx)           \
    auto name##_loan = draw_state(cx);         \
    if (!name##_loan) return unexpected(DrawStateUnavailable{}); \
    DrawState& name = **name##_loan

// ---- Clears ----------------------------------------------------------------------------------

Result<void, DrawStateUnavailable> draw_clear_color(vm::Context& cx, Rgba colour) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.clear_color(kiln::kla::Color{colour.r, colour.g, colour.b, colour.a});
    return {};
}

Result<void, DrawStateUnavailable> draw_clear_depth(vm::Context& cx, double depth) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.clear_depth(vm::double_to_float(depth));
    return {};
}

Result<void, DrawStateUnavailable> draw_clear_stencil(vm::Context& cx, std::uint8_t value) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.clear_stencil(value);
    return {};
}

// ---- Blending --------------------------------------------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_blendmode_ext(vm::Context& cx, BlendMode src, BlendMode dst) {
    VELMORA_DRAW_STATE(ds, cx);
    // An empty third member means there are no separate alpha factors. The sepalpha variant below
    // fills it in.
    ds.set_blend(world::BlendState{src.value, dst.value, std::nullopt});
    return {};
}

Result<void, DrawStateUnavailable> gpu_set_blendmode_ext_sepalpha(vm::Context& cx, BlendMode src, BlendMode dst,
                                                                  BlendMode alpha_src, BlendMode alpha_dst) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_blend(world::BlendState{src.value, dst.value, world::BlendFactors{alpha_src.value, alpha_dst.value}});
    return {};
}

Result<void, DrawStateUnavailable> gpu_disable_blending(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_blend(std::nullopt);
    return {};
}

// ---- Depth -----------------------------------------------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_depth_test(vm::Context& cx, Test func, DepthWrite write) {
    VELMORA_DRAW_STATE(ds, cx);
    // `write` is true when the script leaves the argument out; see the DepthWrite reader.
    ds.set_depth_test(world::DepthState{func.value, write.value});
    return {};
}

Result<void, DrawStateUnavailable> gpu_disable_depth_test(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_depth_test(std::nullopt);
    return {};
}

Result<std::optional<std::int64_t>, DrawStateUnavailable> gpu_get_depth_test(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    const auto& depth = ds.state().depth;
    // An empty optional signals that depth testing is off. `gpu_get_depth_write` below follows the
    // same rule.
    if (!depth) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(depth->func);
}

Result<std::optional<bool>, DrawStateUnavailable> gpu_get_depth_write(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    const auto& depth = ds.state().depth;
    if (!depth) return std::optional<bool>();
    return std::optional<bool>(depth->write);
}

Result<void, DrawStateUnavailable> gpu_set_depth(vm::Context& cx, std::optional<std::int64_t> depth) {
    // A missing depth is a no-op and takes no loan, so it cannot fail even when the draw state is
    // unavailable.
    if (!depth) return {};
    VELMORA_DRAW_STATE(ds, cx);
    // Clamped into the int16 range: 40000 is stored as 32767, and -40000 as -32768.
    ds.set_current_depth(static_cast<std::int16_t>(std::clamp<std::int64_t>(*depth, INT16_MIN, INT16_MAX)));
    return {};
}

Result<std::int64_t, DrawStateUnavailable> gpu_get_depth(vm::Context& cx) {
    // A shared loan is enough here, because only the current depth is read.
    auto ds = borrow_draw_state_shared<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    return std::int64_t{(*ds)->current_depth()};
}

// ---- Scissor ---------------------------------------------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_scissor(vm::Context& cx, Xy<std::int32_t> at, Xy<std::uint32_t> size) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_scissor(world::ScissorRect{at.x, at.y, size.x, size.y});
    return {};
}

Result<void, DrawStateUnavailable> gpu_disable_scissor(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_scissor(std::nullopt);
    return {};
}

Result<vm::Value, DrawStateUnavailable> gpu_get_scissor(vm::Context& cx) {
    auto ds = borrow_draw_state_shared<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const auto& scissor = (*ds)->state().scissor;
    // No scissor gives the empty value. Otherwise a new object with keys x, y, w and h is built on
    // every call.
    if (!scissor) return vm::Value();
    vm::Object* o = vm::Object::create(cx);
    o->set(cx, vm::intern_string(cx, "x"), vm::Value::integer(scissor->x));
    o->set(cx, vm::intern_string(cx, "y"), vm::Value::integer(scissor->y));
    o->set(cx, vm::intern_string(cx, "w"), vm::Value::integer(scissor->w));
    o->set(cx, vm::intern_string(cx, "h"), vm::Value::integer(scissor->h));
    return vm::Value::object(o);
}

// ---- Stencil ---------------------------------------------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_stencil_test(vm::Context& cx, Test func, std::uint8_t ref) {
    VELMORA_DRAW_STATE(ds, cx);
    // The mask has every bit set. The reference value arrives already limited to 0..255 by the
    // uint8 argument.
    ds.set_stencil_test(func.value, 0xFFFFFFFFu, ref);
    return {};
}

Result<void, DrawStateUnavailable> gpu_set_stencil_operation(vm::Context& cx, StencilOperation pass,
                                                             MaybeStencilOperation fail,
                                                             MaybeStencilOperation depth_fail) {
    VELMORA_DRAW_STATE(ds, cx);
    // The fail operation defaults to kKeep, and depth-fail defaults to whatever fail ended up as.
    // Passing only p gives {p, kKeep, kKeep}, and (p, f) gives {p, f, f}. StencilOps takes pass,
    // depth-fail, fail in that order.
    const std::uint32_t fail_op = fail.op ? fail.op->value : world::gl_values::kKeep;
    const std::uint32_t depth_fail_op = depth_fail.op ? depth_fail.op->value : fail_op;
    ds.set_stencil_operation(world::StencilOps{pass.value, depth_fail_op, fail_op});
    return {};
}

Result<void, DrawStateUnavailable> gpu_disable_stencil(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.disable_stencil();
    return {};
}

// ---- Colour writes and sRGB ------------------------------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_colorwriteenable(vm::Context& cx, bool red, bool green, bool blue,
                                                            bool alpha) {
    VELMORA_DRAW_STATE(ds, cx);
    // The mask uses red as bit 0, green as bit 1, blue as bit 2 and alpha as bit 3. For example,
    // (true, false, true, false) gives 5.
    ds.set_color_write(static_cast<std::uint8_t>(red | green << 1 | blue << 2 | alpha << 3));
    return {};
}

Result<void, DrawStateUnavailable> gpu_set_srgb_blending(vm::Context& cx, bool enabled) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.set_srgb_blending(enabled);
    return {};
}

// ---- Per-draw values, groups, the command count ----------------------------------------------

Result<void, DrawStateUnavailable> gpu_set_extra(vm::Context& cx, std::int32_t value, ExtraFloat a, ExtraFloat b,
                                                 ExtraFloat c) {
    VELMORA_DRAW_STATE(ds, cx);
    // Floats the script leaves out are 0.0; see the ExtraFloat reader.
    ds.set_extra(value, {a.value, b.value, c.value});
    return {};
}

Result<void, DrawStateUnavailable> gpu_push_group(vm::Context& cx, vm::String* label) {
    VELMORA_DRAW_STATE(ds, cx);
    // Pushing with a label and popping with no label both go through `snapshot_gpu_group`.
    ds.snapshot_gpu_group(label->view());
    return {};
}

Result<void, DrawStateUnavailable> gpu_pop_group(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    ds.snapshot_gpu_group(std::nullopt);
    return {};
}

Result<vm::String*, DrawStateUnavailable> gpu_stack_len(vm::Context& cx) {
    auto ds = borrow_draw_state_shared<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const DrawState& d = **ds;
    fmt::memory_buffer text;
    // The first count is the number of recorded commands. The second is the length of the current
    // segment, end minus start.
    fmt::format_to(std::back_inserter(text), "{} passes, current pass has {} calls", d.commands().size(),
                   d.segment_end() - d.segment_start());
    return vm::intern_string(cx, std::string_view(text.data(), text.size()));
}

// ---- Shaders ---------------------------------------------------------------------------------

Result<std::optional<std::int64_t>, vm::TypeError> shader(vm::Context& cx, vm::String* name) {
    // This needs no draw state, only the World's shader list. An unknown name gives an empty
    // optional, not an error.
    const auto w = borrow<world::World>(cx);
    const auto index = world::find_shader(w->screen->shaders, name->view());
    if (!index) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(*index);
}

Result<std::int64_t, DrawStateUnavailable> shader_current(vm::Context& cx) {
    VELMORA_DRAW_STATE(ds, cx);
    return std::int64_t{ds.state().shader};
}

Result<void, ShaderSetErr> shader_set(vm::Context& cx, vm::String* name) {
    std::optional<std::uint32_t> index;
    {
        const auto w = borrow<world::World>(cx);
        index = world::find_shader(w->screen->shaders, name->view());
    }
    // The error carries the requested name, tagged as `Left`.
    if (!index) return unexpected(ShaderSetErr(ShaderDoesNotExit(ShaderRef(tag<"Left">, std::string(name->view())))));
    auto loan = draw_state(cx);
    if (!loan) return unexpected(ShaderSetErr(DrawStateUnavailable{}));
    DrawState& ds = **loan;
    ds.set_shader(*index);
    // Switching shader also resets the per-draw extra value and its three floats to zero.
    ds.set_extra(0, {0.0f, 0.0f, 0.0f});
    return {};
}

// The current shader's entry and the uniform's location in it: the checks every uniform
// assignment makes before it looks at the value.
Result<void, UniformLookupErr> check_uniform(const world::World& w, const DrawState& ds, std::string_view name) {
    // The stored index may be out of range for the shader list, so it is checked before indexing.
    // A failure reports the index rather than a name.
    const std::uint32_t index = ds.state().shader;
    if (index >= w.screen->shaders.size())
        return unexpected(UniformLookupErr(ShaderDoesNotExit(ShaderRef(std::uint64_t{index}))));
    if (!w.screen->shaders[index].program.uniform_location(name)) return unexpected(UniformLookupErr(tag<"Uniform">));
    return {};
}

Result<void, SetUniformErr> shader_set_uniform(vm::Context& cx, vm::String* name, vm::Value value) {
    const auto w = borrow<world::World>(cx);
    // The checks run in a fixed order: draw state, then shader and uniform, then the value. A bad
    // value for a missing uniform therefore reports the lookup error.
    auto loan = draw_state(cx);
    if (!loan) return unexpected(SetUniformErr(DrawStateUnavailable{}));
    DrawState& ds = **loan;
    if (auto found = check_uniform(*w, ds, name->view()); !found) return unexpected(SetUniformErr(found.error()));
    auto converted = uniform_value_of(value);
    if (!converted) return unexpected(SetUniformErr(std::move(converted).error()));
    ds.bind_sprite_texture(name->view(), *converted);
    return {};
}

Result<void, SetUniformErr> shader_set_uniform_f(vm::Context& cx, vm::String* name, vm::Value value) {
    // The `_f` and `_f_array` forms share the general body, so they accept any scalar or vector
    // shape, integers included.
    return shader_set_uniform(cx, name, value);
}

Result<void, SetUniformErr> shader_set_uniform_f_array(vm::Context& cx, vm::String* name, vm::Value value) {
    return shader_set_uniform(cx, name, value);
}

// The texture uniforms the list would hold once `name` is set to a texture.
std::size_t texture_uniforms_after(const DrawState& ds, std::string_view name) {
    // The count starts at 1 for the texture being set, and an existing entry with the same name is
    // not counted again. With textures "a" and "b" already set, setting "a" gives 2 and setting
    // "c" gives 3.
    std::size_t n = 1;
    for (const world::UniformEntry& e : ds.state().uniforms)
        if (world::uniform_kind(e.value) == world::UniformKind::Texture && ds.uniform_name(e.name) != name) ++n;
    return n;
}

// The most texture uniforms one draw state may hold at once. The check runs before binding, so a
// fifth distinct name fails.
inline constexpr std::size_t kMaxTextureUniforms = 4;

Result<void, SetTextureErr> shader_set_texture(vm::Context& cx, vm::String* name, std::int64_t sprite,
                                               FrameIndex frame) {
    // Unlike `shader_set_uniform`, the draw state loan is taken before the World loan.
    auto loan = draw_state(cx);
    if (!loan) return unexpected(SetTextureErr(DrawStateUnavailable{}));
    DrawState& ds = **loan;
    const auto w = borrow<world::World>(cx);
    if (auto found = check_uniform(*w, ds, name->view()); !found) return unexpected(SetTextureErr(found.error()));
    // The script's sprite number is read as an unsigned 64-bit asset id, so a negative number maps
    // to a large id.
    const kiln::kla::AssetId id{static_cast<std::uint64_t>(sprite)};
    const auto* entry = w->assets.get<kiln::kla::AnimationAsset>(id);
    const kiln::kla::Animation* animation = entry ? entry->payload.animation.get() : nullptr;
    // A missing asset, an entry with no animation, or a frame at or beyond `frame_len` are all
    // reported as an invalid Animation id.
    if (!animation || frame.value >= animation->frame_len)
        return unexpected(SetTextureErr(InvalidId("Animation")));
    if (texture_uniforms_after(ds, name->view()) > kMaxTextureUniforms)
        return unexpected(SetTextureErr(tag<"TooManyTextures">));
    ds.bind_sprite_texture(name->view(), UniformValue(kiln::kla::TextureId{id, frame.value}));
    return {};
}

#undef VELMORA_DRAW_STATE

}  // namespace

}  // namespace velmora::runner::api::gpu

namespace velmora::host {

// These three readers take one value each and pass it through the matching `*_of` check.
template <>
struct ArgReader<runner::api::gpu::BlendMode>
    : binding_detail::OneValue<runner::api::gpu::BlendMode, runner::api::gpu::blend_mode_of> {};
template <>
struct ArgReader<runner::api::gpu::Test>
    : binding_detail::OneValue<runner::api::gpu::Test, runner::api::gpu::test_of> {};
template <>
struct ArgReader<runner::api::gpu::StencilOperation>
    : binding_detail::OneValue<runner::api::gpu::StencilOperation, runner::api::gpu::stencil_operation_of> {};

template <>
struct ArgReader<runner::api::gpu::MaybeStencilOperation> {
    // Only an absent or undefined argument gives an empty operation. Any other value must be one
    // of the accepted members, or reading fails.
    static Result<runner::api::gpu::MaybeStencilOperation, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return runner::api::gpu::MaybeStencilOperation{};
        auto op = runner::api::gpu::stencil_operation_of(v);
        if (!op) return unexpected(std::move(op).error());
        return runner::api::gpu::MaybeStencilOperation{*op};
    }
};

template <>
struct ArgReader<runner::api::gpu::DepthWrite> {
    static Result<runner::api::gpu::DepthWrite, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        // This reader never fails: a missing argument means true, and any other value counts by
        // its truthiness.
        return runner::api::gpu::DepthWrite{v.is_undefined() || vm::truthy(v)};
    }
};

template <>
struct ArgReader<runner::api::gpu::ExtraFloat> {
    static Result<runner::api::gpu::ExtraFloat, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return runner::api::gpu::ExtraFloat{0.0f};
        // An undefined argument becomes 0.0. Anything else must convert to f32, or reading fails.
        auto f = vm::from_value_f32(v);
        if (!f) return unexpected(std::move(f).error());
        return runner::api::gpu::ExtraFloat{*f};
    }
};

template <>
struct ArgReader<runner::api::gpu::FrameIndex> {
    static Result<runner::api::gpu::FrameIndex, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return runner::api::gpu::FrameIndex{0};
        auto i = binding_detail::i64_of(v);
        if (!i) return unexpected(std::move(i).error());
        // Only the low 32 bits are kept. For example, -1 becomes 4294967295, which
        // `shader_set_texture` then rejects as past the last frame.
        return runner::api::gpu::FrameIndex{static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i))};
    }
};

}  // namespace velmora::host

namespace velmora::runner::api::gpu {

namespace {

// In the order scripts have always seen them registered.
const BuiltinRow kGpuBuiltins[] = {
    VELMORA_API_BUILTIN(gpu, draw_clear_color),
    VELMORA_API_BUILTIN(gpu, draw_clear_depth),
    VELMORA_API_BUILTIN(gpu, draw_clear_stencil),
    VELMORA_API_BUILTIN(gpu, gpu_set_depth_test),
    VELMORA_API_BUILTIN(gpu, gpu_get_depth_test),
    VELMORA_API_BUILTIN(gpu, gpu_get_depth_write),
    VELMORA_API_BUILTIN(gpu, gpu_disable_depth_test),
    VELMORA_API_BUILTIN(gpu, gpu_set_colorwriteenable),
    VELMORA_API_BUILTIN(gpu, gpu_disable_stencil),
    VELMORA_API_BUILTIN(gpu, gpu_set_stencil_operation),
    VELMORA_API_BUILTIN(gpu, gpu_set_stencil_test),
    VELMORA_API_BUILTIN(gpu, gpu_set_blendmode_ext),
    VELMORA_API_BUILTIN(gpu, gpu_set_blendmode_ext_sepalpha),
    VELMORA_API_BUILTIN(gpu, gpu_set_scissor),
    VELMORA_API_BUILTIN(gpu, gpu_get_scissor),
    VELMORA_API_BUILTIN(gpu, gpu_disable_scissor),
    VELMORA_API_BUILTIN(gpu, gpu_set_depth),
    VELMORA_API_BUILTIN(gpu, gpu_get_depth),
    VELMORA_API_BUILTIN(gpu, gpu_disable_blending),
    VELMORA_API_BUILTIN(gpu, shader),
    VELMORA_API_BUILTIN(gpu, shader_set),
    VELMORA_API_BUILTIN(gpu, shader_current),
    VELMORA_API_BUILTIN(gpu, shader_set_texture),
    VELMORA_API_BUILTIN(gpu, shader_set_uniform),
    VELMORA_API_BUILTIN(gpu, shader_set_uniform_f),
    VELMORA_API_BUILTIN(gpu, shader_set_uniform_f_array),
    VELMORA_API_BUILTIN(gpu, gpu_set_srgb_blending),
    VELMORA_API_BUILTIN(gpu, gpu_set_extra),
    VELMORA_API_BUILTIN(gpu, gpu_stack_len),
    VELMORA_API_BUILTIN(gpu, gpu_push_group),
    VELMORA_API_BUILTIN(gpu, gpu_pop_group),
};
// Adding or removing a row also needs this count changed.
static_assert(std::size(kGpuBuiltins) == 31);

}  // namespace

// The span refers to the static table, so it stays valid for the whole program.
std::span<const BuiltinRow> gpu_builtins() { return kGpuBuiltins; }

}  // namespace velmora::runner::api::gpu
