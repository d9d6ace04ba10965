// Textures on a real context: levels and their sizes, filters, the row alignment of R8, the
// checks on pixel blocks and sizes, updates, units and labels.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/texture.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::make_renderer;

// The bytes count up from first and wrap past 255 as uint8, so neighbouring bytes differ. A
// readback in the wrong order or at the wrong offset then fails to compare equal.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> out(n);
    std::iota(out.begin(), out.end(), first);
    return out;
}

GLint level_parameter(const GlFunctions& gl, const Texture& t, GLint level, GLenum name) {
    gl.bind_texture(GL_TEXTURE_2D, t.name());
    // Starting at -1 makes a query that writes nothing show up as a mismatch.
    GLint value = -1;
    gl.get_tex_level_parameteriv(GL_TEXTURE_2D, level, name, &value);
    // Unbinding afterwards keeps the query from leaving a texture bound for the code under test to
    // find.
    gl.bind_texture(GL_TEXTURE_2D, 0);
    return value;
}

GLint parameter(const GlFunctions& gl, const Texture& t, GLenum name) {
    gl.bind_texture(GL_TEXTURE_2D, t.name());
    GLint value = -1;
    gl.get_tex_parameteriv(GL_TEXTURE_2D, name, &value);
    gl.bind_texture(GL_TEXTURE_2D, 0);
    return value;
}

// A level's bytes as GL holds them, in the upload format of the kind.
std::vector<std::uint8_t> level_bytes(const GlFunctions& gl, const Texture& t, GLint level) {
    const ChannelFormat& format = channel_format(t.kind());
    const auto w = static_cast<std::size_t>(level_parameter(gl, t, level, GL_TEXTURE_WIDTH));
    const auto h = static_cast<std::size_t>(level_parameter(gl, t, level, GL_TEXTURE_HEIGHT));
    // The buffer is sized from GL's own width and height for the level, so a level of the wrong
    // size reads back at the wrong length.
    std::vector<std::uint8_t> out(w * h * format.bytes_per_pixel);
    // The pack alignment is set to the kind's unpack alignment, so R8 rows of width 3 read back
    // without padding. It is then restored to GL's default of 4.
    gl.pixel_storei(GL_PACK_ALIGNMENT, format.unpack_alignment);
    gl.bind_texture(GL_TEXTURE_2D, t.name());
    gl.get_tex_image(GL_TEXTURE_2D, level, format.upload_format, format.upload_type, out.data());
    gl.bind_texture(GL_TEXTURE_2D, 0);
    gl.pixel_storei(GL_PACK_ALIGNMENT, 4);
    return out;
}

TEST(Textures, AStripWithTwoMipLevelsUploadsThreeLevels) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    // Each level halves with rounding down and stops at 1. So 5x3 gives 2x1 and then 1x1, three
    // levels in all.
    const auto level0 = bytes(5 * 3 * 4);
    const auto level1 = bytes(2 * 1 * 4, 100);
    const auto level2 = bytes(1 * 1 * 4, 200);
    TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(level0);
    upload.levels = {level1, level2};
    upload.width = 5;
    upload.height = 3;
    upload.kind = ChannelKind::Rgba8;
    upload.filter = kla::TextureFilterKind::Linear;
    upload.mipmap_filter = kla::TextureFilterKind::Nearest;
    upload.wrap = kla::TextureWrap::Mirror;
    // Installed before create, the log records every sub-image upload the texture makes.
    CallLog<&GlFunctions::tex_sub_image_2d> uploads(renderer->context());
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value()) << texture.error().render();
    EXPECT_EQ(texture->level_count(), 3u);
    ASSERT_EQ(uploads.count(), 3u);
    const std::pair<int, int> sizes[] = {{5, 3}, {2, 1}, {1, 1}};
    for (int level = 0; level < 3; ++level) {
        const auto& call = uploads.calls()[static_cast<std::size_t>(level)];
        // In the recorded glTexSubImage2D arguments, element 1 is the level, and elements 4 and 5
        // are the width and height.
        EXPECT_EQ(std::get<1>(call), level);
        EXPECT_EQ(std::get<4>(call), sizes[level].first);
        EXPECT_EQ(std::get<5>(call), sizes[level].second);
        EXPECT_EQ(level_parameter(gl, *texture, level, GL_TEXTURE_WIDTH), sizes[level].first);
        EXPECT_EQ(level_parameter(gl, *texture, level, GL_TEXTURE_HEIGHT), sizes[level].second);
    }
    EXPECT_EQ(level_bytes(gl, *texture, 0), level0);
    EXPECT_EQ(level_bytes(gl, *texture, 1), level1);
    EXPECT_EQ(level_bytes(gl, *texture, 2), level2);
    // Three immutable levels show the storage was allocated once for the whole chain.
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_IMMUTABLE_LEVELS), 3);
    // The minifying filter combines the image filter with the mip filter, so Linear with Nearest
    // between levels gives GL_LINEAR_MIPMAP_NEAREST. Magnifying uses the image filter alone.
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    EXPECT_EQ(level_parameter(gl, *texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
}

TEST(Textures, WithoutDataOneLevelAndAPlainMinifyingFilter) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    const auto unused = bytes(4 * 4 * 4);
    TextureUpload upload;
    upload.levels = {unused};  // ignored without level 0
    upload.width = 8;
    upload.height = 8;
    upload.filter = kla::TextureFilterKind::Nearest;
    upload.mipmap_filter = kla::TextureFilterKind::Linear;
    CallLog<&GlFunctions::tex_sub_image_2d> uploads(renderer->context());
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value());
    // With no level 0 data nothing is uploaded and the extra levels are ignored, leaving one
    // level.
    EXPECT_EQ(uploads.count(), 0u);
    EXPECT_EQ(texture->level_count(), 1u);
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_IMMUTABLE_LEVELS), 1);
    // A single level has no mip levels to blend, so the mip filter is dropped and minification is
    // plain GL_NEAREST.
    EXPECT_EQ(parameter(gl, *texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    // The kind is left unset here and the texture comes out as GL_SRGB8_ALPHA8, the internal
    // format of Srgba8.
    EXPECT_EQ(level_parameter(gl, *texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
}

TEST(Textures, DataWithoutMipLevelsHasAPlainMinifyingFilter) {
    const auto renderer = make_renderer();
    const auto pixels = bytes(2 * 2 * 4);
    TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(pixels);
    upload.width = upload.height = 2;
    upload.filter = kla::TextureFilterKind::Linear;
    upload.mipmap_filter = kla::TextureFilterKind::Linear;
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value());
    // Data with no extra levels also makes one level, so even a Linear mip filter leaves plain
    // GL_LINEAR.
    EXPECT_EQ(parameter(renderer->context().functions(), *texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
}

TEST(Textures, AnR8UploadOfWidthThreeIsTightlyPacked) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    const auto pixels = bytes(3 * 3);
    TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(pixels);
    upload.width = 3;
    upload.height = 3;
    upload.kind = ChannelKind::R8;
    CallLog<&GlFunctions::pixel_storei> store(renderer->context());
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value()) << texture.error().render();
    // Three R8 bytes per row are not a multiple of four, so create sets an unpack alignment of 1
    // and makes no other pixel_storei call. This check must run before level_bytes, whose own
    // calls would enter the log.
    EXPECT_EQ(store.calls(), (std::vector{std::tuple<GLenum, GLint>{GL_UNPACK_ALIGNMENT, 1}}));
    EXPECT_EQ(level_bytes(gl, *texture, 0), pixels);
    EXPECT_EQ(level_parameter(gl, *texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_R8);
}

TEST(Textures, ADepthStencilTextureWithoutData) {
    const auto renderer = make_renderer();
    TextureUpload upload;
    upload.width = 4;
    upload.height = 2;
    upload.kind = ChannelKind::DepthStencil;
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value());
    // Depth-stencil storage is allocated without pixels and must raise no GL error.
    EXPECT_EQ(level_parameter(renderer->context().functions(), *texture, 0, GL_TEXTURE_INTERNAL_FORMAT),
              GL_DEPTH24_STENCIL8);
    EXPECT_EQ(renderer->context().functions().get_error(), GLenum{GL_NO_ERROR});
}

TEST(Textures, PixelBlocksAndSizesAreCheckedBeforeAnythingIsCreated) {
    const auto renderer = make_renderer();
    struct Case {
        const char* name;
        std::uint32_t width, height;
        ChannelKind kind;
        std::size_t level0;       // bytes
        std::vector<std::size_t> levels;
        const char* message;
    };
    // Sizes are checked before byte counts: 0x4 is empty, and 16385x1 is refused even though its
    // 16385 R8 bytes would match. Byte counts must be exact, so 63 and 65 both fail against 64. R8
    // rows count tight, so 3x2 needs 6 bytes, not 8. For 8x4 the chain is 8x4, 4x2, 2x1, so level
    // 2 needs 2 * 1 * 4 = 8 bytes and 7 fail.
    const Case cases[] = {
        {"level 0 one byte short", 4, 4, ChannelKind::Srgba8, 63, {},
         "texture level 0 holds 63 bytes, but 4x4 pixels of 4 bytes need 64"},
        {"level 0 one byte long", 4, 4, ChannelKind::Srgba8, 65, {},
         "texture level 0 holds 65 bytes, but 4x4 pixels of 4 bytes need 64"},
        {"empty level 0", 2, 2, ChannelKind::Rgba8, 0, {}, "texture level 0 holds 0 bytes, but 2x2 pixels of 4 bytes need 16"},
        {"level 2 short", 8, 4, ChannelKind::Rgba8, 128, {32, 7},
         "texture level 2 holds 7 bytes, but 2x1 pixels of 4 bytes need 8"},
        {"R8 rows padded to four", 3, 2, ChannelKind::R8, 8, {}, "texture level 0 holds 8 bytes, but 3x2 pixels of 1 bytes need 6"},
        {"no width", 0, 4, ChannelKind::Rgba8, 0, {}, "texture size 0x4 is empty"},
        {"too wide", 16385, 1, ChannelKind::R8, 16385, {}, "texture size 16385x1 is larger than the limit of 16384 pixels a side"},
        {"far too tall", 1, 0xFFFFFFFF, ChannelKind::R8, 1, {},
         "texture size 1x4294967295 is larger than the limit of 16384 pixels a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto level0 = bytes(c.level0);
        std::vector<std::vector<std::uint8_t>> levels;
        for (std::size_t n : c.levels) levels.push_back(bytes(n));
        TextureUpload upload;
        upload.data = std::span<const std::uint8_t>(level0);
        for (const auto& l : levels) upload.levels.emplace_back(l);
        upload.width = c.width;
        upload.height = c.height;
        upload.kind = c.kind;
        // A fresh log per case shows that a refused upload never creates a GL texture.
        CallLog<&GlFunctions::gen_textures> gen(renderer->context());
        const auto texture = Texture::create(renderer->context(), upload);
        ASSERT_FALSE(texture.has_value());
        EXPECT_EQ(texture.error().message(), c.message);
        EXPECT_EQ(gen.count(), 0u);
    }
}

TEST(Textures, LevelsPastTheFullChainAreDropped) {
    const auto renderer = make_renderer();
    anvil::test_support::LogCapture capture(texture_manager_log());
    const auto level0 = bytes(4 * 4 * 4);
    const auto level1 = bytes(2 * 2 * 4);
    const auto level2 = bytes(4);
    const auto extra = bytes(4);
    TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(level0);
    upload.levels = {level1, level2, extra, extra};
    upload.width = upload.height = 4;
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value());
    // A 4x4 image has a full chain of three levels. Of the four extra levels supplied, two fit and
    // the other two are dropped with a warning, not refused.
    EXPECT_EQ(texture->level_count(), 3u);
    EXPECT_EQ(capture.text(), "warning a 4x4 texture has 3 levels; 2 more mip levels were dropped\n");
}

TEST(Textures, UpdateReplacesTheLevelsAndRefusesShortBlocks) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    const auto first = bytes(2 * 2 * 4);
    TextureUpload upload;
    upload.data = std::span<const std::uint8_t>(first);
    upload.width = upload.height = 2;
    upload.kind = ChannelKind::Rgba8;
    const auto texture = Texture::create(renderer->context(), upload);
    ASSERT_TRUE(texture.has_value());

    const auto second = bytes(16, 50);
    TextureUpload update;
    update.data = std::span<const std::uint8_t>(second);
    // The update sets only data, with no size, and replaces level 0 of the existing texture.
    ASSERT_TRUE(texture->update(update).has_value());
    EXPECT_EQ(level_bytes(gl, *texture, 0), second);
    GLint bound = -1;
    gl.get_integerv(GL_TEXTURE_BINDING_2D, &bound);
    // After the update no texture is left bound on the active unit.
    EXPECT_EQ(bound, 0);

    const auto short_block = bytes(15, 90);
    update.data = std::span<const std::uint8_t>(short_block);
    const auto refused = texture->update(update);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "texture level 0 holds 15 bytes, but 2x2 pixels of 4 bytes need 16");
    // A refused update uploads nothing, so level 0 still holds the second block.
    EXPECT_EQ(level_bytes(gl, *texture, 0), second);

    update.data.reset();
    // An update with no data at all is refused too.
    EXPECT_FALSE(texture->update(update).has_value());
}

TEST(Textures, BindToUnitAndDeleteOnDrop) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    TextureUpload upload;
    upload.width = upload.height = 1;
    GLuint name = 0;
    {
        CallLog<&GlFunctions::delete_textures> deletes(renderer->context());
        std::vector<GLuint> deleted;
        // The replacement records each name and then forwards to the real delete, so the texture
        // is still freed.
        deletes.replace_with([&](GLsizei n, const GLuint* names) {
            deleted.insert(deleted.end(), names, names + n);
            deletes.call_original(n, names);
        });
        {
            auto texture = Texture::create(renderer->context(), upload);
            ASSERT_TRUE(texture.has_value());
            name = texture->name();
            Texture moved = std::move(*texture);
            // Binding to unit 13 makes GL_TEXTURE0 + 13 the active unit and binds the texture
            // there.
            moved.bind_to_unit(*TextureUnit::from_index(13));
            GLint active = 0, bound = 0;
            gl.get_integerv(GL_ACTIVE_TEXTURE, &active);
            gl.get_integerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(active, GL_TEXTURE0 + 13);
            EXPECT_EQ(static_cast<GLuint>(bound), name);
            // Binding name 0 on unit 0 only changes bindings, so no delete is seen while the
            // texture lives.
            bind_texture_unit(renderer->context(), 0, *TextureUnit::from_index(0));
            EXPECT_EQ(deletes.count(), 0u);
        }
        // Only the moved-into texture deletes its name, once, on leaving scope.
        EXPECT_EQ(deleted, std::vector<GLuint>{name});  // the moved-from texture deletes nothing
    }
}

TEST(Textures, LabelsOnlyWhenTheContextAppliesThem) {
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    // A copy of the context with kLabels set, sharing the same functions, lets one loop compare
    // both settings.
    GlContext labelled = renderer->context();
    labelled.flags |= ContextFlags::kLabels;
    TextureUpload upload;
    upload.width = upload.height = 1;
    for (const bool labels : {false, true}) {
        auto texture = Texture::create(labels ? labelled : renderer->context(), upload);
        ASSERT_TRUE(texture.has_value());
        // The label is applied only when the context carries kLabels. Otherwise the read returns
        // length 0 and an empty text.
        texture->with_label("font_glyph, page 0");
        char text[64] = {};
        GLsizei length = 0;
        gl.get_object_label(GL_TEXTURE, texture->name(), sizeof text, &length, text);
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), labels ? "font_glyph, page 0" : "");
    }
}

}  // namespace
}  // namespace kiln::klr
