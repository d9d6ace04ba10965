#pragma once
// Text measured and broken into lines the way the `text` builtins do it, over the engine's text
// manager, without the script machine: the builtins call these, and so does the fuzz target.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kle/text_manager.hpp"

namespace velmora::runner::api::text {

inline constexpr float kDefaultLineHeight = 12.0f;
inline constexpr float kDefaultFontSize = 16.0f;

// A font to lay text out with: its properties and its asset id.
struct FontRef {
    std::shared_ptr<const kiln::kla::Font> font;
    kiln::kla::AssetId id{};
};

// The font's `minimum_expected_size`, else 16.
float font_size_of(const kiln::kla::Font& font);

// Whether a line height can lay text out: finite and not ±0.
bool line_height_is_usable(float line_height);

// The parameters every measure starts from: absolute line height, Left/Top, colour 0.
kiln::kle::TextParams measure_params(std::string_view text, const FontRef& font, float line_height,
                                     std::optional<float> wrap_width);

// The widest laid-out line (0 without lines) and the total height plus 1, after laying the text
// out at scale 1 into `layout` (its buffers reused).
float measured_width(kiln::kle::TextManager& text, kiln::kle::TextLayout& layout, const kiln::kle::TextParams& params,
                     const FontRef& font);
float measured_height(kiln::kle::TextManager& text, kiln::kle::TextLayout& layout,
                      const kiln::kle::TextParams& params, const FontRef& font);

// `source` broken into the lines it takes at `width`: each line's visible text, taken from the
// glyphs of its source line, with "\n" between lines. Bytes that are not UTF-8 come out as
// U+FFFD, so the result is always UTF-8.
std::string apply_newlines(kiln::kle::TextManager& text, kiln::kle::TextLayout& layout, std::string_view source,
                           float width, const FontRef& font);

}  // namespace velmora::runner::api::text
