/*
 * Turns UTF-8 text into glyphs laid out in lines and keeps their rasterised images in packed
 * texture pages. register_font loads a font's faces and then resolves every registered font's face
 * again, along with the fallback face. shape_text_into splits text into paragraphs at newlines and
 * places glyphs along each paragraph in font-size units. layout_lines wraps the paragraphs, drops
 * lines past the maximum height and caches the image of every glyph on a kept line through
 * cache_glyph, which rasterises with FreeType into the last page. upload_glyph_pages then sends
 * the pages that changed to the texture manager.
 */
#include "kiln/kle/text_manager.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <stb/stb_rect_pack.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::kle {

namespace {

// The generic monospace family, used for fonts without a registered family.
constexpr std::string_view kMonospaceFamily = "Courier New";
// Larger glyphs cannot fit a page; sizes past this are refused before rasterising.
constexpr std::uint32_t kMaxGlyphSize64 = 4096u * 64u;

float non_negative(float v) { return v >= 0.0f ? v : 0.0f; }  // NaN and negatives: 0

}  // namespace

// ---- pages ----

struct GlyphPage::Packer {
    stbrp_context context;
    // There is one skyline node per column of the page, which lets the packer handle rectangles of
    // any width.
    stbrp_node nodes[kGlyphPageSize];
};

// The page holds one byte of coverage per texel and starts all zero.
GlyphPage::GlyphPage() : packer(std::make_unique<Packer>()), pixels(std::size_t{kGlyphPageSize} * kGlyphPageSize, 0) {
    stbrp_init_target(&packer->context, kGlyphPageSize, kGlyphPageSize, packer->nodes, kGlyphPageSize);
}
GlyphPage::GlyphPage(GlyphPage&&) noexcept = default;
GlyphPage& GlyphPage::operator=(GlyphPage&&) noexcept = default;
GlyphPage::~GlyphPage() = default;

// Returns the top-left corner of a free w×h spot. It returns none for an empty size, a size larger
// than the page, or a page with no room left.
std::optional<std::pair<std::uint32_t, std::uint32_t>> GlyphPage::allocate(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0 || w > kGlyphPageSize || h > kGlyphPageSize) return std::nullopt;
    stbrp_rect rect{};
    rect.w = static_cast<stbrp_coord>(w);
    rect.h = static_cast<stbrp_coord>(h);
    if (!stbrp_pack_rects(&packer->context, &rect, 1) || !rect.was_packed) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(rect.x), static_cast<std::uint32_t>(rect.y)};
}

// ---- the manager ----

struct TextManager::PageIds {
    std::mt19937_64 next{std::random_device{}()};
};

// A page exists from the start, so cache_glyph can always try pages_.back().
TextManager::TextManager() : page_ids_(std::make_unique<PageIds>()) { pages_.push_back(new_page()); }
TextManager::~TextManager() = default;

GlyphPage TextManager::new_page() {
    GlyphPage page;
    // Page ids name textures beside asset ids; 64 random bits do not meet one in practice.
    page.id = page_ids_->next();
    return page;
}

bool TextManager::register_font(kla::AssetId id, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                std::string_view meta_path) {
    const FontDatabase::Loaded loaded = fonts_.load_font_data(std::move(bytes));
    const std::string hex = kla::to_hex(id);
    // Which font: the asset's meta file, beside which its font file lies.
    const std::string from = meta_path.empty() ? std::string() : fmt::format(" (the font file of {})", meta_path);
    // Only the first face's family is recorded for the font, but query may still choose any face
    // carrying that family name.
    if (loaded.count > 1)
        text_manager_log().warn(
            "Font {} had more than one face in it. We will only be able to refer to the first face, and ignore the "
            "rest.{}",
            hex, from);
    if (loaded.count == 0) {
        text_manager_log().error("Font {} didn't contribute any faces at all! It is unusable{}", hex, from);
        return false;
    }
    // Registering the same asset again overwrites its family.
    families_[id] = fonts_.info(loaded.first).family;

    // Family names select faces among everything registered so far: choose again for every font.
    font_faces_.clear();
    for (const auto& [font, family] : families_)
        if (const auto face = fonts_.query(family)) font_faces_.emplace(font, *face);
    // The fallback is a "Courier New" face if one is registered. Otherwise it is face 0 whenever
    // the database has any face.
    fallback_face_ = fonts_.query(kMonospaceFamily);
    if (!fallback_face_ && fonts_.size() != 0) fallback_face_ = 0;
    return true;
}

kla::KlaResult<void> TextManager::register_fonts(const kla::AssetDatabase& db) {
    db.container<kla::FontAsset>().for_each(
        [&](const kla::AssetEntry<kla::FontAsset>& entry) {
            // The result of each registration is dropped, so this always reports success.
            register_font(entry.id(), entry.payload.bytes, entry.meta_path.path());
        });
    return {};
}

std::optional<FaceIndex> TextManager::face_for(kla::AssetId font_id) const {
    // Fonts that were never registered, or whose family matched no face, use the fallback.
    if (auto it = font_faces_.find(font_id); it != font_faces_.end()) return it->second;
    return fallback_face_;
}

TextLayout TextManager::shape_text(const TextParams& params, std::shared_ptr<const kla::Font> font,
                                   kla::AssetId font_id) {
    TextLayout layout;
    shape_text_into(layout, params, std::move(font), font_id);
    return layout;
}

void TextManager::shape_text_into(TextLayout& layout, const TextParams& params,
                                  std::shared_ptr<const kla::Font> font, kla::AssetId font_id) {
    layout.halign = params.halign;
    layout.valign = params.valign;
    layout.colour = params.colour;
    layout.font = std::move(font);
    layout.font_size = params.font_size;
    // A relative line height scales with the font size: 1.2 at size 20 gives 24.
    const float line_height = params.line_height_absolute ? params.line_height : params.line_height * params.font_size;
    // A non-finite or negative line height becomes 0.
    layout.line_height = std::isfinite(line_height) ? non_negative(line_height) : 0.0f;
    layout.wrap_width = params.wrap_width ? std::optional(non_negative(*params.wrap_width)) : std::nullopt;
    layout.max_height = params.max_height ? std::optional(non_negative(*params.max_height)) : std::nullopt;
    // Without a face, no glyphs are made, but paragraphs are still recorded for every newline.
    layout.face = face_for(font_id);
    layout.glyphs.clear();
    layout.paragraphs.clear();
    layout.lines.clear();
    layout.line_widths.clear();
    layout.total_height = 0.0f;
    layout.ascent = layout.descent = 0.0f;

    const std::string_view text = params.text;
    // Byte offsets are 32-bit; a longer text is shaped up to that.
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    float units = 0.0f;
    if (layout.face) {
        const FaceInfo& info = fonts_.info(*layout.face);
        // This converts font units to font-size units. For example, size 16 over 2048 units per em
        // gives 0.0078125, so an ascender of 1900 becomes about 14.84.
        units = params.font_size / static_cast<float>(info.units_per_em);
        layout.ascent = static_cast<float>(info.ascender) * units;
        layout.descent = static_cast<float>(info.descender) * units;
        // Break flags are only computed when glyphs will read them, and only for the bytes that
        // are shaped.
        breaks_.find(text.substr(0, static_cast<std::size_t>(size)), break_flags_);
    }

    Paragraph paragraph;
    float pen = 0.0f;
    std::int32_t i = 0;
    while (i < size) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, size, c);
        // For an ill-formed sequence, U8_NEXT yields a negative value and has already stepped past
        // it, so it is shaped as U+FFFD.
        if (c < 0) c = 0xFFFD;
        // A lone '\r' is shaped as an ordinary character. A paragraph's end excludes its newline,
        // and the next paragraph starts after it.
        if (c == '\n' || (c == '\r' && i < size && text[static_cast<std::size_t>(i)] == '\n')) {
            if (c == '\r') ++i;  // "\r\n" ends the line as "\n" does
            paragraph.end_glyph = static_cast<std::uint32_t>(layout.glyphs.size());
            paragraph.end = static_cast<std::uint32_t>(start);
            layout.paragraphs.push_back(paragraph);
            paragraph.first_glyph = paragraph.end_glyph;
            paragraph.start = static_cast<std::uint32_t>(i);
            // Each paragraph's glyph positions start again from x = 0.
            pen = 0.0f;
            continue;
        }
        if (!layout.face) continue;
        const CharGlyph g = fonts_.char_glyph(*layout.face, static_cast<char32_t>(c));
        ShapedGlyph& s = layout.glyphs.emplace_back();
        s.glyph = g.glyph;
        s.x = pen;
        s.advance = static_cast<float>(g.advance) * units;
        s.start = static_cast<std::uint32_t>(start);
        s.end = static_cast<std::uint32_t>(i);
        s.whitespace = u_isUWhiteSpace(c);
        // A glyph carries the break flags of its first byte.
        s.breaks = break_flags_[static_cast<std::size_t>(start)];
        pen += s.advance;
    }
    // The last paragraph is always pushed, so empty text still gives one empty paragraph.
    paragraph.end_glyph = static_cast<std::uint32_t>(layout.glyphs.size());
    paragraph.end = static_cast<std::uint32_t>(size);
    layout.paragraphs.push_back(paragraph);
}

namespace {

float glyph_end(const ShapedGlyph& g) { return g.x + g.advance; }

// Lines of one paragraph: greedy, at line-break opportunities; a word wider than the line on
// its own is cut between grapheme clusters, at least one cluster per line.
void wrap_paragraph(const Paragraph& p, const std::vector<ShapedGlyph>& glyphs, std::optional<float> wrap,
                    std::vector<LayoutLine>& out) {
    auto emit = [&](std::uint32_t first, std::uint32_t end, bool at_wrap) {
        LayoutLine line;
        line.first_glyph = first;
        line.end_glyph = end;
        if (first == end) {
            // An empty line starts at its glyph's byte when that glyph is in the paragraph, and at
            // the paragraph's start otherwise.
            line.start = line.end = first < glyphs.size() && first < p.end_glyph ? glyphs[first].start : p.start;
            out.push_back(line);
            return;
        }
        line.x_origin = glyphs[first].x;
        line.start = glyphs[first].start;
        line.end = glyphs[end - 1].end;
        // At a wrap, trailing whitespace is left out of the width. The final line of a paragraph
        // counts it.
        std::uint32_t counted = end;
        if (at_wrap)  // spaces hanging at a wrap take no room
            while (counted > first && glyphs[counted - 1].whitespace) --counted;
        line.width = counted > first ? glyph_end(glyphs[counted - 1]) - line.x_origin : 0.0f;
        out.push_back(line);
    };
    // An empty paragraph still gives one empty line, so blank lines take up height.
    if (p.first_glyph == p.end_glyph) {
        LayoutLine line;
        line.first_glyph = line.end_glyph = p.first_glyph;
        line.start = line.end = p.start;
        out.push_back(line);
        return;
    }
    if (!wrap) {
        emit(p.first_glyph, p.end_glyph, false);
        return;
    }
    const float width = *wrap;
    std::uint32_t line_first = p.first_glyph;
    std::uint32_t i = p.first_glyph;
    while (i < p.end_glyph) {
        // The segment [i, j) up to the next opportunity; its word ends at k, before its spaces.
        std::uint32_t j = i + 1;
        while (j < p.end_glyph && !(glyphs[j].breaks & kLineBreakBefore)) ++j;
        std::uint32_t k = j;
        while (k > i && glyphs[k - 1].whitespace) --k;
        if (k > i) {
            // If the line already holds a word and this word's end, not counting its spaces,
            // passes the width, the line breaks before this segment. For example, with width 100,
            // a line starting at x 0 and a word ending at 110, the line is emitted and a new one
            // starts at i.
            if (line_first < i && glyph_end(glyphs[k - 1]) - glyphs[line_first].x > width) {
                emit(line_first, i, true);
                line_first = i;
            }
            // Too wide alone: cut between clusters, keeping at least one per line.
            while (glyph_end(glyphs[k - 1]) - glyphs[line_first].x > width) {
                const float x0 = glyphs[line_first].x;
                std::uint32_t cut = line_first + 1;
                while (cut < k && !(glyphs[cut].breaks & kGraphemeBefore)) ++cut;
                for (;;) {
                    std::uint32_t next = cut + 1;
                    while (next < k && !(glyphs[next].breaks & kGraphemeBefore)) ++next;
                    // The cut grows one grapheme cluster at a time while the clusters up to the
                    // next one still fit.
                    if (cut >= k || next > k || glyph_end(glyphs[next - 1]) - x0 > width) break;
                    cut = next;
                }
                // When the first cluster reaches the end of the word, nothing is cut and the
                // overwide remainder stays on the current line.
                if (cut >= k) break;
                emit(line_first, cut, false);
                line_first = cut;
            }
        }
        i = j;
    }
    emit(line_first, p.end_glyph, false);
}

}  // namespace

TextManager::Positioned TextManager::position_glyph(const TextLayout& layout, const LayoutLine& line,
                                                    const ShapedGlyph& glyph, float scale) {
    Positioned p;
    p.key.face = layout.face.value_or(0);
    p.key.glyph = glyph.glyph;
    // The size is in 26.6 pixels: font size 16 at scale 2 gives 16 × 2 × 64 = 2048.
    p.key.size = anvil::util::saturating_cast<std::uint32_t>(std::round(double{layout.font_size} * scale * 64.0));
    // Positions are measured from the line's origin, so every wrapped line starts at x 0.
    const double x = (double{glyph.x} - line.x_origin) * scale;
    double whole = std::floor(x);
    const double fraction = x - whole;
    // Quarter-pixel bins, a fraction near 1 rounding up to the next whole pixel.
    std::uint8_t bin = 0;
    // For example, x 10.3 gives pixel 10 with bin 1, and x 10.9 gives pixel 11 with bin 0.
    if (fraction >= 0.875) whole += 1.0;
    else if (fraction >= 0.625) bin = 3;
    else if (fraction >= 0.375) bin = 2;
    else if (fraction >= 0.125) bin = 1;
    p.key.x_bin = bin;
    p.x = anvil::util::saturating_cast<std::int32_t>(whole);
    p.y = 0;  // basic shaping moves no glyph off the baseline
    return p;
}

void TextManager::layout_lines(TextLayout& layout, float scale) {
    layout.lines.clear();
    for (const Paragraph& p : layout.paragraphs) wrap_paragraph(p, layout.glyphs, layout.wrap_width, layout.lines);
    if (layout.max_height) {
        std::size_t kept = 0;
        // Lines are kept while their top lies above the maximum height. With a line height of 20
        // and a maximum of 50, the tops at 0, 20 and 40 keep 3 lines. A line height of 0 keeps
        // every line unless the maximum is 0.
        while (kept < layout.lines.size() && static_cast<float>(kept) * layout.line_height < *layout.max_height)
            ++kept;
        layout.lines.resize(kept);
    }
    layout.line_widths.clear();
    // Without a Font asset, shading is allowed.
    const bool allow_shading = layout.font ? layout.font->allow_shading : true;
    for (const LayoutLine& line : layout.lines) {
        layout.line_widths.push_back(line.width);
        if (!layout.face) continue;
        for (std::uint32_t g = line.first_glyph; g < line.end_glyph; ++g)
            cache_glyph(position_glyph(layout, line, layout.glyphs[g], scale).key, allow_shading);
    }
    // The total height counts only the lines that were kept.
    layout.total_height = static_cast<float>(layout.lines.size()) * layout.line_height;
}

const GlyphEntry* TextManager::glyph_cached(const GlyphKey& key) const {
    auto it = glyphs_.find(key);
    return it == glyphs_.end() ? nullptr : &it->second;
}

CacheResult TextManager::cache_glyph(const GlyphKey& key, bool allow_shading) {
    if (glyphs_.contains(key)) return CacheResult::AlreadyCached;
    // A key whose face is out of range is refused before FreeType is touched.
    if (key.face >= fonts_.size()) return CacheResult::NoImage;
    if (key.size == 0) return CacheResult::NoPixels;
    if (key.size > kMaxGlyphSize64) return CacheResult::DoesNotFit;

    FT_Face face = fonts_.ft_face(key.face);
    // At 72 dpi, a size in 26.6 points equals the same size in 26.6 pixels.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(key.size), 72, 72) != 0) return CacheResult::NoImage;
    if (FT_Load_Glyph(face, key.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return CacheResult::NoImage;
    FT_GlyphSlot slot = face->glyph;
    // Each bin shifts the outline by 16 in 26.6 units, which is a quarter of a pixel.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Translate(&slot->outline, FT_Pos{key.x_bin} * 16, 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return CacheResult::NoImage;
    const FT_Bitmap& bitmap = slot->bitmap;
    const std::uint32_t w = bitmap.width, h = bitmap.rows;
    if (w == 0 || h == 0 || bitmap.buffer == nullptr) return CacheResult::NoPixels;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return CacheResult::NoImage;
    // Each side gets one pixel of border, so the image needs two extra pixels in each dimension.
    if (w + 2 > kGlyphPageSize || h + 2 > kGlyphPageSize) return CacheResult::DoesNotFit;

    raster_.resize(std::size_t{w} * h);
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::uint8_t* dst = raster_.data() + std::size_t{row} * w;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Gray levels are stretched to 0..255. With 256 grays, for example, this divides by
            // 255 and leaves the values unchanged.
            const unsigned grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(src[x] * 255u / grays);
        } else {
            // A mono bitmap packs 8 pixels per byte, with the most significant bit leftmost.
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    // Without shading, coverage is thresholded to fully on or fully off at 128.
    if (!allow_shading)
        for (std::uint8_t& b : raster_) b = b >= 128 ? 255 : 0;

    // Only the last page is tried. When it has no room, a fresh page becomes the last, and earlier
    // pages are never filled again.
    auto spot = pages_.back().allocate(w + 2, h + 2);
    if (!spot) {
        GlyphPage page = new_page();
        spot = page.allocate(w + 2, h + 2);
        // If even a fresh page cannot hold the image, that page is dropped and its id goes unused.
        if (!spot) return CacheResult::DoesNotFit;
        pages_.push_back(std::move(page));
    }
    GlyphPage& page = pages_.back();
    // The image sits inside the one-pixel border of its rectangle.
    const std::uint32_t x0 = spot->first + 1, y0 = spot->second + 1, x1 = x0 + w, y1 = y0 + h;
    // The bitmap's first row is its top: it goes into the highest row of the rectangle.
    for (std::uint32_t row = 0; row < h; ++row)
        std::memcpy(page.pixels.data() + std::size_t{y1 - 1 - row} * kGlyphPageSize + x0,
                    raster_.data() + std::size_t{row} * w, w);
    // Marking the page dirty makes the next upload send it.
    page.dirty = true;

    GlyphEntry entry;
    entry.x0 = x0;
    entry.y0 = y0;
    entry.x1 = x1;
    entry.y1 = y1;
    entry.page = page.id;
    entry.left = static_cast<float>(slot->bitmap_left);
    entry.bottom = static_cast<float>(slot->bitmap_top) - static_cast<float>(h);
    entry.top = -static_cast<float>(slot->bitmap_top);
    glyphs_.emplace(key, entry);
    return CacheResult::Cached;
}

// ---- upload ----

void upload_glyph_pages(TextManager& text, const klr::GlContext& context, klr::TextureManager& textures) {
    // The index counts every page, dirty or not, so each texture's name matches the page's
    // position.
    std::size_t index = 0;
    for (GlyphPage& page : text.pages()) {
        const std::size_t this_page = index++;
        if (!page.dirty) continue;
        const kla::TextureId id{static_cast<kla::AssetId>(page.id), 0};
        // A page that changed replaces its whole earlier texture.
        if (textures.lookup(id)) textures.remove(id);
        klr::TextureUpload upload;
        upload.data = std::span<const std::uint8_t>(page.pixels);
        upload.width = kGlyphPageSize;
        upload.height = kGlyphPageSize;
        upload.kind = klr::ChannelKind::R8;
        upload.wrap = kla::TextureWrap::Repeat;
        upload.filter = kla::TextureFilterKind::Nearest;
        upload.mipmap_filter = kla::TextureFilterKind::Nearest;
        const klr::RegionPlacement region{id, klr::kUntrimmed, kla::UVec2{0, 0},
                                          kla::UVec2{kGlyphPageSize, kGlyphPageSize}};
        auto inserted = textures.insert_texture(context, fmt::format("font_glyph, page {}", this_page), upload, region);
        // A failed upload is fatal, so a page is only marked clean once its upload has succeeded.
        if (!inserted) anvil::fatal(fmt::format("a glyph page could not be uploaded: {}", inserted.error().render()));
        page.dirty = false;
    }
}

void upload_glyph_pages(TextManager& text, const klr::GlRenderer& renderer) {
    upload_glyph_pages(text, renderer.context(), *renderer.textures().borrow_mut());
}

}  // namespace kiln::kle
