// The flush's stops for broken invariants, each in a child process with its own context.

#include <gtest/gtest.h>

#include <vector>

#include "velmora/world/draw_flush.hpp"
#include "velmora/world/testing/gl_world.hpp"

namespace velmora::world {
namespace {

using testing::GlWorld;
using testing::Rgba;

const kla::TextureId kWhite{static_cast<kla::AssetId>(0xc1), 0};

// The parent process never opens a context: each death test's child makes its own.
using FlushDeathTest = ::testing::Test;

// Builds a world, lets `record` fill a frame, and flushes it with `shaders` when given.
template <class Record>
void flush_frame(Record record, const std::vector<ShaderSource>& custom = {}) {
    GlWorld w;
    const std::vector<Rgba> white = {{255, 255, 255, 255}};
    w.insert_texture(kWhite, 1, 1, white);
    w.begin();
    record(*w.draw_state);
    w.draw_state->close_segment();
    FlushView view = w.view();
    ShaderTable table;
    if (!custom.empty()) {
        auto compiled = compile_shader_table(*w.renderer, custom);
        if (!compiled) std::abort();
        table = std::move(*compiled);
        view.shaders = &table;
    }
    w.gpu->flush(*w.draw_state, view);
}

TEST_F(FlushDeathTest, AShaderIndexWithoutAShader) {
    EXPECT_DEATH(flush_frame([](DrawState& ds) {
                     ds.set_shader(4);
                     ds.snapshot_gpu_group(std::nullopt);
                 }),
                 "invalid key");
}

TEST_F(FlushDeathTest, ANumericUniformTheShaderLacksStopsEvenWithoutRecords) {
    EXPECT_DEATH(flush_frame([](DrawState& ds) {
                     ds.bind_sprite_texture("u_Levels", UniformVec3{1, 2, 3});  // not in the default shader
                     ds.clear_color({});
                 }),
                 "u_Levels");
}

TEST_F(FlushDeathTest, ATextureUniformTheShaderLacks) {
    EXPECT_DEATH(flush_frame([](DrawState& ds) {
                     ds.bind_sprite_texture("u_nothing", kWhite);
                     ds.clear_color({});
                 }),
                 "uniform name does not exist");
}

TEST_F(FlushDeathTest, ABatchDrawnWithAShaderWithoutBatchSamplers) {
    const std::vector<ShaderSource> plain = {
        {"shd_plain", "#import velmora_frag_header\nvoid main() { FragColor = v_Color; }\n"}};
    EXPECT_DEATH(flush_frame([](DrawState& ds) { ds.push_record(testing::quad(kWhite, 1, 1, 0, 0)); }, plain),
                 "no uniform of given name found");
}

}  // namespace
}  // namespace velmora::world
