#pragma once
// The system clipboard's text, through SDL's video subsystem (held for the length of each call).
// Failures are quiet: reading gives the empty text, writing changes nothing.

#include <string>
#include <string_view>

#include "kiln/interfaces/platform.hpp"

namespace kiln::sdl_backend {

// Whether `platform` is the SDL backend, the only one with a clipboard.
bool is_sdl_platform(const kle::Platform& platform);

std::string clipboard_text();
// Only the text before a NUL byte is written: the clipboard holds C text.
void set_clipboard_text(std::string_view text);

}  // namespace kiln::sdl_backend
