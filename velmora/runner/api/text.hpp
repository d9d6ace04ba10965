#pragma once
// The `text` module: the bound font, the text alignment, coloured text drawn on whole pixels,
// text measured and text broken into lines at a width. Layout is the engine's text manager's;
// the bound font lives in the World (it lasts across frames and rooms), the alignment in the
// draw state (Left and Top again every frame).

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::text {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> text_builtins();

}  // namespace velmora::runner::api::text
