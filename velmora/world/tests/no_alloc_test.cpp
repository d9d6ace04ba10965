// A warm recorder allocates nothing: a frame like the one before reuses the lists' storage.

#include <gtest/gtest.h>

#include <memory>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/tilemap_draw.hpp"

namespace velmora::world {
namespace {

// Records one frame that touches every list the recorder fills: a clear, 100 sprites, a shader
// with two uniform bindings, a tilemap, a rebound uniform, a target switch, a labelled and an
// unlabelled GPU group, a blit and a segment close. The label is deliberately long so that string
// storage is part of what must be reused.
void record_frame(DrawState& ds, const kle::SpriteComponent& sprite, const TilemapDraw& tilemap) {
    ds.begin_frame({640, 360}, {0, 0});
    ds.clear_color({0, 0, 0, 255});
    for (int i = 0; i < 100; ++i) ds.push_sprite({float(i), 0, 1, 1, 0}, sprite, {});
    ds.set_shader(1);
    ds.bind_sprite_texture("u_VividColor", UniformVec4{1, 1, 1, 1});
    ds.bind_sprite_texture("u_Levels", UniformVec3{0, 1, 1});
    draw_tilemap_visible(ds, {}, tilemap, std::nullopt);
    ds.bind_sprite_texture("u_Levels", UniformVec3{0, 1, 0.5f});
    ds.set_target(RenderTarget::Rotation);
    ds.snapshot_gpu_group("a long label that does not fit a short string");
    ds.push_sprite({}, sprite, {});
    ds.snapshot_gpu_group(std::nullopt);
    ds.blit(RenderTarget::Rotation, RenderTarget::Staging);
    ds.close_segment();
}

TEST(DrawStateAllocations, AWarmFrameAllocatesNothing) {
    testing::FakeTextures textures;
    DrawState ds({640, 360}, textures);
    auto animation = std::make_shared<kla::Animation>();
    animation->frame_size = {16, 16};
    const kle::SpriteComponent sprite{animation, static_cast<kla::AssetId>(1), {255, 255, 255, 255}, {}};
    std::vector<std::uint32_t> cells(100 * 100, 0);
    TilemapDraw tilemap{static_cast<kla::AssetId>(2), 1, 0, 16, 16, 4, 4, cells, 100, 100, 0xffffffff};

    // The first frame grows every list to its working size, so only the second, identical frame is
    // counted.
    record_frame(ds, sprite, tilemap);
    const auto before = anvil::test_support::allocation_count();
    record_frame(ds, sprite, tilemap);
    EXPECT_EQ(anvil::test_support::allocation_count(), before);
    // Checks that the counted frame really recorded work, so the allocation check cannot pass on
    // an empty frame.
    EXPECT_GT(ds.records().size(), 1000u);
}

}  // namespace
}  // namespace velmora::world
