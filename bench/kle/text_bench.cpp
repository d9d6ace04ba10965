// Text and image-loading costs: shaping and laying out a line with its glyphs cached, a glyph
// rasterised for the first time, one glyph page uploaded on llvmpipe (SDL's offscreen driver),
// and a background-loader poll that finds nothing.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/kle/utils/async_texture_loader.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace {

using namespace kiln;

std::shared_ptr<const std::vector<std::uint8_t>> dejavu() {
    // A fixed system path; if the file cannot be opened the stream yields nothing and the buffer
    // is empty.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

constexpr std::string_view kLine = "The quick brown fox jumps over the lazy dog, then naps in the warm afternoon sun.";
// Pins the length at 81, so substr(0, 80) below drops only the closing full stop.
static_assert(kLine.size() == 81);

void BM_ShapeAndLayoutWarm(benchmark::State& state) {
    kle::TextManager text;
    text.register_font(kla::AssetId{1}, dejavu());
    kle::TextParams params;
    params.text = kLine.substr(0, 80);
    params.wrap_width = 2000.0f;
    auto font = std::make_shared<kla::Font>();
    kle::TextLayout layout;
    // A first shape and layout outside the loop, so the timed ones run against a warm glyph cache
    // and reuse the same layout object.
    text.shape_text_into(layout, params, font, kla::AssetId{1});
    text.layout_lines(layout, 1.0f);  // caches every glyph
    for (auto _ : state) {
        text.shape_text_into(layout, params, font, kla::AssetId{1});
        text.layout_lines(layout, 1.0f);
        benchmark::DoNotOptimize(layout.line_widths.data());
    }
}
BENCHMARK(BM_ShapeAndLayoutWarm)->Unit(benchmark::kMicrosecond);

void BM_RasteriseCold(benchmark::State& state) {
    kle::TextManager text;
    text.register_font(kla::AssetId{1}, dejavu());
    const std::uint32_t glyph = text.fonts().char_glyph(0, 'g').glyph;
    // Starts at 16 × 64 = 1024 and rises by one per iteration, so the 5000 fixed iterations
    // request sizes 1024 to 6023.
    std::uint32_t size = 16 * 64;
    for (auto _ : state) {
        // Every size is a glyph not cached yet.
        benchmark::DoNotOptimize(text.cache_glyph(kle::GlyphKey{0, glyph, size++, 0, 0}, true));
    }
}
// A fixed iteration count bounds how many glyphs the cache has to hold.
BENCHMARK(BM_RasteriseCold)->Iterations(5000)->Unit(benchmark::kMicrosecond);

klr::GlRenderer& renderer() {
    // Created on first use and shared by the upload and poll benchmarks.
    static std::shared_ptr<klr::GlRenderer> r = klr::testing::make_renderer();
    return *r;
}

void BM_GlyphPageUpload(benchmark::State& state) {
    kle::TextManager text;
    text.register_font(kla::AssetId{1}, dejavu());
    for (auto _ : state) {
        // Marking page 0 dirty each time gives upload_glyph_pages a page to send.
        text.pages()[0].dirty = true;
        kle::upload_glyph_pages(text, renderer());
        // Waits for the GL work to finish, so the timing includes the upload itself and not only
        // its submission.
        renderer().context().gl->finish();
    }
}
BENCHMARK(BM_GlyphPageUpload)->Unit(benchmark::kMillisecond);

void BM_EmptyPoll(benchmark::State& state) {
    kle::AsyncTextureLoader loader(std::make_shared<kle::DecodeChannel>());
    kla::AssetDatabase db("", 0);
    // The texture store stays mutably borrowed for the whole loop.
    auto textures = renderer().textures().borrow_mut();
    for (auto _ : state)
        benchmark::DoNotOptimize(loader.poll(renderer().context(), *textures, db, false, [] { return true; }));
}
BENCHMARK(BM_EmptyPoll);

}  // namespace
