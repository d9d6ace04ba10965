/*
 * Binds the `text` builtins to the script machine: argument readers turn script values into
 * alignment, line-height and wrap-width types, fonts are found among the World's assets, and every
 * layout goes through the engine's text manager into one scratch layout shared by the whole
 * context. `draw_set_font` stores a font on the World's screen, and drawing, measuring and the
 * no-font-id form of `string_apply_newlines` all refuse with `NoFontBound` until one is stored.
 * Alignment is written to and read from the draw state, and drawing needs that state, so draws
 * fail where it is unavailable.
 */
#include "velmora/runner/api/text.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "anvil/vm/conversion.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/text_manager.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/text_measure.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::text {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
using world::DrawState;

namespace {

// An alignment: 0, 1 or 2.
struct Alignment {
    // Kept in 0..2 by its argument reader, so the casts to the offset kinds below receive only
    // those values.
    std::uint8_t value;
};
// A line height argument: missing or undefined gives 12, and so does a set sign bit when
// `kNegativeIsDefault`; a height of ±0 or one that is not finite is refused.
template <bool kNegativeIsDefault>
struct LineHeightArg {
    // Either `kDefaultLineHeight` or a value that passed `line_height_is_usable`.
    float value;
};
// The line height of a draw or a width.
using LineHeight = LineHeightArg<false>;
// The line height of `string_height`, where any negative height means the default.
using HeightLineHeight = LineHeightArg<true>;
// A wrap width: only a given value with the sign bit clear wraps.
struct WrapWidth {
    // Missing means no wrapping. A +0 or a NaN with its sign bit clear is still kept as a value.
    std::optional<float> value;
};

// The expected-value text of the type error raised when a line height is refused.
constexpr std::string_view kLineHeightExpected = "a finite, non-zero line height";

// Every text call lays out into this one layout, so its buffers are reused; no builtin runs
// script code while it holds it.
struct LayoutScratch {
    // The context is not used; it is only the constructor argument.
    explicit LayoutScratch(vm::Context&) {}
    kle::TextLayout layout;
};

// The first call makes the singleton in the context's registry and later calls return that same
// layout, so each text call overwrites what the previous one laid out.
kle::TextLayout& scratch_layout(vm::Context& cx) { return cx.registry().singleton<LayoutScratch>(cx).layout; }

// Copies the font pointer and asset id stored on the World's screen; nothing bound gives nullopt.
std::optional<FontRef> bound_font(vm::Context& cx) {
    const auto w = borrow<world::World>(cx);
    if (!w->screen->bound_font) return std::nullopt;
    return FontRef{w->screen->bound_font->font, w->screen->bound_font->id};
}

// The id is cast to unsigned, so a negative id wraps, -1 becoming 2^64 − 1, and is then looked up
// like any other. A missing Font asset, or one without a loaded font, gives nullopt.
std::optional<FontRef> font_with_id(const world::World& w, std::int64_t id) {
    const kla::AssetId asset{static_cast<std::uint64_t>(id)};
    const auto* entry = w.assets.get<kla::FontAsset>(asset);
    if (!entry || !entry->payload.font) return std::nullopt;
    return FontRef{entry->payload.font, asset};
}

// A font whose file gave the text system no face would draw every text as nothing; binding it is
// refused, so a start-up script that binds it ends start-up naming it.
Result<void, DrawSetFontErr> draw_set_font(vm::Context& cx, std::int64_t font) {
    auto w = borrow_mut<world::World>(cx);
    std::optional<FontRef> found = font_with_id(*w, font);
    if (!found) return unexpected(DrawSetFontErr(InvalidId("Font")));
    // The face check runs only while the engine cell is lent; otherwise a font found among the
    // assets is bound without it.
    if (FreezeCell<kle::Engine>& engine = loan_cell<kle::Engine>(cx); engine.is_lent()) {
        const auto manager = borrow(engine)->text_manager->borrow();
        // The text manager's families are keyed by font asset id, so a font missing from them has
        // no face.
        if (!manager->families().contains(found->id)) {
            const auto* entry = w->assets.get<kla::FontAsset>(found->id);
            // The error names the font by its meta path, or by its hex id when the entry cannot be
            // found again.
            return unexpected(DrawSetFontErr(text::FontHasNoFace(entry ? entry->meta_path.path() : kla::to_hex(found->id))));
        }
    }
    // This is the only place a font is bound: each refusal above returns before it, leaving any
    // earlier binding in place.
    w->screen->bound_font = world::Screen::BoundFont{std::move(found->font), found->id};
    return {};
}

Result<void, DrawStateUnavailable> draw_set_halign(vm::Context& cx, Alignment align) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->set_text_halign(kla::HorizontalOffset{static_cast<kla::HorizontalOffset::Kind>(align.value), 0.0f});
    return {};
}

Result<void, DrawStateUnavailable> draw_set_valign(vm::Context& cx, Alignment align) {
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->set_text_valign(kla::VerticalOffset{static_cast<kla::VerticalOffset::Kind>(align.value), 0.0f});
    return {};
}

// The scale is converted and kept in the transform, but glyphs are placed by position alone.
Result<void, DrawTextWithColorErr> draw_text_with_color(vm::Context& cx, Xy<float> at, vm::String* string,
                                                        Xy<float> scale, Rgba colour, LineHeight line_height) {
    // A missing font is reported before a missing draw state, and both are checked before anything
    // is shaped.
    std::optional<FontRef> font = bound_font(cx);
    if (!font) return unexpected(DrawTextWithColorErr(NoFontBound{}));
    const auto engine = borrow<kle::Engine>(cx);
    auto text = engine->text_manager->borrow_mut();
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(DrawTextWithColorErr(DrawStateUnavailable{}));
    const kla::HorizontalOffset h = (*ds)->text_halign();
    const kla::VerticalOffset v = (*ds)->text_valign();
    // The measure defaults of Left/Top and colour 0 are overwritten here by the draw state's
    // alignment and the given colour; no wrap width is used for drawing.
    kle::TextParams params = measure_params(string->view(), *font, line_height.value, std::nullopt);
    params.halign = kle::TextAlign{static_cast<std::uint32_t>(h.kind), h.pixels};
    params.valign = kle::TextAlign{static_cast<std::uint32_t>(v.kind), v.pixels};
    params.colour = world::pack_color(kla::Color{colour.r, colour.g, colour.b, colour.a});
    kle::TextLayout& layout = scratch_layout(cx);
    // The text is shaped into the shared scratch layout, which is then handed straight to the draw
    // state.
    text->shape_text_into(layout, params, std::move(font->font), font->id);
    (*ds)->push_text(kle::SpriteTransform{at.x, at.y, scale.x, scale.y, 0.0f}, layout, *text, std::nullopt, 1.0f);
    return {};
}

// Lays the text out at the given line height and optional wrap width and returns the widest line,
// widened to double.
Result<double, NoFontBound> string_width(vm::Context& cx, vm::String* string, LineHeight line_height,
                                         WrapWidth wrap) {
    std::optional<FontRef> font = bound_font(cx);
    if (!font) return unexpected(NoFontBound{});
    const auto engine = borrow<kle::Engine>(cx);
    auto text = engine->text_manager->borrow_mut();
    const kle::TextParams params = measure_params(string->view(), *font, line_height.value, wrap.value);
    return double(measured_width(*text, scratch_layout(cx), params, *font));
}

// Same as `string_width` except for its line-height type, which turns any negative height into 12
// rather than refusing it.
Result<double, NoFontBound> string_height(vm::Context& cx, vm::String* string, HeightLineHeight line_height,
                                          WrapWidth wrap) {
    std::optional<FontRef> font = bound_font(cx);
    if (!font) return unexpected(NoFontBound{});
    const auto engine = borrow<kle::Engine>(cx);
    auto text = engine->text_manager->borrow_mut();
    const kle::TextParams params = measure_params(string->view(), *font, line_height.value, wrap.value);
    return double(measured_height(*text, scratch_layout(cx), params, *font));
}

// An explicit font id is used even when a font is bound, and an unknown id is refused as an
// invalid Font rather than falling back.
Result<vm::String*, FontLookupErr> string_apply_newlines(vm::Context& cx, vm::String* string, double width,
                                                         std::optional<std::int64_t> font_id) {
    std::optional<FontRef> font;
    if (font_id) {
        const auto w = borrow<world::World>(cx);
        font = font_with_id(*w, *font_id);
        if (!font) return unexpected(FontLookupErr(InvalidId("Font")));
    } else {
        font = bound_font(cx);
        if (!font) return unexpected(FontLookupErr(NoFontBound{}));
    }
    const auto engine = borrow<kle::Engine>(cx);
    auto text = engine->text_manager->borrow_mut();
    const std::string lines =
        apply_newlines(*text, scratch_layout(cx), string->view(), vm::double_to_float(width), *font);
    // The wrapped text comes back as an interned VM string.
    return vm::intern_string(cx, lines);
}

}  // namespace

}  // namespace velmora::runner::api::text

namespace velmora::host {

template <>
struct ArgReader<runner::api::text::Alignment> {
    // A missing argument is read as undefined. Casting to unsigned sends every negative to a huge
    // value, so the single `u <= 2` check refuses both negatives and values above 2; -1, for
    // example, becomes 18446744073709551615.
    static Result<runner::api::text::Alignment, vm::TypeError> read(ArgCursor& args) {
        auto i = vm::from_value_i64(args.next_or_undefined());
        if (!i) return unexpected(std::move(i).error());
        const auto u = static_cast<std::uint64_t>(*i);
        if (u <= 2) return runner::api::text::Alignment{static_cast<std::uint8_t>(u)};
        return unexpected(vm::TypeError{"an integer between 0..3", "a larger or negative integer"});
    }
};

template <bool kNegativeIsDefault>
struct ArgReader<runner::api::text::LineHeightArg<kNegativeIsDefault>> {
    using Arg = runner::api::text::LineHeightArg<kNegativeIsDefault>;
    // The checks run in order: undefined gives 12, a non-number is a type error, then, only when
    // `kNegativeIsDefault`, any set sign bit gives 12, so -0, -inf and a negative NaN default.
    // Otherwise the value must be finite and non-zero: with the flag off, -5 is accepted while -0
    // is refused.
    static Result<Arg, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return Arg{runner::api::text::kDefaultLineHeight};
        auto f = vm::from_value_f32(v);
        if (!f) return unexpected(std::move(f).error());
        if (kNegativeIsDefault && std::signbit(*f)) return Arg{runner::api::text::kDefaultLineHeight};
        if (runner::api::text::line_height_is_usable(*f)) return Arg{*f};
        return unexpected(vm::TypeError{std::string(runner::api::text::kLineHeightExpected), vm::f32_display(*f)});
    }
};

template <>
struct ArgReader<runner::api::text::WrapWidth> {
    // Undefined and any value with the sign bit set, including -0, give no wrap width; every other
    // float, even a NaN or infinity with a clear sign bit, is kept.
    static Result<runner::api::text::WrapWidth, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return runner::api::text::WrapWidth{};
        auto f = vm::from_value_f32(v);
        if (!f) return unexpected(std::move(f).error());
        if (std::signbit(*f)) return runner::api::text::WrapWidth{};
        return runner::api::text::WrapWidth{*f};
    }
};

}  // namespace velmora::host

namespace velmora::runner::api::text {

namespace {

// In the order scripts have always seen them registered.
const BuiltinRow kTextBuiltins[] = {
    VELMORA_API_BUILTIN(text, string_apply_newlines),
    VELMORA_API_BUILTIN(text, string_width),
    VELMORA_API_BUILTIN(text, string_height),
    VELMORA_API_BUILTIN(text, draw_set_font),
    VELMORA_API_BUILTIN(text, draw_set_halign),
    VELMORA_API_BUILTIN(text, draw_set_valign),
    VELMORA_API_BUILTIN(text, draw_text_with_color),
};
// Pins the table at seven rows, so adding or dropping a builtin without updating the count fails
// to compile.
static_assert(std::size(kTextBuiltins) == 7);

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const BuiltinRow> text_builtins() { return kTextBuiltins; }

}  // namespace velmora::runner::api::text
