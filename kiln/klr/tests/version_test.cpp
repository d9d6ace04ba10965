// What needs no context: reading GL_VERSION texts, telling ES from desktop, when debug output is
// supported, the sRGB table, texture formats and filters, slot-key bits and texture units.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/support.hpp"
#include "kiln/klr/texture.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::klr {
namespace {

TEST(GlVersion, ReadsDesktopAndEsVersionTexts) {
    struct Case {
        const char* text;
        int major, minor;
        bool es;
        const char* vendor;  // nullptr: none
    };
    // The version is the first major.minor, with an optional third part as in 4.6.0. An "OpenGL
    // ES" or "OpenGL ES-CM" prefix marks an embedded context. The rest of the text, trimmed,
    // becomes the vendor info, and none is kept when nothing follows.
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, false, "(Core Profile) Mesa 22.3.6"},
        {"4.6.0 NVIDIA 535.54.03", 4, 6, false, "NVIDIA 535.54.03"},
        {"4.1 ATI-4.14.1", 4, 1, false, "ATI-4.14.1"},
        {"3.3", 3, 3, false, nullptr},
        {"OpenGL ES 3.0 Mesa 22.3.6", 3, 0, true, "Mesa 22.3.6"},
        {"OpenGL ES 3.2 V@415.0 (GIT@663be55, I724753c5e3) (Date:04/15/19)", 3, 2, true,
         "V@415.0 (GIT@663be55, I724753c5e3) (Date:04/15/19)"},
        {"OpenGL ES-CM 1.1 Mesa", 1, 1, true, "Mesa"},
        {"  4.3 trailing  ", 4, 3, false, "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_gl_version(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->is_embedded, c.es);
        if (c.vendor) EXPECT_EQ(v->vendor_info, std::string(c.vendor));
        else EXPECT_FALSE(v->vendor_info.has_value());
    }
    // These are refused: no text, a prefix with no number, words instead of digits, a major with
    // no minor, a non-numeric minor, and a prefix other than the ES one.
    for (const char* bad : {"", "OpenGL ES", "four.five", "4", "4.x Mesa", "WebGL 2.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_gl_version(bad).has_value());
    }
}

TEST(GlVersion, DetectsEsFromTheVersionText) {
    EXPECT_TRUE(version_text_is_gles("OpenGL ES 3.0 Mesa 22.3.6"));
    EXPECT_TRUE(version_text_is_gles("OpenGL ES 3.2 build 1.13@5776728"));
    // The cases show that ES counts as a word of its own anywhere in the text. A longer word
    // starting with ES, as in ESR, does not count.
    EXPECT_TRUE(version_text_is_gles("3.0 ES driver"));
    EXPECT_FALSE(version_text_is_gles("4.1 Metal - 83.1"));
    EXPECT_FALSE(version_text_is_gles("4.5 (Core Profile) Mesa 22.3.6"));
    EXPECT_FALSE(version_text_is_gles("4.6.0 NVIDIA 535.54.03 ESR"));
    EXPECT_FALSE(version_text_is_gles(""));
}

TEST(GlVersion, DebugOutputNeedsKhrDebugOrVersion43) {
    GlFunctions gl;
    // 4.1 lacks debug output of its own, so it needs GL_KHR_debug among the extensions.
    gl.version = GlVersion{4, 1, false, std::nullopt};
    EXPECT_FALSE(supports_debug(gl));
    gl.extensions = {"GL_ARB_texture_storage", "GL_KHR_debug"};
    EXPECT_TRUE(supports_debug(gl));
    gl.extensions = {"GL_ARB_texture_storage"};
    EXPECT_FALSE(supports_debug(gl));
    // From 4.3 upward on desktop, debug output is available without the extension.
    gl.version = GlVersion{4, 3, false, std::nullopt};
    EXPECT_TRUE(supports_debug(gl));
    gl.version = GlVersion{5, 0, false, std::nullopt};
    EXPECT_TRUE(supports_debug(gl));
    // An ES 3.2 context without the extension is reported as unsupported, so the version rule is
    // checked here only for desktop contexts.
    gl.version = GlVersion{3, 2, true, std::nullopt};
    gl.extensions.clear();
    EXPECT_FALSE(supports_debug(gl));
}

TEST(SrgbTable, MatchesTheTransferFunction) {
    const auto& table = srgb_to_linear_table();
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_FLOAT_EQ(table[1], 0.000303527f);
    EXPECT_FLOAT_EQ(table[128], 0.2158605f);
    EXPECT_EQ(table[255], 1.0f);
    // The table is strictly increasing, so no two 8-bit codes map to the same linear value.
    for (int c = 1; c < 256; ++c) EXPECT_LT(table[c - 1], table[c]) << c;
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        // Each entry is the formula computed in double and narrowed to float, then compared
        // exactly. For example, 128 gives v = 0.50196, and ((v + 0.055) / 1.055)^2.4 = 0.21586.
        const double want = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_EQ(table[c], static_cast<float>(want)) << c;
    }
}

TEST(TextureFormats, KindsFiltersAndWraps) {
    EXPECT_EQ(channel_format(ChannelKind::Rgba8).internal_format, GLenum{GL_RGBA8});
    EXPECT_EQ(channel_format(ChannelKind::Srgba8).internal_format, GLenum{GL_SRGB8_ALPHA8});
    // sRGB pixels are uploaded in BGRA order, so data of this kind must be laid out blue first.
    EXPECT_EQ(channel_format(ChannelKind::Srgba8).upload_format, GLenum{GL_BGRA});
    EXPECT_EQ(channel_format(ChannelKind::DepthStencil).upload_type, GLenum{GL_UNSIGNED_INT_24_8});
    EXPECT_EQ(channel_format(ChannelKind::R8).unpack_alignment, 1);
    EXPECT_EQ(channel_format(ChannelKind::R8).bytes_per_pixel, 1u);

    using F = kla::TextureFilterKind;
    EXPECT_EQ(gl_mipmap_filter(F::Nearest, F::Nearest), GLenum{GL_NEAREST_MIPMAP_NEAREST});
    EXPECT_EQ(gl_mipmap_filter(F::Linear, F::Nearest), GLenum{GL_LINEAR_MIPMAP_NEAREST});
    EXPECT_EQ(gl_mipmap_filter(F::Nearest, F::Linear), GLenum{GL_NEAREST_MIPMAP_LINEAR});
    EXPECT_EQ(gl_mipmap_filter(F::Linear, F::Linear), GLenum{GL_LINEAR_MIPMAP_LINEAR});
    EXPECT_EQ(gl_wrap(kla::TextureWrap::Clamp), GLenum{GL_CLAMP_TO_EDGE});
    EXPECT_EQ(gl_wrap(kla::TextureWrap::Mirror), GLenum{GL_MIRRORED_REPEAT});

    // The full chain counts the halvings of the larger side down to 1, plus one. So 5 gives 3,
    // 2048 gives 12, and 1x1024 gives 11.
    EXPECT_EQ(full_mip_chain(1, 1), 1u);
    EXPECT_EQ(full_mip_chain(5, 3), 3u);
    EXPECT_EQ(full_mip_chain(2048, 2048), 12u);
    EXPECT_EQ(full_mip_chain(1, 1024), 11u);
}

TEST(TextureKeys, CarryIndexAndGenerationInSixtyFourBits) {
    const TextureKey key(7, 3);
    // The generation takes the high 32 bits and the index the low 32, so TextureKey(7, 3) becomes
    // (3 << 32) | 7.
    EXPECT_EQ(texture_key_bits(key), (std::uint64_t{3} << 32) | 7);
    EXPECT_EQ(texture_key_from_bits(texture_key_bits(key)), key);
}

TEST(TextureUnits, StopAtFifteen) {
    // Units 0 to 15 are accepted, while 16 yields an error instead of a unit.
    EXPECT_EQ(TextureUnit::from_index(0)->index(), 0u);
    EXPECT_EQ(TextureUnit::from_index(15)->index(), 15u);
    ASSERT_FALSE(TextureUnit::from_index(16).has_value());
    EXPECT_EQ(TextureUnit::from_index(16).error(), UniformError::TextureUnitUsizeErr);
}

}  // namespace
}  // namespace kiln::klr
