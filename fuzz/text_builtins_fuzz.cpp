// Random text, line heights and wrap widths through what `string_width`, `string_height` and
// `string_apply_newlines` do, with DejaVu Sans: nothing stops, measures are numbers, and the
// broken text is UTF-8 with one line per laid-out line.
//
// Input: four bytes of line height (f32), four of wrap width (f32), then the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "anvil/util/utf8_scan.hpp"
#include "velmora/runner/api/text_measure.hpp"

namespace {

using namespace velmora::runner::api::text;

kiln::kle::TextManager& text_manager() {
    static kiln::kle::TextManager* text = [] {
        auto* t = new kiln::kle::TextManager();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
        if (!t->register_font(kiln::kla::AssetId{1}, bytes)) std::abort();
        return t;
    }();
    return *text;
}

bool well_formed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const anvil::util::Utf8Char c = anvil::util::decode_utf8_at(s, i);
        if (c.code_point == 0xFFFD && c.length == 1) return false;
        i += c.length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    float line_height = 0, wrap = 0;
    std::memcpy(&line_height, data, 4);
    std::memcpy(&wrap, data + 4, 4);
    const std::string_view source(reinterpret_cast<const char*>(data + 8), size - 8);
    static const auto font = std::make_shared<kiln::kla::Font>();
    const FontRef ref{font, kiln::kla::AssetId{1}};
    static kiln::kle::TextLayout layout;
    kiln::kle::TextManager& text = text_manager();

    // The builtins refuse the heights the layout cannot use; the text system must not stop on
    // them either.
    const float height = line_height_is_usable(line_height) ? line_height : kDefaultLineHeight;
    const std::optional<float> wrap_width = std::signbit(wrap) ? std::nullopt : std::optional<float>(wrap);
    const float width = measured_width(text, layout, measure_params(source, ref, height, wrap_width), ref);
    const float total = measured_height(text, layout, measure_params(source, ref, height, wrap_width), ref);
    if (std::isnan(total)) std::abort();
    (void)width;
    (void)measured_width(text, layout, measure_params(source, ref, line_height, wrap_width), ref);

    const std::string broken = apply_newlines(text, layout, source, wrap, ref);
    if (!well_formed(broken)) std::abort();
    std::size_t lines = layout.lines.empty() ? 0 : 1;
    for (const char c : broken)
        if (c == '\n') ++lines;
    if (lines != layout.lines.size() && !(layout.lines.size() == 1 && broken.empty())) std::abort();
    return 0;
}
