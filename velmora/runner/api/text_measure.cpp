/*
 * Measures text and rewraps it over the engine's text manager with no script machine involved.
 * Every entry point first shapes and lays out into the caller's layout, replacing its previous
 * contents, and then reads the line widths, the total height, or the glyph byte ranges with their
 * paragraphs. `apply_newlines` rebuilds the wrapped text from those byte ranges, keeping only
 * ranges that sit on UTF-8 character boundaries inside their source paragraph.
 */
#include "velmora/runner/api/text_measure.hpp"

#include <algorithm>
#include <cmath>

#include "anvil/util/utf8_scan.hpp"

namespace velmora::runner::api::text {

namespace kle = kiln::kle;

float font_size_of(const kiln::kla::Font& font) { return font.minimum_expected_size.value_or(kDefaultFontSize); }

// NaN and both infinities fail `isfinite`, and -0.0 compares equal to 0.0, so both zeros are
// refused.
bool line_height_is_usable(float line_height) { return std::isfinite(line_height) && line_height != 0.0f; }

kle::TextParams measure_params(std::string_view text, const FontRef& font, float line_height,
                               std::optional<float> wrap_width) {
    kle::TextParams params;
    params.text = text;
    params.line_height_absolute = true;
    params.line_height = line_height;
    params.wrap_width = wrap_width;
    params.halign = kle::TextAlign{0, 0.0f};
    params.valign = kle::TextAlign{0, 0.0f};
    // A FontRef with no font pointer falls back to 16.
    params.font_size = font.font ? font_size_of(*font.font) : kDefaultFontSize;
    params.colour = 0;
    return params;
}

namespace {

void lay_out(kle::TextManager& text, kle::TextLayout& layout, const kle::TextParams& params, const FontRef& font) {
    text.shape_text_into(layout, params, font.font, font.id);
    // Lines are laid out at scale 1, which fills the line widths, the total height and the lines
    // that the functions below read.
    text.layout_lines(layout, 1.0f);
}

bool is_continuation(std::string_view s, std::uint32_t at) {
    // A byte of the form 10xxxxxx continues a UTF-8 character; an index at or past the end is
    // never a continuation.
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

// Appends `part`, every ill-formed byte as U+FFFD.
void append_well_formed(std::string& out, std::string_view part) {
    std::size_t i = 0;
    while (i < part.size()) {
        const anvil::util::Utf8Char c = anvil::util::decode_utf8_at(part, i);
        // Only a one-byte U+FFFD result marks a bad byte; a U+FFFD actually encoded in the input
        // decodes with length 3 and is copied unchanged.
        if (c.code_point == 0xFFFD && c.length == 1) anvil::util::append_utf8(out, 0xFFFD);
        else out.append(part.substr(i, c.length));
        i += c.length;
    }
}

}  // namespace

float measured_width(kle::TextManager& text, kle::TextLayout& layout, const kle::TextParams& params,
                     const FontRef& font) {
    lay_out(text, layout, params, font);
    float widest = 0.0f;
    bool any = false;
    // With no lines the loop never runs and 0 is returned.
    for (const float w : layout.line_widths) {
        // The total order of floats: NaN above everything.
        if (!any || std::isnan(w) || (!std::isnan(widest) && w > widest)) widest = w;
        any = true;
    }
    return widest;
}

float measured_height(kle::TextManager& text, kle::TextLayout& layout, const kle::TextParams& params,
                      const FontRef& font) {
    lay_out(text, layout, params, font);
    // An empty text still yields at least the layout's total height plus 1.
    return layout.total_height + 1.0f;
}

std::string apply_newlines(kle::TextManager& text, kle::TextLayout& layout, std::string_view source, float width,
                           const FontRef& font) {
    // Rewrapping always uses the default line height of 12, and the colour is then set to all ones
    // before layout.
    kle::TextParams params = measure_params(source, font, kDefaultLineHeight, width);
    params.colour = 0xFFFFFFFF;
    lay_out(text, layout, params, font);
    std::string out;
    std::size_t paragraph = 0;
    for (const kle::LayoutLine& line : layout.lines) {
        // A line without glyphs adds no text but still gets its newline.
        if (line.first_glyph < line.end_glyph) {
            // The source line this layout line was cut from: the paragraph holding its glyphs.
            while (paragraph + 1 < layout.paragraphs.size() &&
                   layout.paragraphs[paragraph].end_glyph <= line.first_glyph)
                ++paragraph;
            const kle::Paragraph& p = layout.paragraphs[paragraph];
            const std::uint32_t start = layout.glyphs[line.first_glyph].start;
            const std::uint32_t end = layout.glyphs[line.end_glyph - 1].end;
            // The line's bytes are copied only when they lie inside the paragraph and the source
            // and neither end falls inside a UTF-8 character; an end inside one is tolerated only
            // at the paragraph's end. Any other line is left empty but keeps its newline.
            const bool inside = p.start <= start && start <= end && end <= p.end && end <= source.size();
            if (inside && !is_continuation(source, start) && !(end < p.end && is_continuation(source, end)))
                append_well_formed(out, source.substr(start, end - start));
        }
        out.push_back('\n');
    }
    // Drops the newline after the last line, so lines "ab" and "cd" give "ab\ncd", while a text
    // with no layout lines gives "".
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace velmora::runner::api::text
