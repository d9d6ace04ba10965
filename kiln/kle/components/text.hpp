#pragma once
// Laid-out text as glyph quads: each cached glyph of each line placed on whole pixels under the
// layout's alignment, and drawn from its glyph page with one texel of empty border around it.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "kiln/kla/texture_id.hpp"
#include "kiln/interfaces/vec2.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/klr/batcher/draw_record.hpp"

namespace kiln::kle {

struct PlacedGlyph {
    kla::TextureId image;  // the glyph page's
    klr::SourceRect source;
    float width = 0.0f, height = 0.0f;
    Vec2 position;  // of the bitmap's top-left corner, relative to the text's position
};

// None when the glyph is not cached.
std::optional<PlacedGlyph> place_glyph(const TextLayout& layout, const TextManager& text, std::size_t line,
                                       float scale, float baseline, const ShapedGlyph& glyph);

// What every glyph quad of one text draw shares.
struct TextDrawParams {
    Vec2 position;
    float depth = 0.5f;
    float angle = 0.0f;
    std::int32_t pass_id = 0;
    std::array<float, 3> extra{};
    float scale = 1.0f;
};

// Calls `push(const klr::DrawRecord&)` for every placed glyph, line by line.
template <class Push>
void text_glyph_quads(const TextLayout& layout, const TextManager& text, const TextDrawParams& params, Push&& push) {
    klr::DrawRecord r;
    r.color = layout.colour;
    r.depth = params.depth;
    r.angle = params.angle;
    r.pass_id = params.pass_id;
    r.extra = params.extra;
    for (std::size_t l = 0; l < layout.lines.size(); ++l) {
        const LayoutLine& line = layout.lines[l];
        const float baseline = layout.baseline(l);
        for (std::uint32_t g = line.first_glyph; g < line.end_glyph; ++g) {
            const std::optional<PlacedGlyph> placed =
                place_glyph(layout, text, l, params.scale, baseline, layout.glyphs[g]);
            if (!placed) continue;
            r.texture = placed->image;
            // The border row and column around the glyph are empty: drawing them keeps the
            // glyph's edge texels whole under any filtering.
            r.src = klr::SourceRect{placed->source.x0 - 1, placed->source.y0 - 1, placed->source.x1 + 1,
                                    placed->source.y1 + 1};
            r.width = placed->width + 2.0f;
            r.height = placed->height + 2.0f;
            r.x = std::floor(params.position.x + placed->position.x) - 1.0f;
            r.y = std::floor(params.position.y + placed->position.y) - 1.0f;
            push(static_cast<const klr::DrawRecord&>(r));
        }
    }
}

}  // namespace kiln::kle
