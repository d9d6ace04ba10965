// Random bytes as text, with random wrap widths, heights, line heights and sizes, laid out with
// DejaVu Sans, with the input itself as a font file, or with no font: layout ends in lines whose
// byte ranges lie inside the text in order, and placing the glyphs never fails.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "kiln/kle/components/text.hpp"
#include "kiln/kle/text_manager.hpp"

namespace {

using namespace kiln;

std::shared_ptr<const std::vector<std::uint8_t>> dejavu() {
    static const auto bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// One manager per font choice, so glyphs cached by earlier inputs are reused as in a game.
kle::TextManager& manager(int choice) {
    static kle::TextManager* with_dejavu = [] {
        auto* m = new kle::TextManager();
        m->register_font(kla::AssetId{1}, dejavu());
        return m;
    }();
    static kle::TextManager* without = new kle::TextManager();
    return choice == 0 ? *with_dejavu : *without;
}

float take_float(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t bits = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&bits, data, n);
    data += n;
    size -= n;
    return std::bit_cast<float>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int choice = data[0] % 3;
    const std::uint8_t flags = data[1];
    data += 2;
    size -= 2;
    kle::TextParams params;
    if (flags & 1) params.wrap_width = take_float(data, size);
    if (flags & 2) params.max_height = take_float(data, size);
    params.line_height_absolute = (flags & 4) != 0;
    params.line_height = take_float(data, size);
    // Sizes up to 128 px, or the odd values; larger ones only slow rasterising down.
    const std::uint8_t size_byte = size ? *data : 16;
    if (size) ++data, --size;
    params.font_size = size_byte == 255 ? NAN : size_byte == 254 ? -8.0f : static_cast<float>(size_byte) / 2.0f;
    params.halign = {static_cast<std::uint32_t>(flags >> 4 & 3), 3.5f};
    params.valign = {static_cast<std::uint32_t>(flags >> 6), -2.0f};
    params.text = std::string_view(reinterpret_cast<const char*>(data), size);
    const float scale = (flags & 8) ? 2.0f : 1.0f;

    std::optional<kle::TextManager> own;
    kle::TextManager* text = &manager(choice);
    kla::AssetId font{1};
    if (choice == 1) {
        // The input as a font file of its own, usable or not.
        own.emplace();
        own->register_font(font, std::make_shared<std::vector<std::uint8_t>>(data, data + size));
        text = &*own;
    }
    kle::TextLayout layout = text->shape_text(params, std::make_shared<kla::Font>(), font);
    text->layout_lines(layout, scale);

    if (layout.line_widths.size() != layout.lines.size()) std::abort();
    std::uint32_t last = 0;
    for (const kle::LayoutLine& line : layout.lines) {
        if (line.start > line.end || line.end > size || line.start < last) std::abort();
        if (line.first_glyph > line.end_glyph || line.end_glyph > layout.glyphs.size()) std::abort();
        last = line.end;
    }
    if (!(layout.total_height >= 0.0f)) std::abort();
    std::size_t quads = 0;
    kle::text_glyph_quads(layout, *text, kle::TextDrawParams{}, [&](const klr::DrawRecord& r) {
        if (r.src.x0 > r.src.x1 || r.src.x1 > kle::kGlyphPageSize || r.src.y1 > kle::kGlyphPageSize) std::abort();
        ++quads;
    });
    if (quads > layout.glyphs.size()) std::abort();
    return 0;
}
