/*
 * Places one shaped glyph of a laid-out line. It positions the glyph through TextManager, looks up
 * its cached bitmap entry, and returns the glyph page's texture, source rectangle, size and
 * position, shifted back by the line's horizontal and the layout's vertical alignment offsets. A
 * glyph that is not cached yields none.
 */
#include "kiln/kle/components/text.hpp"

namespace kiln::kle {

std::optional<PlacedGlyph> place_glyph(const TextLayout& layout, const TextManager& text, std::size_t line,
                                       float scale, float baseline, const ShapedGlyph& glyph) {
    const LayoutLine& laid = layout.lines[line];
    const TextManager::Positioned at = TextManager::position_glyph(layout, laid, glyph, scale);
    const GlyphEntry* entry = text.glyph_cached(at.key);
    if (!entry) return std::nullopt;

    // Kind 0 shifts nothing, 2 the whole scaled extent, 3 the align's own value unscaled, and any
    // other kind half the scaled extent, each floored to whole pixels; e.g. extent 101 at scale 1
    // under the default gives floor(50.5) = 50.
    auto offset = [scale](const TextAlign& align, float extent) {
        switch (align.kind) {
            case 0: return 0.0f;
            case 2: return std::floor(extent * scale);
            case 3: return std::floor(align.value);
            default: return std::floor(extent * 0.5f * scale);
        }
    };
    const float h = offset(layout.halign, layout.line_widths[line]);
    const float v = offset(layout.valign, layout.total_height);

    PlacedGlyph p;
    p.image = kla::TextureId{static_cast<kla::AssetId>(entry->page), 0};
    p.source = klr::SourceRect{entry->x0, entry->y0, entry->x1, entry->y1};
    p.width = static_cast<float>(entry->x1 - entry->x0);
    p.height = static_cast<float>(entry->y1 - entry->y0);
    p.position = Vec2{entry->left + static_cast<float>(at.x) - h,
                      entry->top + static_cast<float>(at.y) + baseline * scale - v};
    return p;
}

}  // namespace kiln::kle
