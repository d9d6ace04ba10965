// The shader and surface builtins on a real GL context (the offscreen window): the built-in
// shaders' uniforms, texture uniforms, the surfaces, and the date surface text read back from and
// uploaded into the `Date` surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/vm/string.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"
#include "velmora/runner/api/gpu.hpp"
#include "velmora/runner/api/surface.hpp"
#include "velmora/runner/api/testing/draw_test_support.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api {
namespace {

using host::testing::HostScripts;
using testing::kUnavailable;
using world::DrawState;
using world::RenderTarget;
using world::UniformKind;
namespace kla = kiln::kla;

// Holds text across separate script runs, so a string produced in one run can be fed to a later
// one.
std::string g_kept;
namespace test_rows {
// Copies the characters into g_kept; the VM string itself is not retained.
void keep_text(vm::String* text) { g_kept = std::string(text->view()); }
// Interns g_kept back into the context, giving the script a string equal to the one keep_text last
// stored.
vm::String* kept_text(vm::Context& cx) { return vm::intern_string(cx, g_kept); }
}  // namespace test_rows
// The shared test-draw row plus the two text helpers, registered next to the gpu and surface
// builtins.
const BuiltinRow kTestRows[] = {testing::kTestDrawRow, VELMORA_BUILTIN(test_rows::keep_text),
                                VELMORA_BUILTIN(test_rows::kept_text)};

// Joins a real GL test world to a script host. The World takes the GL surfaces, shaders and
// renderer. Scripts see the gpu, surface and test builtins plus the script enums, and a 64×64
// frame is begun so draw calls have an open frame.
class GlScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // The surfaces and shaders are moved out of `gl`, so after SetUp they are reached through
        // world.screen.
        world.screen->surfaces = std::move(gl.surfaces);
        world.screen->shaders = std::move(gl.shaders);
        world.screen->renderer = gl.renderer;
        ASSERT_TRUE(host.add_builtins(gpu::gpu_builtins()).has_value());
        ASSERT_TRUE(host.add_builtins(surface::surface_builtins()).has_value());
        ASSERT_TRUE(host.add_builtins(kTestRows).has_value());
        EnumTable table(host.cx());
        // Supplies enum names such as SurfaceId, which the scripts use.
        ASSERT_TRUE(register_script_enums(table).has_value());
        host.set_enums(table.to_enum_set());
        // Tests that cross a frame boundary call begin_frame again with the same size.
        ds().begin_frame({64, 64}, {0, 0});
    }

    DrawState& ds() { return *gl.draw_state; }
    // A script call outside draw events: only the World is lent.
    std::string run(std::string_view source) {
        // Builtins that need the draw state give the kUnavailable text when called through here.
        return lend<world::World>(host.cx(), world, [&] { return host.run(source); });
    }
    // A script call in a draw event.
    std::string draw(std::string_view source) {
        // The DrawState loan is nested inside the World loan, so the script sees both, and both
        // end when it returns.
        return lend<world::World>(host.cx(), world,
                                  [&] { return lend<DrawState>(host.cx(), ds(), [&] { return host.run(source); }); });
    }
    // Closing the segment first turns draws still in the open segment into a command. The GPU then
    // renders the frame through a view over the world's surfaces and shaders, with a 64×64 camera
    // and window.
    void flush() {
        ds().close_segment();
        world::FlushView view;
        view.surfaces = world.screen->surfaces;
        view.shaders = &world.screen->shaders;
        view.camera = world::testing::GlWorld::camera({64, 64});
        view.background_color = 0xff000000;
        view.window_pixels = {64, 64};
        gl.gpu->flush(ds(), view);
    }
    // Reads one surface by its target index. A failed read is recorded as a test failure and
    // yields an empty vector, so comparisons fail instead of crashing.
    std::vector<std::uint8_t> read(RenderTarget target) {
        auto image = world.screen->surfaces[static_cast<std::size_t>(target)].read_pixels();
        EXPECT_TRUE(image.has_value());
        return image ? image->pixels : std::vector<std::uint8_t>{};
    }
    // Looks up a uniform in the current draw state, resolving each entry's stored name through the
    // draw state. It returns null when the uniform is absent, so callers check before
    // dereferencing.
    const world::UniformEntry* uniform(std::string_view name) const {
        for (const auto& e : gl.draw_state->state().uniforms)
            if (gl.draw_state->uniform_name(e.name) == name) return &e;
        return nullptr;
    }

    world::testing::GlWorld gl;
    HostScripts host;
    world::World world{world::testing::test_assets()};
};

// Shader lookup is exact: a different case, a leading space and the empty name all give undefined.
// shader_set reports an unknown name as Left(name), with its quote escaped. Setting or reading the
// current shader outside a draw event is unavailable.
TEST_F(GlScripts, ShadersAreFoundByTheirExactName) {
    EXPECT_EQ(run("print(shader(\"shd_velmora_default\"), shader(\"shd_day_night\"), shader(\"shd_post_post_sepia\"));"),
              "0 1 3\n");
    EXPECT_EQ(run("print(shader(\"SHD_DAY_NIGHT\"), shader(\"\"), shader(\" shd_day_night\"));"),
              "undefined undefined undefined\n");
    EXPECT_EQ(run("shader(1);"), "error: runtime error: type error, expected string, found integer\n");
    EXPECT_EQ(run("shader_set(\"shd_nope\");"), "error: runtime error: shader Left(\"shd_nope\") does not exist\n");
    EXPECT_EQ(draw("shader_set(\"sh\\\"x\");"), "error: runtime error: shader Left(\"sh\\\"x\") does not exist\n");
    EXPECT_EQ(run("shader_set(\"shd_day_night\");"), kUnavailable);
    EXPECT_EQ(run("shader_current();"), kUnavailable);
}

TEST_F(GlScripts, TheCurrentShaderLastsUntilTheFrameEnds) {
    // The current shader starts at 0 and reads 2 after shd_star_punch_out is set.
    EXPECT_EQ(draw("print(shader_current()); shader_set(\"shd_star_punch_out\"); print(shader_current());"), "0\n2\n");
    ds().begin_frame({64, 64}, {0, 0});
    // begin_frame brings the current shader back to 0.
    EXPECT_EQ(draw("print(shader_current());"), "0\n");
}

// Traced: the same shader is set again after a uniform, a draw and gpu_set_extra(4, 1, 2, 3). No
// command is recorded and the one uniform stays, but the pass id and the three extra values return
// to 0. Switching to the default shader then closes the drawn segment into one command, and the
// new shader starts with no uniforms.
TEST_F(GlScripts, SettingTheCurrentShaderAgainKeepsTheSegmentButZeroesTheExtraValues) {
    EXPECT_EQ(draw("shader_set(\"shd_day_night\"); shader_set_uniform(\"u_Levels\", [1, 2, 3]); test_draw();"
                   "gpu_set_extra(4, 1, 2, 3); shader_set(\"shd_day_night\");"),
              "");
    EXPECT_TRUE(ds().commands().empty());
    EXPECT_EQ(ds().state().uniforms.size(), 1u);
    EXPECT_EQ(ds().pass_id(), 0);
    EXPECT_EQ(ds().extra(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(draw("shader_set(\"shd_velmora_default\");"), "");
    ASSERT_EQ(ds().commands().size(), 1u) << "the drawn segment is recorded";
    EXPECT_TRUE(ds().state().uniforms.empty()) << "a new shader starts with no uniforms";
}

// The name is checked against the current shader before the value, so under the default shader,
// which has no u_Levels, both calls fail the same way. Under shd_day_night, three numbers store a
// Vec3, integer 1 stores an Int and a one-float array stores a Float. Undefined, more than four
// numbers or a non-number element are type errors.
TEST_F(GlScripts, UniformsResolveOnlyUnderTheShaderThatDeclaresThem) {
    EXPECT_EQ(draw("shader_set_uniform(\"u_Levels\", [0.5, 0.25, 1]);"),
              "error: runtime error: unrecognized uniform name given\n");
    EXPECT_EQ(draw("shader_set_uniform(\"u_Levels\", \"not a value\");"),
              "error: runtime error: unrecognized uniform name given\n")
        << "the uniform is checked before the value";
    EXPECT_EQ(draw("shader_set(\"shd_day_night\"); shader_set_uniform(\"u_Levels\", [0.5, 0.25, 1]);"), "");
    const world::UniformEntry* levels = uniform("u_Levels");
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(world::uniform_kind(levels->value), UniformKind::Vec3);
    EXPECT_EQ(std::get<world::UniformVec3>(levels->value), (world::UniformVec3{0.5f, 0.25f, 1.0f}));

    EXPECT_EQ(draw("shader_set_uniform_f(\"u_VividColor\", 1);"), "");
    EXPECT_EQ(world::uniform_kind(uniform("u_VividColor")->value), UniformKind::Int);
    EXPECT_EQ(draw("shader_set_uniform_f_array(\"u_VividColor\", [1.0]);"), "");
    EXPECT_EQ(world::uniform_kind(uniform("u_VividColor")->value), UniformKind::Float);
    EXPECT_EQ(draw("shader_set_uniform(\"u_VividColor\");"),
              "error: runtime error: type error, expected float, vec2, vec3, or vec4, found undefined\n");
    EXPECT_EQ(draw("shader_set_uniform(\"u_VividColor\", [1, 2, 3, 4, 5]);"),
              "error: runtime error: type error, expected float, vec2, vec3, or vec4, found array\n");
    EXPECT_EQ(draw("shader_set_uniform(\"u_VividColor\", [1, \"2\"]);"),
              "error: runtime error: type error, expected float, vec2, vec3, or vec4, found string\n");
    EXPECT_EQ(draw("shader_set_uniform(5, 1);"), "error: runtime error: type error, expected string, found integer\n");
    EXPECT_EQ(run("shader_set_uniform(\"u_Levels\", 1);"), kUnavailable);

    // A shader index beyond the list names the shader by its number.
    ds().set_shader(9);
    // set_shader(9) points past the shader list, so uniform and texture calls name the shader as
    // Right(9).
    EXPECT_EQ(draw("shader_set_uniform(\"u_Levels\", 1);"), "error: runtime error: shader Right(9) does not exist\n");
    EXPECT_EQ(draw("shader_set_texture(\"u_tex\", 0x100);"),
              "error: runtime error: shader Right(9) does not exist\n");
}

// Traced: a draw before any value, the first value and a repeated value all stay in one open
// segment, so no command exists yet. Changing the value to all 2s closes a segment covering draws
// 0 to 3 with [1, 1, 1]. close_segment then records draws 3 to 4 with [2, 2, 2].
TEST_F(GlScripts, AFirstUniformJoinsTheOpenSegmentAndAChangedOneSplitsIt) {
    EXPECT_EQ(draw("shader_set(\"shd_day_night\"); test_draw();"
                   "shader_set_uniform(\"u_Levels\", [1, 1, 1]); test_draw();"
                   "shader_set_uniform(\"u_Levels\", [1, 1, 1]); test_draw();"),
              "");
    EXPECT_TRUE(ds().commands().empty()) << "a first value and a repeated one record nothing";
    EXPECT_EQ(draw("shader_set_uniform(\"u_Levels\", [2, 2, 2]); test_draw();"), "");
    // Closes the still-open second segment so both commands can be inspected.
    ds().close_segment();
    ASSERT_EQ(ds().commands().size(), 2u);
    const auto& first = std::get<world::SegmentCommand>(ds().commands()[0]);
    const auto& second = std::get<world::SegmentCommand>(ds().commands()[1]);
    EXPECT_EQ(first.start, 0u);
    EXPECT_EQ(first.end, 3u) << "the draw before the first value is drawn with it";
    ASSERT_EQ(first.state.uniforms.size(), 1u);
    EXPECT_EQ(std::get<world::UniformVec3>(first.state.uniforms[0].value), (world::UniformVec3{1, 1, 1}));
    EXPECT_EQ(second.start, 3u);
    EXPECT_EQ(second.end, 4u);
    EXPECT_EQ(std::get<world::UniformVec3>(second.state.uniforms[0].value), (world::UniformVec3{2, 2, 2}));
}

TEST_F(GlScripts, AnUnchangedUniformAsksGlOnlyOnce) {
    // Counts get_uniform_location calls on the renderer's context; five identical assignments may
    // cause at most one.
    kiln::klr::testing::CallLog<&kiln::klr::GlFunctions::get_uniform_location> lookups(gl.renderer->context());
    EXPECT_EQ(draw("shader_set(\"shd_day_night\"); for (var i = 0; i < 5; i += 1) {"
                   " shader_set_uniform(\"u_VividColor\", [1, 0, 0, 1]); }"),
              "");
    EXPECT_LE(lookups.count(), 1u);
}

// Outside a draw event even the unknown id 0x999 gives kUnavailable. In a draw, frame 5 of 0x100
// and id 0x999 are refused as invalid Animation ids. An unknown uniform name and a string frame
// are also errors. The frame keeps the low 32 bits, so 4294967296 + 4 gives frame 4.
TEST_F(GlScripts, TextureUniforms) {
    EXPECT_EQ(run("shader_set_texture(\"u_tex\", 0x999);"), kUnavailable)
        << "the draw state comes before the sprite";
    EXPECT_EQ(draw("shader_set(\"shd_star_punch_out\"); shader_set_texture(\"u_tex\", 0x100, 5);"),
              "error: runtime error: invalid asset id, required Animation\n");
    EXPECT_EQ(draw("shader_set_texture(\"u_tex\", 0x999);"), "error: runtime error: invalid asset id, required Animation\n");
    EXPECT_EQ(draw("shader_set_texture(\"u_nope\", 0x999);"), "error: runtime error: unrecognized uniform name given\n");
    EXPECT_EQ(draw("shader_set_texture(\"u_tex\", 0x100, \"1\");"), "error: runtime error: type error, expected i64, found string\n");
    EXPECT_EQ(draw("shader_set_texture(\"u_tex\", 0x100);"), "");
    ASSERT_NE(uniform("u_tex"), nullptr);
    EXPECT_EQ(std::get<kla::TextureId>(uniform("u_tex")->value), (kla::TextureId{kla::AssetId{0x100}, 0}));
    // The frame is the id's low 32 bits.
    EXPECT_EQ(draw("shader_set_texture(\"u_Textures[0]\", 0x100, 4294967296 + 4);"), "");
    EXPECT_EQ(std::get<kla::TextureId>(uniform("u_Textures[0]")->value), (kla::TextureId{kla::AssetId{0x100}, 4}));
    // Frames the texture store does not hold are equal textures: the assignment changes nothing.
    EXPECT_EQ(draw("shader_set_texture(\"u_tex\", 0x100, 3);"), "");
    EXPECT_EQ(std::get<kla::TextureId>(uniform("u_tex")->value), (kla::TextureId{kla::AssetId{0x100}, 0}));
}

// Four texture uniforms plus an Int-valued u_Textures[4] make five entries. A fifth texture is
// refused, leaving u_Textures[4] an Int and recording no command.
TEST_F(GlScripts, AFifthTextureUniformIsRefusedAndChangesNothing) {
    // The batch samplers are uniforms of every shader; any active uniform takes a texture.
    EXPECT_EQ(draw("shader_set_texture(\"u_LutTexture\", 0x100); shader_set_texture(\"u_Textures[1]\", 0x100, 1);"
                   "shader_set_texture(\"u_Textures[2]\", 0x100, 2); shader_set_uniform(\"u_Textures[4]\", 3);"
                   "shader_set_texture(\"u_Textures[3]\", 0x100, 3); test_draw();"),
              "");
    ASSERT_EQ(ds().state().uniforms.size(), 5u);
    EXPECT_EQ(draw("shader_set_texture(\"u_Textures[4]\", 0x100);"),
              "error: runtime error: at most 4 texture uniforms can be set in one batch\n");
    EXPECT_EQ(world::uniform_kind(uniform("u_Textures[4]")->value), UniformKind::Int);
    EXPECT_TRUE(ds().commands().empty());
    // Replacing one of the four is no fifth.
    EXPECT_EQ(draw("shader_set_texture(\"u_Textures[2]\", 0x100, 4);"), "");
    EXPECT_EQ(ds().state().uniforms.size(), 5u);
}

// Rotation is 1000×1000, Date is 226×166, id 3 is 128×128, and id 0 is 64 wide, the frame size.
// 2.9 gives Date's width and true gives Rotation's. Ids outside 0–3 fail the range check and
// non-numbers fail as i64. surface_set_target(5) gives the range error even outside a draw event.
TEST_F(GlScripts, SurfaceSizesAndConversions) {
    EXPECT_EQ(run("print(surface_get_width(SurfaceId.Rotation), surface_get_height(SurfaceId.Rotation));"
                  "print(surface_get_width(SurfaceId.Date), surface_get_height(SurfaceId.Date));"
                  "print(surface_get_width(3), surface_get_height(3), surface_get_width(0));"
                  "print(surface_get_width(2.9), surface_get_width(true));"),
              "1000 1000\n226 166\n128 128 64\n226 1000\n");
    const std::string range =
        "error: runtime error: type error, expected an integer in range of SurfaceId, found an integer outside that "
        "range\n";
    EXPECT_EQ(run("surface_get_width(4);"), range);
    EXPECT_EQ(run("surface_get_height(-1);"), range);
    EXPECT_EQ(run("surface_get_width(\"x\");"), "error: runtime error: type error, expected i64, found string\n");
    EXPECT_EQ(run("surface_get_width();"), "error: runtime error: type error, expected i64, found undefined\n");
    EXPECT_EQ(run("surface_set_target(5);"), range);
}

TEST_F(GlScripts, TargetsAndBlits) {
    EXPECT_EQ(run("surface_set_target(1);"), kUnavailable);
    EXPECT_EQ(run("surface_get_target();"), kUnavailable);
    EXPECT_EQ(run("surface_blit(1, 2);"), kUnavailable);
    const std::string same = "error: runtime error: source and dest fbos must be different\n";
    // Equal source and destination fail before the draw-state check; two missing arguments count
    // as equal.
    EXPECT_EQ(run("surface_blit(2, 2);"), same);
    EXPECT_EQ(run("surface_blit();"), same);
    EXPECT_EQ(draw("surface_blit(undefined, undefined);"), same);

    // In a draw the target starts at 0, and surface_set_target() with no argument clears it to
    // undefined.
    EXPECT_EQ(draw("print(surface_get_target()); surface_set_target(); print(surface_get_target());"), "0\nundefined\n");
    EXPECT_EQ(draw("test_draw(); surface_set_target(SurfaceId.Date); test_draw(); surface_set_target(2);"
                   "print(surface_get_target());"),
              "2\n");
    EXPECT_EQ(ds().commands().size(), 1u) << "the second Date target changed nothing";
    EXPECT_EQ(draw("surface_blit(SurfaceId.Rotation); surface_blit(undefined, SurfaceId.Date);"), "");
    const auto& commands = ds().commands();
    // The blits are commands 2 and 4. A missing destination means the window framebuffer, and so
    // does a missing source.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(std::get<world::BlitCommand>(commands[2]).src, RenderTarget::Rotation);
    EXPECT_EQ(std::get<world::BlitCommand>(commands[2]).dst, RenderTarget::WindowFramebuffer);
    EXPECT_EQ(std::get<world::BlitCommand>(commands[4]).src, RenderTarget::WindowFramebuffer);
    EXPECT_EQ(std::get<world::BlitCommand>(commands[4]).dst, RenderTarget::Date);
    // A new frame resets the target to 0.
    ds().begin_frame({64, 64}, {0, 0});
    EXPECT_EQ(draw("print(surface_get_target());"), "0\n");
}

TEST_F(GlScripts, DrawSurfaceExtQueuesTheWholeSurfaceScaled) {
    EXPECT_EQ(run("draw_surface_ext(2, 10, 20, 2, 0.5, 0xffffff, 1);"), kUnavailable);
    // Outside a draw the call is unavailable; in a draw, a missing argument is reported by what it
    // stands for.
    EXPECT_EQ(draw("draw_surface_ext(2, 10, 20, 2, 0.5, 0xffffff);"),
              "error: runtime error: type error, expected an f64 argument for a image_alpha, found no parameter\n");
    EXPECT_EQ(draw("draw_surface_ext(2, 10, 20, 2);"),
              "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n");
    EXPECT_EQ(draw("gpu_set_depth(100); gpu_set_extra(3, 0.5); draw_surface_ext(SurfaceId.Date, 10, 20, 2, 0.5, 0x0000ff, 0.5);"),
              "");
    ASSERT_EQ(ds().records().size(), 1u);
    const world::DrawRecord& r = ds().records()[0];
    // Anchor (0, 0) and angle 0: the quad covers x to x + width and y to y + height.
    EXPECT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.y, 20.0f);
    // Traced: Date is 226×166 and is scaled by 2 and 0.5, so x runs from 10 to 10 + 452 = 462 and
    // y from 20 to 20 + 83 = 103. The source rectangle is the whole surface, 226×166.
    EXPECT_EQ(r.x + r.width, 462.0f);
    EXPECT_EQ(r.y + r.height, 103.0f);
    EXPECT_EQ(r.origin.x, 0.0f);
    EXPECT_EQ(r.origin.y, 0.0f);
    EXPECT_EQ(r.angle, 0.0f);
    EXPECT_EQ(r.src.x1, 226u);
    EXPECT_EQ(r.src.y1, 166u);
    // Alpha 0.5 shows up as 7f in the top byte, with the given colour below it.
    EXPECT_EQ(r.color, 0x7f0000ffu);
    // The depth and pass id come from gpu_set_depth and gpu_set_extra earlier in the same script,
    // and the texture key is the surface's colour key.
    EXPECT_EQ(r.depth, world::map_depth(100));
    EXPECT_EQ(r.pass_id, 3);
    EXPECT_EQ(r.texture.frame, world::kTextureKeyFrame);
    EXPECT_EQ(kla::to_u64(r.texture.animation),
              kiln::klr::texture_key_bits(world.screen->surfaces[2].color_key()));
}

// Round trip: a varied picture is drawn into Date and read back, giving 226 × 166 × 4 = 150064
// bytes. It is compressed to text and kept. Date is then cleared and must differ. Decompressing
// the kept text restores every byte. A non-string or a corrupt stream is an error and leaves the
// surface as it was.
TEST_F(GlScripts, TheDateSurfaceSurvivesItsTextExactly) {
    // Draw a picture with varied colour and alpha into Date, without blending.
    std::vector<world::testing::Rgba> texels;
    // Each channel steps by a different amount, wrapping in uint8_t, so neighbouring texels differ
    // in every channel, alpha included.
    for (std::uint32_t i = 0; i < 32 * 16; ++i)
        texels.push_back({std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3 + 1), std::uint8_t(i * 13 + 5)});
    const kla::TextureId picture{kla::AssetId{0x777}, 0};
    gl.insert_texture(picture, 32, 16, texels);
    ds().set_target(RenderTarget::Date);
    // Blending is off so the picture's alpha is written as is, not mixed with the clear colour.
    ds().set_blend(std::nullopt);
    ds().clear_color(kla::Color{10, 200, 30, 77});
    ds().push_record(world::testing::quad(picture, 32, 16, 5, 7));
    flush();
    const std::vector<std::uint8_t> before = read(RenderTarget::Date);
    ASSERT_EQ(before.size(), 150064u);

    EXPECT_EQ(run("var t = date_surface_compress(); keep_text(t); print(string_length(t) > 0);"), "true\n");
    ds().begin_frame({64, 64}, {0, 0});
    ds().set_target(RenderTarget::Date);
    ds().clear_color(kla::Color{0, 0, 0, 0});
    flush();
    ASSERT_NE(read(RenderTarget::Date), before);

    // Leading spaces and a trailing newline around the kept text are accepted.
    EXPECT_EQ(run("date_surface_decompress(\"  \" + kept_text() + \"\\n\");"), "");
    EXPECT_EQ(read(RenderTarget::Date), before) << "the same pixels, alpha included";
    EXPECT_EQ(run("date_surface_decompress(5);"), "error: runtime error: type error, expected string, found integer\n");
    EXPECT_EQ(run("date_surface_decompress(\"AQIDBA==\");"), "error: runtime error: corrupt deflate stream\n");
    EXPECT_EQ(read(RenderTarget::Date), before) << "a failed decode leaves the surface";
}

TEST_F(GlScripts, AFailedReadBackGivesUndefinedAndRestoresTheReadBinding) {
    const auto& fns = *gl.renderer->context().gl;
    GLint before = -1;
    // Starting the two reads at -1 and -2 means equality proves both were written by GL.
    fns.get_integerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    {
        kiln::klr::testing::CallLog<&kiln::klr::GlFunctions::get_error> errors(gl.renderer->context());
        int calls = 0;
        // Only the first get_error check reports GL_INVALID_OPERATION; later ones report none.
        errors.replace_with([&calls] { return ++calls == 1 ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR); });
        // The failed read-back makes the compress call give undefined, not an error.
        EXPECT_EQ(run("print(date_surface_compress());"), "undefined\n");
    }
    GLint after = -2;
    fns.get_integerv(GL_READ_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace velmora::runner::api
