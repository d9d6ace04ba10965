/*
 * Tests the text manager against a real DejaVu font: registering font files into families, shaping
 * UTF-8 text into one glyph per character with byte ranges and pen positions, breaking lines by
 * wrap width, newlines, line height and maximum height, rasterising glyphs into fixed-size cache
 * pages, and turning cached glyphs into draw records. The fixture registers the sans font under
 * kSans, and laid_out always shapes and then lays out lines, which every line, width and baseline
 * check relies on. Tests that need no font, or another set of fonts, build their own TextManager.
 * Glyph keys hold the size in 64ths of a pixel.
 */
#include "kiln/kle/text_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <string>

#include <fmt/format.h>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kle/components/text.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/kle/tests/text_fonts.hpp"

namespace kiln::kle {
namespace {

using testing::dejavu_sans;
using testing::font_bytes;

constexpr kla::AssetId kSans{0x5a17};
constexpr kla::AssetId kBold{0xb01d};
constexpr kla::AssetId kGarbage{0xbad};

// A fresh Font per call with only allow_shading set; the flag decides whether rasterised coverage
// is greyscale or all-or-nothing, as WithoutShadingCoverageIsAllOrNothing checks.
auto font(bool allow_shading = true) {
    auto f = std::make_shared<kla::Font>();
    f->allow_shading = allow_shading;
    return f;
}

// Only the text and the pixel size are set; wrap width, line height, maximum height and colour
// keep the TextParams defaults unless a test changes them.
TextParams params(std::string_view text, float size = 16.0f) {
    TextParams p;
    p.text = text;
    p.font_size = size;
    return p;
}

struct Fixture : ::testing::Test {
    // The cache tests build keys for face 0, so they rely on this registration having made DejaVu
    // Sans face 0.
    Fixture() { EXPECT_TRUE(text.register_font(kSans, dejavu_sans())); }

    // The scale goes only to layout_lines; shaping itself works at the unscaled font size.
    TextLayout laid_out(const TextParams& p, float scale = 1.0f) {
        TextLayout layout = text.shape_text(p, font(), kSans);
        text.layout_lines(layout, scale);
        return layout;
    }
    // Slices the source by the line's byte range [start, end), so whatever the break consumed,
    // such as "\r\n", is not part of the result.
    std::string line_text(const TextLayout& layout, std::string_view source, std::size_t i) {
        const LayoutLine& l = layout.lines[i];
        return std::string(source.substr(l.start, l.end - l.start));
    }
    TextManager text;
};

using TextLayoutTest = Fixture;
using GlyphCacheTest = Fixture;

// ---- fonts ----

TEST(TextFonts, AGarbageFileIsReportedAndItsTextFallsBackToAnotherFont) {
    TextManager text;
    anvil::test_support::LogCapture log(text_manager_log());
    // Seven bytes that are no font file: registration returns false and logs one error naming the
    // id in hex, "bad" for 0xbad.
    auto garbage = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'n', 'o', 't', 0, 1, 2, 3});
    EXPECT_FALSE(text.register_font(kGarbage, garbage));
    EXPECT_EQ(log.text(), "error Font bad didn't contribute any faces at all! It is unusable\n");
    // A font that contributed no face gets no family entry.
    EXPECT_FALSE(text.families().contains(kGarbage));
    // Registered from the database, the line names the font's meta file.
    anvil::test_support::LogCapture named(text_manager_log());
    // The optional third argument, the meta path, is appended to the same error.
    EXPECT_FALSE(text.register_font(kGarbage, garbage, "fonts/fnt_bad.meta.toml"));
    EXPECT_EQ(named.text(), "error Font bad didn't contribute any faces at all! It is unusable (the font file of "
                            "fonts/fnt_bad.meta.toml)\n");

    // Nothing registered yet: no glyphs, lines still counted.
    TextLayout none = text.shape_text(params("ab\ncd"), font(), kGarbage);
    // With no face registered at all, shaping yields no glyphs, yet layout still gives one line
    // per newline-separated part: "ab\ncd" gives 2.
    text.layout_lines(none, 1.0f);
    EXPECT_TRUE(none.glyphs.empty());
    EXPECT_EQ(none.lines.size(), 2u);

    ASSERT_TRUE(text.register_font(kSans, dejavu_sans()));
    // Now that a real face exists, the failed id falls back to DejaVu Sans, and its glyphs are
    // real ones, not glyph 0.
    TextLayout fallback = text.shape_text(params("ab"), font(), kGarbage);
    ASSERT_EQ(fallback.glyphs.size(), 2u);
    EXPECT_EQ(fallback.face, text.fonts().query("DejaVu Sans"));
    EXPECT_NE(fallback.glyphs[0].glyph, 0u);
}

TEST(TextFonts, AFamilyNameSelectsTheFaceNearestToNormalWeightAndStyle) {
    TextManager text;
    constexpr kla::AssetId kOblique{0x0b1}, kMono{0x3030}, kUnregistered{0x77};
    // Shapes one character and reports the face index the given font id resolved to.
    auto face_of = [&](kla::AssetId id) { return text.shape_text(params("x"), font(), id).face; };

    // Faces are numbered in registration order here, so bold becomes face 0; the expectations
    // below also rely on the regular face being 2 and mono 3.
    ASSERT_TRUE(text.register_font(kBold, font_bytes("DejaVuSans-Bold.ttf")));
    ASSERT_TRUE(text.register_font(kOblique, font_bytes("DejaVuSans-Oblique.ttf")));
    EXPECT_EQ(text.families().at(kBold), "DejaVu Sans");
    // Both files report the same family name, so the family is resolved by weight and style, not
    // by file.
    EXPECT_EQ(text.families().at(kOblique), "DejaVu Sans");
    // Upright bold is nearer to normal than oblique regular.
    EXPECT_EQ(face_of(kOblique), FaceIndex{0});

    ASSERT_TRUE(text.register_font(kSans, dejavu_sans()));
    ASSERT_TRUE(text.register_font(kMono, font_bytes("DejaVuSansMono.ttf")));
    // Once the regular face is registered, both the bold and the oblique id resolve to it, since
    // it is normal weight and upright.
    EXPECT_EQ(face_of(kBold), FaceIndex{2});
    EXPECT_EQ(face_of(kOblique), FaceIndex{2});
    EXPECT_EQ(face_of(kMono), FaceIndex{3});
    // No "Courier New" here: an unregistered font takes the first registered face.
    EXPECT_EQ(face_of(kUnregistered), FaceIndex{0});
}

TEST_F(TextLayoutTest, EveryCharacterIsOneGlyphAndAMissingOneIsGlyphZero) {
    // The characters take 1, 2, 4 and 1 bytes, so the private-use one spans bytes 3 to 7.
    const std::string s = "A\u00e9\U0010FFFD!";  // A, e acute, a private-use character, !
    TextLayout layout = laid_out(params(s));
    ASSERT_EQ(layout.glyphs.size(), 4u);
    EXPECT_NE(layout.glyphs[0].glyph, 0u);
    EXPECT_NE(layout.glyphs[1].glyph, 0u);
    // The font has no glyph for the private-use character: it still gets one glyph, index 0, with
    // a positive advance.
    EXPECT_EQ(layout.glyphs[2].glyph, 0u);
    EXPECT_EQ(layout.glyphs[2].start, 3u);
    EXPECT_EQ(layout.glyphs[2].end, 7u);
    // Each glyph's x must be the sum of the advances before it, and the single line's width the
    // sum of all of them.
    float pen = 0.0f;
    for (const ShapedGlyph& g : layout.glyphs) {
        EXPECT_FLOAT_EQ(g.x, pen);
        EXPECT_GT(g.advance, 0.0f);
        pen += g.advance;
    }
    EXPECT_FLOAT_EQ(layout.line_widths[0], pen);
}

// Lines, widths and byte ranges of one text at one width.
TEST_F(TextLayoutTest, WrappedLinesOfAFixedTextAndWidth) {
    // Mixes CRLF, a word longer than the width, runs of spaces, an empty line, a no-break space,
    // hyphens and combining accents; the dump of every line is compared with a golden file, so any
    // change in shaping or breaking shows up as a difference.
    const std::string s =
        "The quick brown fox jumps over the lazy dog.\r\nSupercalifragilisticexpialidocious words   wrap "
        "here\n\nnon-breaking\u00a0space and hy-phens, e\u0301e\u0301 (combining)";
    TextParams p = params(s);
    p.wrap_width = 120.0f;
    p.line_height = 1.25f;
    const TextLayout layout = laid_out(p);
    std::string dump = fmt::format("wrap 120 size 16 line height {} ascent {:.4f} descent {:.4f}\n",
                                   layout.line_height, layout.ascent, layout.descent);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const LayoutLine& l = layout.lines[i];
        dump += fmt::format("{} [{}, {}) width {:.4f} baseline {:.4f} \"{}\"\n", i, l.start, l.end,
                            layout.line_widths[i], layout.baseline(i), line_text(layout, s, i));
        // Only a single cluster may be wider than the line.
        if (l.end_glyph - l.first_glyph > 2) EXPECT_LE(layout.line_widths[i], 120.0f) << i;
    }
    dump += fmt::format("total height {:.4f}\n", layout.total_height);
    anvil::test_support::expect_golden("tests/golden/wrapped_lines.txt", dump);
}

TEST_F(TextLayoutTest, SpacesHangingAtAWrapTakeNoRoom) {
    // Three spaces' worth of extra width counts when the spaces end the text, as the next check
    // shows.
    const float a3 = laid_out(params("aaa")).line_widths[0];
    const float a3_spaces = laid_out(params("aaa     ")).line_widths[0];
    EXPECT_GT(a3_spaces, a3);  // at the end of the text they count

    TextParams p = params("aaa     aaa");
    // Just wider than "aaa", so the line must break after the spaces.
    p.wrap_width = a3 + 1.0f;
    const TextLayout wrapped = laid_out(p);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(line_text(wrapped, p.text, 0), "aaa     ");
    // The first line's byte range keeps its five spaces, yet its width is that of "aaa" alone.
    EXPECT_FLOAT_EQ(wrapped.line_widths[0], a3);
    EXPECT_EQ(line_text(wrapped, p.text, 1), "aaa");
    // Glyph 8 is the first "a" after three letters and five spaces; the second line's origin is
    // its pen x, so that line is drawn from zero.
    EXPECT_FLOAT_EQ(wrapped.lines[1].x_origin, wrapped.glyphs[8].x);
}

TEST_F(TextLayoutTest, AWordWiderThanTheLineBreaksBetweenClusters) {
    const std::string s = "e\u0301e\u0301e\u0301";  // three e + combining acute
    // Zero, negative and NaN widths all act like a width smaller than any cluster: every cluster
    // gets its own line and a combining accent never leaves its base letter.
    for (float width : {0.0f, -5.0f, NAN, 1.0f}) {
        TextParams p = params(s);
        p.wrap_width = width;
        const TextLayout layout = laid_out(p);
        ASSERT_EQ(layout.lines.size(), 3u) << width;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(line_text(layout, s, i), "e\u0301") << width;
    }
    // Two clusters fit: the word breaks after the second.
    TextParams p = params("abcde");
    const TextLayout whole = laid_out(p);
    // "ab" ends exactly at glyph 2's x, so it fits by 0.01 and "abc" does not; lines are filled
    // greedily cluster by cluster, giving ab, cd, e.
    p.wrap_width = whole.glyphs[2].x + 0.01f;
    const TextLayout cut = laid_out(p);
    ASSERT_EQ(cut.lines.size(), 3u);
    EXPECT_EQ(line_text(cut, p.text, 0), "ab");
    EXPECT_EQ(line_text(cut, p.text, 1), "cd");
    EXPECT_EQ(line_text(cut, p.text, 2), "e");
}

TEST_F(TextLayoutTest, HardBreaksAtNewlinesWithACarriageReturnDropped) {
    const std::string s = "a\r\nb\n\nc\rd";
    const TextLayout layout = laid_out(params(s));
    // "\r\n" is one break and "\n\n" gives an empty line between, so four lines.
    ASSERT_EQ(layout.lines.size(), 4u);
    EXPECT_EQ(line_text(layout, s, 0), "a");
    EXPECT_EQ(line_text(layout, s, 1), "b");
    EXPECT_EQ(line_text(layout, s, 2), "");
    EXPECT_EQ(line_text(layout, s, 3), "c\rd");  // a lone carriage return is a character
    // Five glyphs: a, b, c, the lone carriage return and d; neither newlines nor the carriage
    // return of "\r\n" become glyphs.
    EXPECT_EQ(layout.glyphs.size(), 5u);
    // Even empty text has one line.
    EXPECT_EQ(laid_out(params("")).lines.size(), 1u);
}

TEST_F(TextLayoutTest, LineHeightsAndTheBaseline) {
    struct Case {
        bool absolute;
        float line_height;
        float spacing;
    };
    // A relative height multiplies the font size, 1.5 × 16 = 24; an absolute one is pixels, 30.
    // Zero, negative, NaN and infinite heights give spacing 0.
    const Case cases[] = {{false, 1.5f, 24.0f}, {true, 30.0f, 30.0f}, {true, 0.0f, 0.0f},
                          {true, -4.0f, 0.0f},  {false, NAN, 0.0f},   {true, INFINITY, 0.0f}};
    for (const Case& c : cases) {
        TextParams p = params("a\nb");
        p.line_height_absolute = c.absolute;
        p.line_height = c.line_height;
        const TextLayout layout = laid_out(p);
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_FLOAT_EQ(layout.baseline(1) - layout.baseline(0), c.spacing) << c.line_height;
        EXPECT_FLOAT_EQ(layout.total_height, 2 * c.spacing) << c.line_height;
        // The font's ascent and descent sit centred in the line.
        EXPECT_FLOAT_EQ(layout.baseline(0), (c.spacing - (layout.ascent - layout.descent)) / 2 + layout.ascent);
    }
}

TEST_F(TextLayoutTest, LinesWhoseTopReachesTheMaximumHeightAreDropped) {
    // Lines are 1.5 × 16 = 24 apart, so line k's top is at 24k: at 48 the third line's top reaches
    // the limit and is dropped, at 48.1 it stays; zero, negative and NaN keep no lines at all.
    const std::pair<float, std::size_t> cases[] = {{48.0f, 2}, {47.9f, 2}, {48.1f, 3}, {0.0f, 0}, {-3.0f, 0}, {NAN, 0}};
    for (auto [max_height, lines] : cases) {
        TextParams p = params("a\nb\nc");
        p.line_height = 1.5f;
        p.max_height = max_height;
        const TextLayout layout = laid_out(p);
        EXPECT_EQ(layout.lines.size(), lines) << max_height;
        EXPECT_FLOAT_EQ(layout.total_height, 24.0f * static_cast<float>(lines)) << max_height;
    }
}

// ---- the glyph cache ----

GlyphKey key_of(TextManager& text, char32_t c, float size, std::uint8_t bin = 0) {
    // Face 0, the character's glyph in it, the size in 64ths (16 → 1024) and the quarter-pixel
    // bin; the last field is left 0.
    const CharGlyph g = text.fonts().char_glyph(0, c);
    return GlyphKey{0, g.glyph, static_cast<std::uint32_t>(size * 64), bin, 0};
}

TEST_F(GlyphCacheTest, AGlyphIsRasterisedOnce) {
    const GlyphKey key = key_of(text, 'g', 16);
    EXPECT_EQ(text.glyph_cached(key), nullptr);
    // The first call rasterises and reports Cached; a repeat finds the entry and does not store it
    // again.
    EXPECT_EQ(text.cache_glyph(key, true), CacheResult::Cached);
    EXPECT_EQ(text.cache_glyph(key, true), CacheResult::AlreadyCached);
    EXPECT_EQ(text.cached_glyph_count(), 1u);
    ASSERT_NE(text.glyph_cached(key), nullptr);
    // A newly cached glyph marks its page dirty, which is what tells the upload to send the page.
    EXPECT_TRUE(text.pages()[0].dirty);
    // Another sub-pixel bin is another glyph.
    EXPECT_EQ(text.cache_glyph(key_of(text, 'g', 16, 2), true), CacheResult::Cached);
}

TEST_F(GlyphCacheTest, EachGlyphHasAnEmptyBorderAndItsTopRowHighest) {
    const GlyphKey t = key_of(text, 'T', 40), l = key_of(text, 'L', 40);
    ASSERT_EQ(text.cache_glyph(t, true), CacheResult::Cached);
    ASSERT_EQ(text.cache_glyph(l, true), CacheResult::Cached);
    const GlyphEntry& a = *text.glyph_cached(t);
    const GlyphEntry& b = *text.glyph_cached(l);
    // The first allocation of an empty page is its corner; the inner rectangle starts one in.
    EXPECT_EQ(a.x0, 1u);
    EXPECT_EQ(a.y0, 1u);
    // One blank column to the right of a and one to the left of b lie between them.
    EXPECT_EQ(b.x0, a.x1 + 2);  // the next allocation starts after a's right border
    // top is the offset of the glyph's top from the baseline, negative above it, and bottom
    // follows from top and the pixel height.
    EXPECT_FLOAT_EQ(a.bottom, -a.top - static_cast<float>(a.y1 - a.y0));
    EXPECT_LT(a.top, 0.0f);  // above the baseline

    const std::vector<std::uint8_t>& px = text.pages()[0].pixels;
    // Page pixels are one byte each, row-major, kGlyphPageSize wide.
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * kGlyphPageSize + x]; };
    auto row_sum = [&](const GlyphEntry& e, std::uint32_t y) {
        unsigned sum = 0;
        for (std::uint32_t x = e.x0; x < e.x1; ++x) sum += at(x, y);
        return sum;
    };
    // The whole ring of pixels around each glyph rectangle must be zero, so a quad that samples
    // one pixel beyond it reads only blank.
    for (const GlyphEntry* e : {&a, &b}) {
        for (std::uint32_t x = e->x0 - 1; x <= e->x1; ++x) EXPECT_EQ(at(x, e->y0 - 1) | at(x, e->y1), 0);
        for (std::uint32_t y = e->y0 - 1; y <= e->y1; ++y) EXPECT_EQ(at(e->x0 - 1, y) | at(e->x1, y), 0);
    }
    // "T" has its bar on top, "L" its bar at the bottom: more ink in that half.
    auto half_sums = [&](const GlyphEntry& e) {
        unsigned lower = 0, upper = 0;
        const std::uint32_t mid = (e.y0 + e.y1) / 2;
        for (std::uint32_t y = e.y0; y < mid; ++y) lower += row_sum(e, y);
        for (std::uint32_t y = e.y1 - (mid - e.y0); y < e.y1; ++y) upper += row_sum(e, y);
        return std::pair{lower, upper};
    };
    EXPECT_GT(half_sums(a).second, half_sums(a).first * 3 / 2);
    EXPECT_GT(half_sums(b).first, half_sums(b).second * 3 / 2);
}

TEST_F(GlyphCacheTest, WithoutShadingCoverageIsAllOrNothing) {
    for (bool shading : {true, false}) {
        // A fresh manager per mode, so the page holds only glyphs rasterised with that shading
        // setting.
        TextManager fresh;
        ASSERT_TRUE(fresh.register_font(kSans, dejavu_sans()));
        TextLayout layout = fresh.shape_text(params("Shading, @ 13px!", 13), font(shading), kSans);
        // layout_lines caches the glyphs it lays out itself; nothing else here fills the page.
        fresh.layout_lines(layout, 1.0f);
        std::size_t partial = 0, covered = 0;
        for (std::uint8_t b : fresh.pages()[0].pixels) {
            partial += b != 0 && b != 255;
            covered += b != 0;
        }
        EXPECT_GT(covered, 100u);
        if (shading) EXPECT_GT(partial, 0u);
        else EXPECT_EQ(partial, 0u);
    }
}

TEST_F(GlyphCacheTest, GlyphsThatCannotBeCached) {
    // A space and a zero size have no pixels; glyph 0xFFFFFF and face 7 do not exist; sizes of
    // 3000 and a million pixels cannot fit in a page.
    EXPECT_EQ(text.cache_glyph(key_of(text, ' ', 16), true), CacheResult::NoPixels);
    EXPECT_EQ(text.cache_glyph(key_of(text, 'a', 0), true), CacheResult::NoPixels);
    EXPECT_EQ(text.cache_glyph(GlyphKey{0, 0xFFFFFF, 16 * 64, 0, 0}, true), CacheResult::NoImage);
    EXPECT_EQ(text.cache_glyph(GlyphKey{7, 1, 16 * 64, 0, 0}, true), CacheResult::NoImage);  // no such face
    EXPECT_EQ(text.cache_glyph(key_of(text, 'W', 3000), true), CacheResult::DoesNotFit);
    EXPECT_EQ(text.cache_glyph(key_of(text, 'W', 1e6f), true), CacheResult::DoesNotFit);
    // No failed call adds a glyph, starts a page or marks the page dirty.
    EXPECT_EQ(text.pages().size(), 1u);
    EXPECT_EQ(text.cached_glyph_count(), 0u);
    EXPECT_FALSE(text.pages()[0].dirty);
}

TEST_F(GlyphCacheTest, AFullPageStartsAnother) {
    std::set<std::uint64_t> pages;
    // At 560 pixels only a few glyphs fit in a page; the loop stops as soon as a second page
    // exists.
    for (char32_t c = 'A'; text.pages().size() < 2 && c <= 'z'; ++c) {
        const GlyphKey key = key_of(text, c, 560);
        ASSERT_EQ(text.cache_glyph(key, true), CacheResult::Cached);
        const GlyphEntry& e = *text.glyph_cached(key);
        // Each entry's border pixel must still lie inside its page.
        EXPECT_LE(e.x1 + 1, kGlyphPageSize);
        EXPECT_LE(e.y1 + 1, kGlyphPageSize);
        pages.insert(e.page);
    }
    ASSERT_EQ(text.pages().size(), 2u);
    EXPECT_NE(text.pages()[0].id, text.pages()[1].id);
    // Entries record the page's id, not its position in the list, and the two pages' ids differ.
    EXPECT_EQ(pages, (std::set<std::uint64_t>{text.pages()[0].id, text.pages()[1].id}));
    EXPECT_TRUE(text.pages()[1].dirty);
}

// ---- placement ----

TEST_F(TextLayoutTest, APenFractionPicksAQuarterPixelBin) {
    TextLayout layout;
    layout.face = 0;
    layout.font_size = 16;
    // The line's x origin is 10, so each case places glyph x minus 10.
    const LayoutLine line{0, 1, 10.0f, 0, 0, 0};
    const std::tuple<float, float, std::int32_t, std::uint8_t> cases[] = {
        {10.0f, 1.0f, 0, 0}, {13.1f, 1.0f, 3, 0}, {13.2f, 1.0f, 3, 1}, {13.5f, 1.0f, 3, 2},
        {13.7f, 1.0f, 3, 3}, {13.9f, 1.0f, 4, 0}, {12.0f, 2.5f, 5, 0}, {9.5f, 1.0f, -1, 2},
    };
    // The offset (x − 10) × scale is rounded to the nearest quarter pixel: whole pixels go to x
    // and quarters to x_bin. 13.9 gives 3.9, that is 15.6 quarters, rounded to 16, so pixel 4 and
    // bin 0; 9.5 gives −0.5, so pixel −1 and bin 2.
    for (auto [x, scale, whole, bin] : cases) {
        ShapedGlyph g;
        g.x = x;
        const auto at = TextManager::position_glyph(layout, line, g, scale);
        EXPECT_EQ(at.x, whole) << x << " at " << scale;
        EXPECT_EQ(at.key.x_bin, bin) << x << " at " << scale;
        // The key's size is the font size in 64ths times the scale: 16 × 64 × 2.5 = 2560.
        EXPECT_EQ(at.key.size, static_cast<std::uint32_t>(16 * 64 * scale));
    }
}

TEST_F(TextLayoutTest, AlignmentShiftsWholePixels) {
    TextLayout layout = laid_out(params("Hi"));
    // Odd widths and heights show that a half pixel is dropped: centring the 101-pixel line shifts
    // it 50, not 50.5.
    layout.line_widths[0] = 101.0f;
    layout.total_height = 41.0f;
    auto first_glyph = [&](TextAlign h, TextAlign v) {
        layout.halign = h;
        layout.valign = v;
        return place_glyph(layout, text, 0, 1.0f, layout.baseline(0), layout.glyphs[0])->position;
    };
    // Kind 0 is the unshifted position every case is measured against.
    const Vec2 start = first_glyph({0, 0}, {0, 0});
    // kind, value, shift for a 101-pixel line, shift for a 41-pixel text
    const std::tuple<std::uint32_t, float, float, float> cases[] = {
        {1, 0.0f, 50.0f, 20.0f}, {2, 0.0f, 101.0f, 41.0f}, {3, 7.9f, 7.0f, 7.0f},
        {9, 0.0f, 50.0f, 20.0f}, {3, -0.5f, -1.0f, -1.0f},
    };
    for (auto [kind, value, h, v] : cases) {
        EXPECT_FLOAT_EQ(first_glyph({kind, value}, {0, 0}).x, start.x - h) << kind;
        EXPECT_FLOAT_EQ(first_glyph({0, 0}, {kind, value}).y, start.y - v) << kind;
    }
}

TEST_F(TextLayoutTest, GlyphQuadsLandOnWholePixelsWithTheirBorder) {
    TextParams p = params("Hi\nyo", 20);
    p.colour = 0x80402010;
    const TextLayout layout = laid_out(p);
    std::vector<klr::DrawRecord> records;
    const TextDrawParams draw{Vec2{10.6f, 20.2f}, 0.25f, 0.5f, 7, {1, 2, 3}, 1.0f};
    text_glyph_quads(layout, text, draw, [&](const klr::DrawRecord& r) { records.push_back(r); });
    // Four records for H, i, y and o; the newline makes none.
    ASSERT_EQ(records.size(), 4u);
    std::size_t i = 0;
    for (std::size_t l = 0; l < 2; ++l) {
        for (std::uint32_t g = layout.lines[l].first_glyph; g < layout.lines[l].end_glyph; ++g, ++i) {
            const klr::DrawRecord& r = records[i];
            const PlacedGlyph placed = *place_glyph(layout, text, l, 1.0f, layout.baseline(l), layout.glyphs[g]);
            // A page's texture id is its page id as the asset id, frame 0, the same id the upload
            // gives it.
            EXPECT_EQ(r.texture, (kla::TextureId{static_cast<kla::AssetId>(text.pages()[0].id), 0}));
            // The source rectangle is widened by the one-pixel blank border on each side, so the
            // quad is 2 pixels larger both ways.
            EXPECT_EQ(r.src, (klr::SourceRect{placed.source.x0 - 1, placed.source.y0 - 1, placed.source.x1 + 1,
                                              placed.source.y1 + 1}));
            EXPECT_EQ(r.width, placed.width + 2);
            EXPECT_EQ(r.height, placed.height + 2);
            // The draw offset plus the glyph position is floored to a whole pixel, then moved back
            // by the border.
            EXPECT_EQ(r.x, std::floor(10.6f + placed.position.x) - 1);
            EXPECT_EQ(r.y, std::floor(20.2f + placed.position.y) - 1);
            EXPECT_EQ(r.x, std::floor(r.x));
            EXPECT_EQ(r.origin, (Vec2{0, 0}));
            EXPECT_EQ(r.color, 0x80402010u);
            EXPECT_EQ(r.flags, 0);
            EXPECT_EQ(r.depth, 0.25f);
            EXPECT_EQ(r.angle, 0.5f);
            EXPECT_EQ(r.pass_id, 7);
            EXPECT_EQ(r.extra, (std::array<float, 3>{1, 2, 3}));
        }
    }
    // The second line sits one line height lower.
    EXPECT_FLOAT_EQ(records[2].y - records[0].y,
                    std::floor(20.2f + place_glyph(layout, text, 1, 1, layout.baseline(1), layout.glyphs[2])->position.y) -
                        std::floor(20.2f + place_glyph(layout, text, 0, 1, layout.baseline(0), layout.glyphs[0])->position.y));
    // A glyph that is not cached is skipped.
    TextManager empty;
    // This manager holds no font and no glyphs, so every glyph of the layout is missing from its
    // cache.
    std::size_t count = 0;
    text_glyph_quads(layout, empty, draw, [&](const klr::DrawRecord&) { ++count; });
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace kiln::kle
