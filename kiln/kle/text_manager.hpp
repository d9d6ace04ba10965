#pragma once
// The text manager: every Font asset registered under its asset id, text shaped one glyph per
// character and laid out into lines, and every glyph rasterised once into single-channel glyph
// pages of 2048 × 2048 texels that the draw-state flush uploads when they change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kle/text/font_database.hpp"
#include "kiln/kle/text/line_breaks.hpp"

namespace kiln::kla {
class AssetDatabase;
}

namespace kiln::klr {
class GlContext;
class GlRenderer;
class TextureManager;
}  // namespace kiln::klr

namespace kiln::kle {

inline constexpr std::uint32_t kGlyphPageSize = 2048;

// Which glyph, of which face, at which size and sub-pixel offset: one cache entry.
struct GlyphKey {
    FaceIndex face = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size = 0;  // in 1/64 px
    std::uint8_t x_bin = 0;  // the pen's x fraction in quarters of a pixel
    std::uint8_t flags = 0;
    friend constexpr bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const noexcept {
        std::uint64_t h = (std::uint64_t{k.face} << 32 | k.glyph) * 0x9E3779B97F4A7C15ull;
        h ^= (std::uint64_t{k.size} << 16 | std::uint64_t{k.x_bin} << 8 | k.flags) + (h >> 29);
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

// A cached glyph: its texels in the page (rows counted from the page's first stored row,
// without the empty border), the page's id and its offsets from the pen position.
struct GlyphEntry {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint64_t page = 0;
    float left = 0.0f;    // of the bitmap, from the pen
    float bottom = 0.0f;  // top minus height, y up
    float top = 0.0f;     // the bitmap's top edge below the baseline, y down
};

// What `cache_glyph` did.
enum class CacheResult : std::uint8_t {
    AlreadyCached = 0,
    Cached = 1,
    NoPixels = 2,
    NoImage = 3,
    DoesNotFit = 4,
};

struct GlyphPage {
    GlyphPage();
    GlyphPage(GlyphPage&&) noexcept;
    GlyphPage& operator=(GlyphPage&&) noexcept;
    ~GlyphPage();

    // Reserves w × h texels; none when the page has no room.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> allocate(std::uint32_t w, std::uint32_t h);

    struct Packer;
    std::unique_ptr<Packer> packer;
    std::vector<std::uint8_t> pixels;  // 2048 × 2048 coverage bytes, first stored row first
    std::uint64_t id = 0;
    bool dirty = false;
};

struct TextAlign {
    std::uint32_t kind = 0;  // 0 start, 1 middle, 2 end, 3 `value` pixels; others act as 1
    float value = 0.0f;
};

struct TextParams {
    std::string_view text;  // UTF-8; read only while shaping
    bool line_height_absolute = false;
    float line_height = 1.0f;  // pixels when absolute, else a factor of the font size
    std::optional<float> wrap_width;
    std::optional<float> max_height;
    TextAlign halign;
    TextAlign valign;
    float font_size = 16.0f;
    std::uint32_t colour = 0xFFFFFFFF;  // packed 8-bit sRGB, red in the low byte
};

// One character's glyph, placed along its paragraph at the font size.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    float x = 0.0f;  // pen position from the paragraph's start
    float advance = 0.0f;
    std::uint32_t start = 0, end = 0;  // the character's bytes
    bool whitespace = false;
    std::uint8_t breaks = 0;  // `BreakFlags` before the character
};

// The glyphs of one hard line (the text between "\n"s).
struct Paragraph {
    std::uint32_t first_glyph = 0, end_glyph = 0;
    std::uint32_t start = 0, end = 0;  // bytes, without the line end
};

struct LayoutLine {
    std::uint32_t first_glyph = 0, end_glyph = 0;
    float x_origin = 0.0f;  // the first glyph's paragraph position
    float width = 0.0f;
    std::uint32_t start = 0, end = 0;  // bytes
};

struct TextLayout {
    TextAlign halign;
    TextAlign valign;
    std::uint32_t colour = 0;
    std::shared_ptr<const kla::Font> font;
    std::optional<FaceIndex> face;  // none: no font registered, no glyphs
    float font_size = 0.0f;
    float line_height = 0.0f;
    float ascent = 0.0f, descent = 0.0f;  // at the font size; descent negative
    std::optional<float> wrap_width;
    std::optional<float> max_height;

    std::vector<ShapedGlyph> glyphs;
    std::vector<Paragraph> paragraphs;
    std::vector<LayoutLine> lines;  // filled by `layout_lines`
    std::vector<float> line_widths;
    float total_height = 0.0f;

    // The baseline of line i below the layout's top: the font's ascent and descent centred in
    // the line.
    float baseline(std::size_t line) const {
        return static_cast<float>(line) * line_height + (line_height - (ascent - descent)) * 0.5f + ascent;
    }
};

class TextManager {
public:
    TextManager();
    ~TextManager();
    TextManager(const TextManager&) = delete;
    TextManager& operator=(const TextManager&) = delete;

    // Registers every Font asset of the database under its id (container order). A file
    // without a usable face is logged and left unregistered.
    kla::KlaResult<void> register_fonts(const kla::AssetDatabase& db);
    // One font's bytes under `id`; false when it gave no face. `meta_path` names the font in the
    // log lines when given.
    bool register_font(kla::AssetId id, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                       std::string_view meta_path = {});

    TextLayout shape_text(const TextParams& params, std::shared_ptr<const kla::Font> font, kla::AssetId font_id);
    // The same into a layout whose buffers are reused.
    void shape_text_into(TextLayout& layout, const TextParams& params, std::shared_ptr<const kla::Font> font,
                         kla::AssetId font_id);
    // Breaks the shaped paragraphs into lines, fills `line_widths` and `total_height`, and caches
    // every glyph at `scale`.
    void layout_lines(TextLayout& layout, float scale);

    CacheResult cache_glyph(const GlyphKey& key, bool allow_shading);
    const GlyphEntry* glyph_cached(const GlyphKey& key) const;

    // The key and whole-pixel pen position of a laid-out glyph positioned at (0, 0) with `scale`.
    struct Positioned {
        GlyphKey key;
        std::int32_t x = 0, y = 0;
    };
    static Positioned position_glyph(const TextLayout& layout, const LayoutLine& line, const ShapedGlyph& glyph,
                                     float scale);

    const std::vector<GlyphPage>& pages() const { return pages_; }
    std::vector<GlyphPage>& pages() { return pages_; }
    const std::unordered_map<kla::AssetId, std::string>& families() const { return families_; }
    const FontDatabase& fonts() const { return fonts_; }
    std::size_t cached_glyph_count() const { return glyphs_.size(); }

private:
    std::optional<FaceIndex> face_for(kla::AssetId font_id) const;
    GlyphPage new_page();

    FontDatabase fonts_;
    BreakFinder breaks_;
    std::unordered_map<kla::AssetId, std::string> families_;
    std::unordered_map<kla::AssetId, FaceIndex> font_faces_;  // the face each family name selects
    std::optional<FaceIndex> fallback_face_;
    std::vector<GlyphPage> pages_;
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs_;
    // Draws the pages' ids: random, so that a texture keyed by an id never meets a later page's.
    struct PageIds;
    std::unique_ptr<PageIds> page_ids_;
    std::vector<std::uint8_t> break_flags_;
    std::vector<std::uint8_t> raster_;  // a glyph's coverage while it is placed
};

// Uploads every dirty page, in page order, as an R8 texture mapped whole as
// `TextureId`(page id, 0), replacing the page's previous texture, and clears its flag.
void upload_glyph_pages(TextManager& text, const klr::GlContext& context, klr::TextureManager& textures);
void upload_glyph_pages(TextManager& text, const klr::GlRenderer& renderer);

}  // namespace kiln::kle
