// The texture store on a real context: regions of strips and atlas pages, ids mapped twice,
// removal, generational slot keys and refused uploads.

#include <gtest/gtest.h>

#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/texture_manager.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using kla::AssetId;
using kla::TextureId;
using testing::CallLog;
using testing::make_renderer;

// AssetId is made by a cast, so the tests can name assets by plain numbers.
AssetId asset(std::uint64_t id) { return static_cast<AssetId>(id); }

// An image of `w` × `h` without pixels.
TextureUpload blank(std::uint32_t w, std::uint32_t h) {
    // Leaving data unset gives a texture of the requested size with no pixels uploaded, which is
    // all these store tests need.
    TextureUpload upload;
    upload.width = w;
    upload.height = h;
    return upload;
}

class TextureStore : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so renderer must come before context, which
    // refers into it. store is declared last, so it is destroyed first, while the GL context still
    // exists.
    std::shared_ptr<GlRenderer> renderer = make_renderer();
    const GlContext& context = renderer->context();
    TextureManager store;
};

TEST_F(TextureStore, StripFramesLieRowByRow) {
    auto texture = Texture::create(context, blank(64, 64));
    ASSERT_TRUE(texture.has_value());
    const GLuint name = texture->name();
    // The layout reads as 16x16 frames, four columns and sixteen frames. Frame n sits at column n
    // % 4 and row n / 4, so frame 5 lands at (16, 16) and frame 15 at (48, 48).
    const TextureKey key = store.insert_animation_frames(std::move(*texture), FrameLayout{{16, 16}, 4, 16},
                                                         asset(0xA1), 0, 16);
    EXPECT_EQ(store.region_count(), 16u);
    const auto frame5 = store.get(TextureId{asset(0xA1), 5});
    ASSERT_TRUE(frame5.has_value());
    EXPECT_EQ(frame5->position, (kla::UVec2{16, 16}));
    EXPECT_EQ(frame5->trim, kUntrimmed);
    EXPECT_EQ(frame5->texture, name);
    EXPECT_EQ(frame5->key, key);
    EXPECT_EQ(frame5->texture_size, (kla::UVec2{64, 64}));
    EXPECT_EQ(store.get(TextureId{asset(0xA1), 15})->position, (kla::UVec2{48, 48}));
    // The frame range end is exclusive, so frame 16 has no region. An asset that was never
    // inserted also resolves to none.
    EXPECT_FALSE(store.get(TextureId{asset(0xA1), 16}).has_value());
    EXPECT_FALSE(store.get(TextureId{asset(0xA2), 0}).has_value());
}

TEST_F(TextureStore, APartialFrameRangeMapsOnlyThoseFrames) {
    auto texture = Texture::create(context, blank(32, 8));
    ASSERT_TRUE(texture.has_value());
    // The range 1..3 maps only frames 1 and 2: the start is inclusive and the end exclusive.
    store.insert_animation_frames(std::move(*texture), FrameLayout{{8, 8}, 4, 4}, asset(7), 1, 3);
    EXPECT_FALSE(store.lookup(TextureId{asset(7), 0}));
    EXPECT_TRUE(store.lookup(TextureId{asset(7), 1}));
    EXPECT_TRUE(store.lookup(TextureId{asset(7), 2}));
    EXPECT_FALSE(store.lookup(TextureId{asset(7), 3}));
}

TEST_F(TextureStore, BrokenStripLayoutsStopTheProgram) {
    // The threadsafe style re-runs the test binary in a child process instead of forking a process
    // that already holds a live GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A layout with zero columns cannot place any frame, and a range past the strip's frame count
    // is refused. Both abort the program rather than return an error.
    EXPECT_DEATH(store.insert_animation_frames(*Texture::create(context, blank(8, 8)), FrameLayout{{8, 8}, 0, 1},
                                               asset(1), 0, 1),
                 "no columns");
    EXPECT_DEATH(store.insert_animation_frames(*Texture::create(context, blank(8, 8)), FrameLayout{{8, 8}, 1, 1},
                                               asset(1), 0, 2),
                 "frames 0..2 of a strip of 1 frames");
}

TEST_F(TextureStore, AnIdInsertedTwiceLogsOnceAndTheNewTextureWins) {
    anvil::test_support::LogCapture capture(texture_manager_log());
    const TextureId id{asset(0x1f3a), 0};
    const auto first = store.insert_texture(context, "first", blank(4, 4), RegionPlacement{id, kUntrimmed, {}, {4, 4}});
    ASSERT_TRUE(first.has_value());
    const GLuint first_name = store.texture(*first)->name();

    // The delete log is installed only after the first insert, so it counts just what the
    // replacement frees.
    CallLog<&GlFunctions::delete_textures> deletes(context);
    const auto second = store.insert_texture(context, "second", blank(8, 2), RegionPlacement{id, kUntrimmed, {}, {8, 2}});
    ASSERT_TRUE(second.has_value());
    // The id is printed with its asset in hex, and the message goes out once at error level. The
    // newer texture then takes the id.
    EXPECT_EQ(capture.text(),
              "error TextureManager already contained `TextureId { animation: \"1f3a\", frame: 0 }`. We will use this "
              "new Texture instead.\n");
    const auto resolved = store.get(id);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->key, *second);
    EXPECT_EQ(resolved->texture_size, (kla::UVec2{8, 2}));
    EXPECT_NE(resolved->texture, first_name);

    // The first texture, mapped by no id any more, is gone.
    EXPECT_EQ(deletes.count(), 1u);
    // With no id left pointing at it, the first texture's GL name is deleted and its key stops
    // resolving, leaving one texture in the store.
    EXPECT_EQ(store.texture(*first), nullptr);
    EXPECT_EQ(store.texture_count(), 1u);
}

TEST_F(TextureStore, AReplacedTextureStaysWhileOtherIdsUseIt) {
    const RegionPlacement frames[] = {{TextureId{asset(3), 0}, kUntrimmed, {0, 0}, {2, 2}},
                                      {TextureId{asset(3), 1}, kUntrimmed, {2, 0}, {2, 2}}};
    const auto strip = store.insert_with_regions(context, "strip", blank(4, 2), frames);
    ASSERT_TRUE(strip.has_value());
    // Replacing frame 0 alone must not free the strip, because frame 1 still refers to it.
    const auto single = store.insert_texture(context, "single", blank(2, 2), RegionPlacement{frames[0].id, kUntrimmed, {}, {2, 2}});
    ASSERT_TRUE(single.has_value());
    EXPECT_NE(store.texture(*strip), nullptr);  // frame 1 still maps to it
    EXPECT_EQ(store.get(frames[1].id)->key, *strip);
    // Removing the last id that refers to a texture frees that texture.
    store.remove(frames[1].id);
    EXPECT_EQ(store.texture(*strip), nullptr);
}

TEST_F(TextureStore, RemovingSharedIdsDeletesTheTextureWithTheLast) {
    const RegionPlacement frames[] = {{TextureId{asset(9), 0}, kUntrimmed, {0, 0}, {2, 2}},
                                      {TextureId{asset(9), 1}, kUntrimmed, {2, 0}, {2, 2}}};
    const auto key = store.insert_with_regions(context, "strip", blank(4, 2), frames);
    ASSERT_TRUE(key.has_value());
    CallLog<&GlFunctions::delete_textures> deletes(context);
    // Removing one of two ids leaves the texture and its GL name alive, and no delete is issued.
    store.remove(frames[0].id);
    EXPECT_FALSE(store.lookup(frames[0].id));
    EXPECT_TRUE(store.lookup(frames[1].id));
    EXPECT_NE(store.texture(*key), nullptr);
    EXPECT_EQ(deletes.count(), 0u);
    store.remove(frames[1].id);
    EXPECT_EQ(store.texture(*key), nullptr);
    EXPECT_EQ(deletes.count(), 1u);
    // Removing an id that is no longer mapped changes nothing.
    store.remove(frames[1].id);  // not mapped: nothing
    EXPECT_EQ(store.texture_count(), 0u);
}

TEST_F(TextureStore, AStaleSlotKeyResolvesToNone) {
    const TextureId id{asset(5), 0};
    const auto old_key = store.insert_texture(context, "page", blank(2, 2), RegionPlacement{id, kUntrimmed, {}, {2, 2}});
    ASSERT_TRUE(old_key.has_value());
    // A key resolves only while its slot still holds the same generation.
    ASSERT_TRUE(store.resolve(TextureRef{*old_key}).has_value());
    store.remove(id);
    EXPECT_FALSE(store.resolve(TextureRef{*old_key}).has_value());

    // The slot is handed out again, under a new generation.
    const auto new_key = store.insert_texture(context, "page", blank(3, 3), RegionPlacement{id, kUntrimmed, {}, {3, 3}});
    ASSERT_TRUE(new_key.has_value());
    EXPECT_EQ(new_key->index, old_key->index);
    EXPECT_NE(new_key->generation, old_key->generation);
    EXPECT_FALSE(store.resolve(TextureRef{*old_key}).has_value());
    // Keys survive a round trip through their 64-bit form, and the generation carried in the bits
    // still rejects the stale key.
    EXPECT_FALSE(store.resolve(TextureRef{texture_key_from_bits(texture_key_bits(*old_key))}).has_value());
    EXPECT_TRUE(store.resolve(TextureRef{texture_key_from_bits(texture_key_bits(*new_key))}).has_value());
    // An index past the slot table and a generation of 0 on the live slot both resolve to none.
    EXPECT_FALSE(store.resolve(TextureRef{TextureKey(40, 1)}).has_value());  // out of range
    EXPECT_FALSE(store.resolve(TextureRef{TextureKey(new_key->index, 0)}).has_value());
}

TEST_F(TextureStore, ResolvingByKeyCoversTheWholeTexture) {
    // Without a placement the texture gets a key but no region, so it can be reached only by key.
    const auto key = store.insert_texture(context, "surface", blank(30, 20));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(store.region_count(), 0u);
    const auto r = store.resolve(TextureRef{*key});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texture, store.texture(*key)->name());
    EXPECT_EQ(r->position, (kla::UVec2{0, 0}));
    // Resolving by key yields a trim spanning the whole 30x20 image from position (0, 0).
    EXPECT_EQ(r->trim, (TrimRect{0, 0, 30, 20}));
    EXPECT_EQ(r->texture_size, (kla::UVec2{30, 20}));
}

TEST_F(TextureStore, AtlasPagesMapEveryPackedImage) {
    std::unordered_map<TextureId, kla::AtlasRegion> placements;
    // Each placement's trim and position are carried into its region. The region's texture_size is
    // the page's 64x32, not the packed image's size.
    placements[TextureId{asset(0xB0), 0}] = kla::AtlasRegion{{1, 2, 15, 14}, {40, 8}, {16, 16}};
    placements[TextureId{asset(0xB1), 3}] = kla::AtlasRegion{{0, 0, 8, 8}, {0, 0}, {8, 8}};
    const auto key = store.insert_atlas(context, "atlas page", blank(64, 32), placements);
    ASSERT_TRUE(key.has_value());
    const auto a = store.get(TextureId{asset(0xB0), 0});
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->trim, (TrimRect{1, 2, 15, 14}));
    EXPECT_EQ(a->position, (kla::UVec2{40, 8}));
    EXPECT_EQ(a->texture_size, (kla::UVec2{64, 32}));
    EXPECT_EQ(store.get(TextureId{asset(0xB1), 3})->key, *key);
    EXPECT_TRUE(store.has_regions());
}

TEST_F(TextureStore, ARefusedUploadStoresNothing) {
    const std::vector<std::uint8_t> short_pixels(15);
    // The default kind has 4 bytes per pixel, so a 2x2 upload needs 16 bytes and 15 is refused.
    TextureUpload upload = blank(2, 2);
    upload.data = std::span<const std::uint8_t>(short_pixels);
    const TextureId id{asset(8), 0};
    const auto key = store.insert_texture(context, "glyphs", upload, RegionPlacement{id, kUntrimmed, {}, {2, 2}});
    ASSERT_FALSE(key.has_value());
    // The error wraps the upload failure in the texture's label. The message names "glyphs", and
    // the last entry of the chain holds the size mismatch.
    EXPECT_EQ(key.error().message(), "texture \"glyphs\"");
    EXPECT_EQ(key.error().chain().back(), "texture level 0 holds 15 bytes, but 2x2 pixels of 4 bytes need 16");
    // A refused upload leaves neither a texture nor an id mapping behind.
    EXPECT_EQ(store.texture_count(), 0u);
    EXPECT_FALSE(store.lookup(id));
}

TEST_F(TextureStore, AttachmentsAreKeptByKeyAndTakenOut) {
    auto texture = Texture::create(context, blank(4, 4));
    ASSERT_TRUE(texture.has_value());
    const GLuint name = texture->name();
    // An attachment gets a key but no id, so it can be reached only through that key.
    const TextureKey key = store.insert_attachment(std::move(*texture));
    EXPECT_EQ(store.texture(key)->name(), name);
    // take moves the texture out and frees its slot. A second take of the same key aborts.
    const Texture taken = store.take(key);
    EXPECT_EQ(taken.name(), name);
    EXPECT_EQ(store.texture(key), nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(store.take(key), "invalid key");
}

}  // namespace
}  // namespace kiln::klr
