#pragma once
// What the context supports, as its version and extension names tell.

#include "kiln/klr/gl_functions.hpp"

namespace kiln::klr {

// GL debug output: GL_KHR_debug among the extensions, or else a context of OpenGL 4.3 or later.
bool supports_debug(const GlFunctions& gl);

}  // namespace kiln::klr
