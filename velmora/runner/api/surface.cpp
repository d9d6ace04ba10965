/*
 * Answers the `surface` builtins over the world's fixed render surfaces. A script id becomes a
 * `RenderTarget` through `surface_of`, and that target's numeric value indexes
 * `w.screen->surfaces` in `framebuffer_of`. Sizes and pixels come from that framebuffer, while
 * target changes, blits and surface quads are queued on the borrowed draw state. `Surface` passes
 * any value to `surface_of`, whereas `MaybeSurface` first maps undefined to the window
 * framebuffer. The date pair encodes the `Date` framebuffer's pixels into text, and uploads
 * decoded text back into its colour texture.
 */
#include "velmora/runner/api/surface.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/region.hpp"
#include "kiln/klr/texture.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/date_surface_text.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::surface {

using world::DrawState;
using world::RenderTarget;

// Ids are reinterpreted as unsigned before the range check, so -1 becomes 2^64 - 1 and fails like
// any id past the last surface.
Result<RenderTarget, vm::TypeError> surface_of(const vm::Value& v) {
    auto i = vm::from_value_i64(v);
    if (!i) return unexpected(std::move(i).error());
    const auto u = static_cast<std::uint64_t>(*i);
    if (u < world::kSurfaceCount) return static_cast<RenderTarget>(u);
    return unexpected(vm::TypeError{"an integer in range of SurfaceId", "an integer outside that range"});
}

namespace {

struct Surface {
    RenderTarget target;
};
// Missing or undefined is the window.
struct MaybeSurface {
    RenderTarget target;
};

// Running before the surfaces vector is filled ends the process rather than raising a script
// error.
const kiln::klr::Framebuffer& framebuffer_of(const world::World& w, RenderTarget target) {
    const auto i = static_cast<std::size_t>(target);
    if (i >= w.screen->surfaces.size()) anvil::fatal("the render surfaces have not been made");
    return w.screen->surfaces[i];
}

std::int64_t surface_get_width(vm::Context& cx, Surface s) {
    const auto w = borrow<world::World>(cx);
    return framebuffer_of(*w, s.target).size().x;
}

std::int64_t surface_get_height(vm::Context& cx, Surface s) {
    const auto w = borrow<world::World>(cx);
    return framebuffer_of(*w, s.target).size().y;
}

Result<void, DrawStateUnavailable> surface_set_target(vm::Context& cx, MaybeSurface target) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->set_target(target.target);
    return {};
}

// The window reads back as an empty optional and each surface as its id, matching how
// `MaybeSurface` reads undefined.
Result<std::optional<std::int64_t>, DrawStateUnavailable> surface_get_target(vm::Context& cx) {
    auto ds = borrow_draw_state_shared<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const RenderTarget target = (*ds)->state().target;
    if (target == RenderTarget::WindowFramebuffer) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(static_cast<std::int64_t>(target));
}

// The targets are compared before the draw state is borrowed, so equal targets fail with
// `BlitIsSame` even without a draw state. A call with no arguments reads both targets as the
// window and fails that way.
Result<void, SurfaceBlitErr> surface_blit(vm::Context& cx, MaybeSurface src, MaybeSurface dst) {
    if (src.target == dst.target) return unexpected(SurfaceBlitErr(BlitIsSame{}));
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(SurfaceBlitErr(DrawStateUnavailable{}));
    (*ds)->blit(src.target, dst.target);
    return {};
}

Result<void, DrawStateUnavailable> draw_surface_ext(vm::Context& cx, Surface s, Xy<float> at, Xy<float> scale,
                                                    Rgba colour) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    const auto w = borrow<world::World>(cx);
    const kiln::klr::Framebuffer& fb = framebuffer_of(*w, s.target);
    // The quad refers to the framebuffer's colour texture by its key and current size; it is
    // tinted by the packed colour and drawn with no rotation.
    const world::SurfaceImage image{kiln::klr::texture_key_bits(fb.color_key()), fb.size().x, fb.size().y};
    const std::uint32_t packed = world::pack_color(kiln::kla::Color{colour.r, colour.g, colour.b, colour.a});
    (*ds)->push_surface(image, kiln::kle::SpriteTransform{at.x, at.y, scale.x, scale.y, 0.0f}, packed, std::nullopt);
    return {};
}

vm::Value date_surface_compress(vm::Context& cx) {
    std::optional<kiln::klr::PixelImage> image;
    {
        // The world loan lives only inside this block, so it has ended before `intern_string` uses
        // the context.
        const auto w = borrow<world::World>(cx);
        image = framebuffer_of(*w, RenderTarget::Date).read_pixels();
    }
    // A failed pixel read and a failed encoding both return undefined rather than an error.
    if (!image) return vm::Value();
    std::optional<std::string> text = encode_date_surface_text(image->pixels);
    if (!text) return vm::Value();
    return vm::Value::string(vm::intern_string(cx, *text));
}

Result<void, MessageError> date_surface_decompress(vm::Context& cx, vm::String* text) {
    kiln::kla::UVec2 size;
    {
        const auto w = borrow<world::World>(cx);
        size = framebuffer_of(*w, RenderTarget::Date).size();
    }
    DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    // Decoding needs the surface's current size, and its failure message reaches the script as a
    // `MessageError`.
    if (auto decoded = decode_date_surface_text(text->view(), size.x, size.y, scratch, pixels); !decoded)
        return unexpected(MessageError{decoded.error().message()});
    // Rows are flipped and red and blue swapped before upload. The upload repeats the texture's
    // own size, kind, wrap and filter, so only its pixels change.
    flip_rows_swap_red_blue(pixels, size.x, size.y);
    const auto w = borrow<world::World>(cx);
    const auto texture = framebuffer_of(*w, RenderTarget::Date).color_texture();
    kiln::klr::TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(pixels);
    upload.width = texture->width();
    upload.height = texture->height();
    upload.kind = texture->kind();
    upload.wrap = texture->wrap();
    upload.filter = texture->filter();
    // A refused upload ends the process instead of raising a script error.
    if (auto updated = texture->update(upload); !updated)
        anvil::fatal("the date surface's texture refused its own size of pixels");
    return {};
}

}  // namespace

}  // namespace velmora::runner::api::surface

namespace velmora::host {

template <>
struct ArgReader<runner::api::surface::Surface> {
    static Result<runner::api::surface::Surface, vm::TypeError> read(ArgCursor& args) {
        auto t = runner::api::surface::surface_of(args.next_or_undefined());
        if (!t) return unexpected(std::move(t).error());
        return runner::api::surface::Surface{*t};
    }
};

template <>
struct ArgReader<runner::api::surface::MaybeSurface> {
    static Result<runner::api::surface::MaybeSurface, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        // Only undefined means the window; any other value must pass `surface_of`.
        if (v.is_undefined()) return runner::api::surface::MaybeSurface{world::RenderTarget::WindowFramebuffer};
        auto t = runner::api::surface::surface_of(v);
        if (!t) return unexpected(std::move(t).error());
        return runner::api::surface::MaybeSurface{*t};
    }
};

}  // namespace velmora::host

namespace velmora::runner::api::surface {

namespace {

const BuiltinRow kSurfaceBuiltins[] = {
    VELMORA_API_BUILTIN(surface, surface_get_width),
    VELMORA_API_BUILTIN(surface, surface_get_height),
    VELMORA_API_BUILTIN(surface, surface_set_target),
    VELMORA_API_BUILTIN(surface, draw_surface_ext),
    VELMORA_API_BUILTIN(surface, surface_get_target),
    VELMORA_API_BUILTIN(surface, surface_blit),
    VELMORA_API_BUILTIN(surface, date_surface_compress),
    VELMORA_API_BUILTIN(surface, date_surface_decompress),
};
// Pins the table at eight entries, so adding or removing a builtin means changing this count too.
static_assert(std::size(kSurfaceBuiltins) == 8);

}  // namespace

std::span<const BuiltinRow> surface_builtins() { return kSurfaceBuiltins; }

}  // namespace velmora::runner::api::surface
