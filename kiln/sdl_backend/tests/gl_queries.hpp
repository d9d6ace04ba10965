/*
 * Loads five OpenGL entry points by name through the window's loader and casts each to its
 * signature, alongside named enum values for the tests' queries. integer and default_framebuffer
 * start from -1, so -1 comes back when the call writes nothing.
 */
#pragma once
// The few OpenGL calls the window tests make, loaded through the window's loader.

#include <cstdint>

#include "kiln/interfaces/window.hpp"

namespace kiln::sdl_backend::testing {

struct GlQueries {
    // Enum values passed to the calls below; the int ones are compared against query results, such
    // as a context-flags bitmask tested against kContextFlagDebug.
    static constexpr unsigned kMajorVersion = 0x821B;
    static constexpr unsigned kMinorVersion = 0x821C;
    static constexpr unsigned kContextFlags = 0x821E;
    static constexpr unsigned kContextProfileMask = 0x9126;
    static constexpr int kContextFlagForwardCompatible = 0x1;
    static constexpr int kContextFlagDebug = 0x2;
    static constexpr int kContextCoreProfile = 0x1;
    static constexpr unsigned kFramebuffer = 0x8D40;
    static constexpr unsigned kDepth = 0x1801;
    static constexpr unsigned kStencil = 0x1802;
    static constexpr unsigned kDepthSize = 0x8216;
    static constexpr unsigned kStencilSize = 0x8217;
    static constexpr unsigned kObjectType = 0x8CD0;
    static constexpr int kNone = 0;
    static constexpr unsigned kColorBufferBit = 0x4000;
    static constexpr unsigned kRgba = 0x1908;
    static constexpr unsigned kUnsignedByte = 0x1401;

    // Each lookup happens once, at construction.
    explicit GlQueries(kle::GlLoader gl)
        : get_integer(reinterpret_cast<void (*)(unsigned, int*)>(gl("glGetIntegerv"))),
          get_attachment(reinterpret_cast<void (*)(unsigned, unsigned, unsigned, int*)>(
              gl("glGetFramebufferAttachmentParameteriv"))),
          clear_color(reinterpret_cast<void (*)(float, float, float, float)>(gl("glClearColor"))),
          clear(reinterpret_cast<void (*)(unsigned)>(gl("glClear"))),
          read_pixels(reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void*)>(gl("glReadPixels"))) {}

    int integer(unsigned name) const {
        int value = -1;
        get_integer(name, &value);
        return value;
    }
    // Queries an attachment of the framebuffer bound as kFramebuffer; for example,
    // default_framebuffer(kDepth, kDepthSize) gives the depth bits.
    int default_framebuffer(unsigned attachment, unsigned name) const {
        int value = -1;
        get_attachment(kFramebuffer, attachment, name, &value);
        return value;
    }

    void (*get_integer)(unsigned, int*);
    void (*get_attachment)(unsigned, unsigned, unsigned, int*);
    void (*clear_color)(float, float, float, float);
    void (*clear)(unsigned);
    void (*read_pixels)(int, int, int, int, unsigned, unsigned, void*);
};

}  // namespace kiln::sdl_backend::testing
