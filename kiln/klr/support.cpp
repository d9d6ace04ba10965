/*
 * Decides whether GL debug output is available, by extension name or by context version.
 */
#include "kiln/klr/support.hpp"

namespace kiln::klr {

bool supports_debug(const GlFunctions& gl) {
    // An empty extension list skips the name lookup, so the version alone decides.
    if (!gl.extensions.empty() && gl.has_extension("GL_KHR_debug")) return true;
    return gl.version.at_least(4, 3);
}

}  // namespace kiln::klr
