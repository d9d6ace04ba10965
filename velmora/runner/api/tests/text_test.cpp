// The text builtins with the real text manager and DejaVu Sans: conversions and their order,
// the bound font, alignment, measuring, line breaking and the glyph records queued.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "kiln/kle/components/text.hpp"
#include "velmora/runner/api/testing/text_fixture.hpp"
#include "velmora/world/screen.hpp"

namespace velmora::runner::api::testing {
namespace {

// Drives the text builtins through the TextScripts fixture: run() executes outside drawing, draw()
// inside a frame, ds is the draw state, and the font ids come from the fixture. The tests show
// that argument conversions are checked first, then the bound font, then whether a draw state is
// available. They also cover how the bound font persists, how alignment is set and reset per
// frame, and measuring and wrapping with the real text manager. Glyph records are compared against
// the text system's own quads for the same text. kNoFont is the exact error line for a call that
// needs a bound font when none is.
constexpr std::string_view kNoFont = "error: runtime error: no found was bound with `draw_set_font`\n";

class TextBuiltins : public ::testing::Test, public TextScripts {
protected:
    // Binds kSans by its numeric id. An ASSERT inside a helper returns only from the helper, so a
    // caller cannot rely on it having stopped the test.
    void bind() { ASSERT_EQ(run("draw_set_font(" + std::to_string(kla::to_u64(kSans)) + ");"), ""); }
    // The records of one `draw_text_with_color` call in a fresh frame.
    std::vector<world::DrawRecord> drawn(std::string_view call) {
        // Starting a frame clears the previous records and resets alignment to left/top, so the
        // result holds only this call's records.
        ds.begin_frame({640, 360}, {0, 0});
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(draw(call), "") << call;
        return ds.records();
    }
};

TEST_F(TextBuiltins, ConversionsComeFirstThenTheFontThenTheDrawState) {
    const std::string alignment = type_error("an integer between 0..3", "a larger or negative integer");
    const std::string height = "a finite, non-zero line height";
    const struct {
        std::string_view script;
        std::string expected;
    } rows[] = {
        {"draw_set_halign(3);", alignment},
        {"draw_set_valign(-1);", alignment},
        {"draw_set_halign();", type_error("i64", "undefined")},
        {"draw_set_font(\"f\");", type_error("i64", "string")},
        {"draw_text_with_color(1, 2, \"a\");", type_error("an f32 argument for an x-coordinate", "no parameter")},
        {"draw_text_with_color(1, 2, \"a\", 1);", type_error("an f32 argument for a y-coordinate", "no parameter")},
        {"draw_text_with_color(1, 2, 3, 1, 1, 0, 1);", type_error("string", "integer")},
        {"draw_text_with_color(1, undefined, \"a\", 1, 1, 0, 1);", type_error("f32", "undefined")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1, 0);", type_error("an f64 argument for a image_alpha", "no parameter")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1);", type_error("an i32 argument for the rgb colors", "no parameter")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1, \"12\");", type_error("f32", "string")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1, 0);", type_error(height, "0")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1, -0.0);", type_error(height, "-0")},
        {"draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1, 1e300);", type_error(height, "inf")},
        {"string_width(\"a\", 0);", type_error(height, "0")},
        {"string_width(\"a\", -0.0);", type_error(height, "-0")},
        {"string_width(\"a\", -1e300);", type_error(height, "-inf")},
        {"string_width(1);", type_error("string", "integer")},
        {"string_width(\"a\", 12, \"w\");", type_error("f32", "string")},
        {"string_height(\"a\", 0);", type_error(height, "0")},
        {"string_height(\"a\", 1e300);", type_error(height, "inf")},
        {"string_apply_newlines(\"a\");", type_error("f64", "undefined")},
        {"string_apply_newlines(\"a\", 10, \"font\");", type_error("i64", "string")},
    };
    // No font is bound yet, so each row proves its argument check runs before the font check;
    // otherwise it would fail with kNoFont. 1e300 narrowed to f32 becomes inf and is rejected as a
    // line height, like 0 and -0.
    for (const auto& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
    // No font bound yet: the font comes before the draw state.
    EXPECT_EQ(run("draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1);"), kNoFont);
    EXPECT_EQ(run("string_width(\"a\");"), kNoFont);
    EXPECT_EQ(run("string_height(\"a\");"), kNoFont);
    EXPECT_EQ(run("string_apply_newlines(\"a\", 100);"), kNoFont);
    bind();
    // Through run() no frame is being drawn, so once the font is found the draw state is
    // unavailable.
    EXPECT_EQ(run("draw_text_with_color(1, 2, \"a\", 1, 1, 0, 1);"), kUnavailable);
    EXPECT_EQ(run("draw_set_halign(1);"), kUnavailable);
    EXPECT_EQ(run("draw_set_valign(VerticalOffset.Bottom);"), kUnavailable);
    // None of the failed calls queued a record.
    EXPECT_TRUE(ds.records().empty());
}

// A font whose file gave no face would draw nothing: binding it fails, naming its meta file, and
// the font bound before stays.
TEST_F(TextBuiltins, AFontWithoutAFaceCannotBeBound) {
    bind();
    EXPECT_EQ(run("draw_set_font(" + std::to_string(kla::to_u64(kNoFace)) + ");"),
              "error: runtime error: the font fonts/f2.meta.toml has no face to draw text with\n");
    // The failed bind leaves the earlier font in place.
    EXPECT_EQ(world.screen->bound_font->id, kSans);
}

TEST_F(TextBuiltins, TheBoundFontStaysUntilAnotherIsBound) {
    // A font id given as the third argument is used even though no font is bound.
    EXPECT_EQ(run("print(string_apply_newlines(\"ok\", 100, " + std::to_string(kla::to_u64(kSans)) + "));"), "ok\n")
        << "an explicit font needs no bound one";
    // An id that names no asset is rejected the same way as one naming an asset that is not a
    // font.
    EXPECT_EQ(run("string_apply_newlines(\"ok\", 100, 0x999);"), "error: runtime error: invalid asset id, required Font\n");
    bind();
    EXPECT_EQ(run("draw_set_font(0x100);"), "error: runtime error: invalid asset id, required Font\n")
        << "an animation is no font";
    ASSERT_TRUE(world.screen->bound_font.has_value());
    EXPECT_EQ(world.screen->bound_font->id, kSans);
    EXPECT_EQ(run("print(string_width(\"abc\") > 0);"), "true\n");
}

TEST_F(TextBuiltins, AlignmentTakesTheNamedValuesAndEveryFrameStartsLeftTop) {
    // 1.9 and true both convert to 1, which selects Middle for both axes.
    EXPECT_EQ(draw("draw_set_halign(1.9); draw_set_valign(true);"), "");
    EXPECT_EQ(ds.text_halign().kind, kla::HorizontalOffset::Kind::Middle);
    EXPECT_EQ(ds.text_valign().kind, kla::VerticalOffset::Kind::Middle);
    EXPECT_EQ(draw("draw_set_halign(HorizontalOffset.Right); draw_set_valign(VerticalOffset.Bottom);"), "");
    EXPECT_EQ(ds.text_halign().kind, kla::HorizontalOffset::Kind::Right);
    EXPECT_EQ(ds.text_valign().kind, kla::VerticalOffset::Kind::Bottom);
    // Setting alignment only changes draw state; it queues no draw command.
    EXPECT_TRUE(ds.commands().empty()) << "no command recorded";
    ds.begin_frame({640, 360}, {0, 0});
    EXPECT_EQ(ds.text_halign().kind, kla::HorizontalOffset::Kind::Left);
    EXPECT_EQ(ds.text_valign().kind, kla::VerticalOffset::Kind::Top);
}

TEST_F(TextBuiltins, HeightsAndWidths) {
    bind();
    // One line of "one" measures 13 at the default line height, and a negative line height falls
    // back to it. Two lines at height 10 measure 21.
    EXPECT_EQ(run("print(string_height(\"one\"), string_height(\"one\\ntwo\", 10), string_height(\"one\", -5));"),
              "13 21 13\n");
    EXPECT_EQ(run("print(string_height(\"one\", -0.0), string_height(\"one\", undefined));"), "13 13\n");
    // A negative line height passes on for widths; the width does not depend on it.
    EXPECT_EQ(run("print(string_width(\"one two\", -5) == string_width(\"one two\"));"), "true\n");
    // An empty string has no width but still measures one line's height.
    EXPECT_EQ(run("print(string_width(\"\"), string_height(\"\"));"), "0 13\n");
    // A negative or −0 wrap width does not wrap.
    EXPECT_EQ(run("var w = string_width(\"alpha beta gamma\");"
                  "print(string_width(\"alpha beta gamma\", 12, -1) == w, string_width(\"alpha beta gamma\", 12, -0.0) == w,"
                  " string_width(\"alpha beta gamma\", 12, 40) < w, string_height(\"alpha beta gamma\", 12, 40) > 13);"),
              "true true true true\n");
    // The font size is the font's minimum expected size when it gives one.
    EXPECT_EQ(run("var a = string_width(\"abc\"); draw_set_font(" + std::to_string(kla::to_u64(kBigSans)) +
                  "); print(string_width(\"abc\") / a);"),
              "1.5\n");
}

TEST_F(TextBuiltins, LinesAtAWidth) {
    bind();
    // Wrapping an empty string gives an empty string, and an existing blank line survives.
    EXPECT_EQ(run("print(string_length(string_apply_newlines(\"\", 100)));"), "0\n");
    EXPECT_EQ(run("print(string_apply_newlines(\"first\\n\\nthird\", 1000) == \"first\\n\\nthird\");"), "true\n");
    const std::string wrapped = [&] {
        std::string out = run("print(string_apply_newlines(\"the quick brown fox jumps over the lazy dog\", 60));");
        // Drops the newline that print adds, so getline does not count an extra empty line.
        return out.substr(0, out.size() - 1);
    }();
    std::istringstream lines(wrapped);
    std::string words;
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Each line holds whole words.
        std::istringstream in(line);
        // Rejoining every line's words must give back the original sentence, so no word was split
        // or lost across breaks.
        for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
    }
    EXPECT_GT(count, 2) << wrapped;
    EXPECT_EQ(words, "the quick brown fox jumps over the lazy dog");
    // Characters beyond ASCII come back whole.
    EXPECT_EQ(run("print(string_apply_newlines(\"caf\u00e9 \u00fcber\", 1000));"), "caf\u00e9 \u00fcber\n");
}

TEST_F(TextBuiltins, GlyphRecordsMatchTheTextSystemsQuads) {
    bind();
    const std::vector<world::DrawRecord> records =
        drawn("draw_text_with_color(10, 20, \"Hi you\", 3, 4, 0x0000ff, 0.5);");
    // "Hi you" has six characters; the space has no pixels, leaving five quads.
    ASSERT_EQ(records.size(), 5u) << "one quad per glyph with pixels; none for the space";
    // The same text laid out directly.
    auto text = engine.engine->text_manager->borrow_mut();
    kiln::kle::TextParams params;
    params.text = "Hi you";
    params.line_height_absolute = true;
    // These settings mirror the call: absolute line height 12 and font size 16, since the call
    // gives neither.
    params.line_height = 12;
    params.font_size = 16;
    // Alpha 0.5 × 255 = 127.5 appears as 0x7f in the top byte above the colour.
    params.colour = 0x7f0000ffu;
    kiln::kle::TextLayout layout = text->shape_text(params, world.screen->bound_font->font, kSans);
    text->layout_lines(layout, 1.0f);
    std::vector<world::DrawRecord> expected;
    kiln::kle::TextDrawParams draw_params;
    draw_params.position = {10, 20};
    // Collects the quads the text system would emit at (10, 20), in the same order as the
    // builtin's records.
    kiln::kle::text_glyph_quads(layout, *text, draw_params, [&](const world::DrawRecord& r) { expected.push_back(r); });
    ASSERT_EQ(expected.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].x, expected[i].x);
        EXPECT_EQ(records[i].y, expected[i].y);
        EXPECT_EQ(records[i].src.x0, expected[i].src.x0);
        EXPECT_EQ(records[i].width, expected[i].width);
        EXPECT_EQ(records[i].color, 0x7f0000ffu);
        EXPECT_EQ(records[i].depth, 0.5f);
    }
}

TEST_F(TextBuiltins, RecordsCarryDepthExtraValuesAndLieOnWholePixels) {
    bind();
    ds.begin_frame({640, 360}, {0, 0});
    // The depth and extra values set here must be copied onto every glyph record.
    ds.set_current_depth(-300);
    ds.set_extra(11, {1, 2, 3});
    ASSERT_EQ(draw("draw_text_with_color(10.7, 20.2, \"Whole\", 1, 1, 0xffffff, 1);"), "");
    const std::vector<world::DrawRecord> at_fraction = ds.records();
    ASSERT_FALSE(at_fraction.empty());
    for (const world::DrawRecord& r : at_fraction) {
        // Records hold the mapped depth, not the raw -300.
        EXPECT_EQ(r.depth, world::map_depth(-300));
        EXPECT_EQ(r.pass_id, 11);
        EXPECT_EQ(r.extra, (std::array<float, 3>{1, 2, 3}));
        EXPECT_EQ(r.x, std::floor(r.x));
        // The fractional position 10.7, 20.2 is moved onto whole pixels.
        EXPECT_EQ(r.y, std::floor(r.y));
    }
    ds.begin_frame({640, 360}, {0, 0});
    ASSERT_EQ(draw("draw_text_with_color(10, 20, \"Whole\", 1, 1, 0xffffff, 1);"), "");
    ASSERT_EQ(ds.records().size(), at_fraction.size());
    for (std::size_t i = 0; i < at_fraction.size(); ++i) {
        // The records match a draw at 10, 20, so the position was floored, not rounded.
        EXPECT_EQ(ds.records()[i].x, at_fraction[i].x);
        EXPECT_EQ(ds.records()[i].y, at_fraction[i].y);
    }
    // All of the call's records are in the currently open segment.
    EXPECT_EQ(ds.segment_end() - ds.segment_start(), at_fraction.size()) << "the open segment holds them";
}

TEST_F(TextBuiltins, AMiddleMiddleBlockIsCentredOnItsPosition) {
    bind();
    // Two lines of height 12: the block's top is floor(24 / 2) = 12 above y.
    const auto middle = drawn("draw_set_valign(VerticalOffset.Middle); draw_text_with_color(100, 100, \"ab\\ncd\", 1, 1, 0, 1, 12);");
    // 88 = 100 − 12. drawn() starts a new frame, which resets valign to Top, so this draw needs no
    // reset of its own.
    const auto top = drawn("draw_text_with_color(100, 88, \"ab\\ncd\", 1, 1, 0, 1, 12);");
    ASSERT_EQ(middle.size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(middle[i].x, top[i].x);
        EXPECT_EQ(middle[i].y, top[i].y);
    }
    // A line is centred by its own width.
    const std::string width = run("print(string_width(\"wide\"));");
    // Measuring works through run() outside a frame, and the printed width is parsed back to a
    // float.
    const float w = std::stof(width);
    const auto centred = drawn("draw_set_halign(HorizontalOffset.Middle); draw_text_with_color(100, 50, \"wide\", 1, 1, 0, 1);");
    // For example, a width of 31 gives floor(15.5) = 15, so the left-aligned draw starts at 85.
    const auto left = drawn("draw_text_with_color(" + std::to_string(100.0f - std::floor(w / 2)) +
                            ", 50, \"wide\", 1, 1, 0, 1);");
    ASSERT_EQ(centred.size(), left.size());
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(centred[i].x, left[i].x);
}

}  // namespace
}  // namespace velmora::runner::api::testing
