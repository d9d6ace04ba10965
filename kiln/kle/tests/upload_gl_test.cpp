// Glyph pages, start-up uploads and the background loader's uploads on a real context.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/audio_bank.hpp"
#include "kiln/kla/image_loader.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "kiln/kle/tests/asset_folder.hpp"
#include "kiln/kle/tests/text_fonts.hpp"
#include "kiln/kle/text_manager.hpp"
#include "kiln/kle/utils/async_texture_loader.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::kle {
namespace {

using testing::AssetFolder;

// A glyph page is uploaded under its page id as the asset id, frame 0.
kla::TextureId page_texture(const GlyphPage& page) { return {static_cast<kla::AssetId>(page.id), 0}; }

GlyphKey key_of(const TextManager& text, char32_t c, float size) {
    return GlyphKey{0, text.fonts().char_glyph(0, c).glyph, static_cast<std::uint32_t>(size * 64), 0, 0};
}

TEST(GlyphPageUpload, DirtyPagesAreUploadedWholeAndOnlyAgainWhenChanged) {
    auto renderer = klr::testing::make_renderer();
    TextManager text;
    ASSERT_TRUE(text.register_font(kla::AssetId{1}, testing::dejavu_sans()));
    {
        // The mutable borrow lives only in this block and ends before the renderer-level upload
        // below takes a borrow of its own.
        auto textures = renderer->textures().borrow_mut();

        // A fresh manager's only page is not dirty, so nothing is uploaded.
        upload_glyph_pages(text, renderer->context(), *textures);  // one clean, empty page
        EXPECT_EQ(textures->texture_count(), 0u);

        ASSERT_EQ(text.cache_glyph(key_of(text, 'a', 20), true), CacheResult::Cached);
        upload_glyph_pages(text, renderer->context(), *textures);
        const auto first = textures->get(page_texture(text.pages()[0]));
        ASSERT_TRUE(first.has_value());
        // Uploading clears the dirty flag; the whole page becomes one single-channel texture with
        // one level, nearest filtering, untrimmed at the origin.
        EXPECT_FALSE(text.pages()[0].dirty);
        EXPECT_EQ(first->texture_size, (kla::UVec2{kGlyphPageSize, kGlyphPageSize}));
        EXPECT_EQ(first->position, (kla::UVec2{0, 0}));
        EXPECT_EQ(first->trim, klr::kUntrimmed);
        const klr::Texture* texture = textures->texture(first->key);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->kind(), klr::ChannelKind::R8);
        EXPECT_EQ(texture->wrap(), kla::TextureWrap::Repeat);
        EXPECT_EQ(texture->filter(), kla::TextureFilterKind::Nearest);
        EXPECT_EQ(texture->level_count(), 1u);

        upload_glyph_pages(text, renderer->context(), *textures);  // nothing changed
        // A clean page is left alone: the texture key stays the same.
        EXPECT_EQ(textures->get(page_texture(text.pages()[0]))->key, first->key);

        ASSERT_EQ(text.cache_glyph(key_of(text, 'b', 20), true), CacheResult::Cached);
        upload_glyph_pages(text, renderer->context(), *textures);
        // A new glyph makes the page dirty again and the whole page is uploaded under a new key.
        EXPECT_NE(textures->get(page_texture(text.pages()[0]))->key, first->key);
        EXPECT_EQ(textures->texture_count(), 1u);  // the old texture went with its id

        // A second page is uploaded beside the first.
        for (char32_t c = 'A'; text.pages().size() < 2 && c <= 'z'; ++c) text.cache_glyph(key_of(text, c, 560), true);
        ASSERT_EQ(text.pages().size(), 2u);
    }
    upload_glyph_pages(text, *renderer);  // borrows the store itself
    // One texture per page: the second page's upload added one.
    EXPECT_EQ(renderer->textures().borrow()->texture_count(), 2u);
    EXPECT_TRUE(renderer->textures().borrow()->lookup(page_texture(text.pages()[1])));
}

// ---- start-up uploads ----

constexpr std::uint64_t kStrip = 0x51, kUndecoded = 0x52, kPage = 0xa7, kPacked = 0x9a, kFont = 0xf0, kBadFont = 0xf1,
                        kStrings = 0x5701, kBankA = 0xba1, kBankB = 0xba2;

struct StartUp : ::testing::Test {
    StartUp() {
        // The strip's expectations below put its five 2×3 frames two per row in a 4×9 image.
        folder.animation("strip", kStrip, 2, 3, 5, 2);
        folder.animation("undecoded", kUndecoded, 2, 2, 1, 1);
        // The atlas page's animation lists kPacked frames 0 and 1, which the test later finds on
        // the atlas page.
        folder.meta("page", kPage, "TextureAtlas",
                    "dimensions = [8, 8]\nsrgb = false\n[[asset_properties.animations]]\ntexture_ids = [\"9a::0\", "
                    "\"9a::1\"]\nplacement = [0, 0, 4, 4]\n");
        folder.write("page.png", testing::gradient_png(8, 8, 3));
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder.path("sans.ttf"));
        folder.meta("sans", kFont, "Font", "");
        // A text file registered as a font: it fails to register, yet the upload still succeeds
        // with one family.
        folder.text("bad.ttf", "no font here");
        folder.meta("bad", kBadFont, "Font", "");
        // The strings bank blocks, bank a does not, and bank b leaves load_sync at its default.
        folder.meta("strings", kStrings, "AudioStrings", "load_sync = true\n");
        folder.text("strings.strings.bank", "strings");
        folder.meta("a", kBankA, "AudioBank", "load_sync = false\n");
        folder.text("a.bank", "bank a");
        folder.meta("b", kBankB, "AudioBank", "");
        folder.text("b.bank", "bank b!");
        db = std::make_unique<kla::AssetDatabase>(folder.load());
        // The strip and the atlas page were decoded at start; the other strip was not.
        EXPECT_TRUE(kla::decode_missing_images(db->container<kla::AnimationAsset>(), db->loader(), false));
        // Dropping the decoded pixels leaves this strip as if it had never been decoded, so the
        // upload must skip it.
        db->container<kla::AnimationAsset>().find(kla::AssetId{kUndecoded})->payload.image.reset();
        EXPECT_TRUE(kla::decode_missing_images(db->container<kla::TextureAtlasAsset>(), db->loader(), false));
    }

    AssetFolder folder;
    std::unique_ptr<kla::AssetDatabase> db;
    std::shared_ptr<klr::GlRenderer> renderer = klr::testing::make_renderer();
    kle::testing::FakeEngine fake;
};

TEST_F(StartUp, FontsAtlasesStripsThenBanks) {
    Engine& engine = *fake.engine;
    {
        auto textures = renderer->textures().borrow_mut();
        auto uploaded = engine.upload_assets(renderer->context(), *textures, *db);
        ASSERT_TRUE(uploaded.has_value()) << uploaded.error().render();

        // Every frame of the strip by its own id, where the frame lies in the strip.
        for (std::uint32_t i = 0; i < 5; ++i) {
            const auto frame = textures->get(kla::TextureId{kla::AssetId{kStrip}, i});
            ASSERT_TRUE(frame.has_value()) << i;
            EXPECT_EQ(frame->position, (kla::UVec2{(i % 2) * 2, (i / 2) * 3})) << i;
            EXPECT_EQ(frame->texture_size, (kla::UVec2{4, 9}));
        }
        EXPECT_FALSE(textures->lookup(kla::TextureId{kla::AssetId{kStrip}, 5}));
        EXPECT_FALSE(textures->lookup(kla::TextureId{kla::AssetId{kUndecoded}, 0}));
        // Both ids of the packed image resolve to the atlas page.
        const auto packed = textures->get(kla::TextureId{kla::AssetId{kPacked}, 1});
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(packed->texture_size, (kla::UVec2{8, 8}));
        EXPECT_EQ(textures->texture(packed->key)->kind(), klr::ChannelKind::Rgba8);
        // The strip and the atlas page are the only textures; all their frames and ids point into
        // them.
        EXPECT_EQ(textures->texture_count(), 2u);
    }
    const auto& families = engine.text_manager->borrow()->families();
    EXPECT_EQ(families.size(), 1u);
    EXPECT_EQ(families.at(kla::AssetId{kFont}), "DejaVu Sans");

    // Strings banks first, then banks, each blocking as `load_sync` says (true by default).
    std::vector<testing::FakeAudio::BankLoad> banks = fake.audio->bank_loads;
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(banks[0], (testing::FakeAudio::BankLoad{kStrings, true, 7}));
    // The strings bank must come first; the two ordinary banks are sorted by id so their relative
    // order does not matter.
    std::sort(banks.begin() + 1, banks.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(banks[1], (testing::FakeAudio::BankLoad{kBankA, false, 6}));
    EXPECT_EQ(banks[2], (testing::FakeAudio::BankLoad{kBankB, true, 7}));
}

TEST_F(StartUp, TheFirstBankErrorIsTheResult) {
    fake.audio->failing_bank = kStrings;
    auto textures = renderer->textures().borrow_mut();
    auto uploaded = fake.engine->upload_assets(renderer->context(), *textures, *db);
    ASSERT_FALSE(uploaded.has_value());
    EXPECT_NE(uploaded.error().render().find("the bank could not be loaded"), std::string::npos);
    // The upload stops at the failing strings bank; no other bank is loaded.
    EXPECT_EQ(fake.audio->bank_loads.size(), 1u);  // nothing after the failure
    EXPECT_EQ(textures->texture_count(), 2u);      // the textures went up before
}

// ---- the background loader's uploads ----

using namespace testing::loader_assets;

struct Background : ::testing::Test {
    Background() {
        write(folder);
        db = std::make_unique<kla::AssetDatabase>(folder.load());
    }
    bool has(std::uint64_t id, std::uint32_t frame = 0) {
        return renderer->textures().borrow()->lookup(kla::TextureId{kla::AssetId{id}, frame});
    }
    const kla::AnimationAsset& animation(std::uint64_t id) {
        return db->container<kla::AnimationAsset>().find(kla::AssetId{id})->payload;
    }
    // The predicate counts the budget down each time it is called; the default of −1 goes negative
    // and never reaches 0, so the poll is unlimited. The poll returns true once the loader has
    // finished.
    bool poll(AsyncTextureLoader& loader, int budget = -1) {
        auto textures = renderer->textures().borrow_mut();
        return loader.poll(renderer->context(), *textures, *db, true, [&] { return --budget != 0; });
    }

    AssetFolder folder;
    std::unique_ptr<kla::AssetDatabase> db;
    std::shared_ptr<klr::GlRenderer> renderer = klr::testing::make_renderer();
};

TEST_F(Background, ImagesArriveAsTheyAreDecodedAndTheLoaderThenFinishes) {
    // The channel is shared: decode_pending_images pushes decoded images into it and the loader
    // takes them out when polled.
    auto channel = std::make_shared<DecodeChannel>();
    AsyncTextureLoader loader(channel);
    EXPECT_FALSE(poll(loader));  // nothing decoded yet
    EXPECT_EQ(renderer->textures().borrow()->texture_count(), 0u);

    // Here decoding runs synchronously on the test thread before the poll.
    decode_pending_images(collect_pending_images(*db), db->loader().binary_reader(), channel);
    // The predicate stops the poll after two images; the rest wait for the next poll.
    EXPECT_FALSE(poll(loader, 2));
    EXPECT_TRUE(has(kUi));
    EXPECT_TRUE(has(kInAtlas));  // the atlas brought its packed strip
    EXPECT_FALSE(has(kPlain));
    EXPECT_FALSE(loader.finished());

    EXPECT_TRUE(poll(loader));
    EXPECT_TRUE(loader.finished());
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(has(kPlain, i)) << i;
    EXPECT_FALSE(has(kPlain, 3));
    EXPECT_TRUE(has(kKeep));
    // collect_pending_images leaves out the manual asset, so it never gets a texture.
    EXPECT_FALSE(has(kManual));  // never decoded in the background
    // Only a strip tagged "keep_texture_cpu" keeps its pixels; an atlas never does.
    EXPECT_TRUE(animation(kKeep).image.has_value());
    EXPECT_EQ(animation(kKeep).image->dimensions, (kla::UVec2{2, 2}));
    EXPECT_FALSE(animation(kPlain).image.has_value());
    EXPECT_FALSE(db->container<kla::TextureAtlasAsset>().find(kla::AssetId{kAtlas})->payload.image.has_value());

    const std::size_t count = renderer->textures().borrow()->texture_count();
    // Once finished, a poll returns true at once and uploads nothing more.
    EXPECT_TRUE(poll(loader));  // at once, from now on
    EXPECT_EQ(renderer->textures().borrow()->texture_count(), count);
}

TEST_F(Background, TheWorkerThreadDecodesEverything) {
    // start runs the decoding on a worker thread; polling is the only way uploads reach the
    // texture store.
    AsyncTextureLoader loader = AsyncTextureLoader::start(*db);
    // The worker runs on its own; poll until it is done, as frames would.
    while (!poll(loader)) std::this_thread::yield();
    EXPECT_TRUE(has(kUi));
    EXPECT_TRUE(has(kPlain, 2));
    EXPECT_TRUE(has(kInAtlas));
    EXPECT_FALSE(has(kManual));
}

// The world frame uploads without checking sizes: an image smaller or larger than its meta file
// says is still uploaded as decoded, and warned about with the file and both sizes.
TEST(BackgroundSizes, AnImageOfAnotherSizeThanItsMetaFileSaysIsWarnedAbout) {
    AssetFolder folder;
    // The meta file claims 10000 frames, a 10000×1 image, but the file is 1×1; the atlas claims
    // 16×16 but is 8×8; the "fits" strip matches its meta and warns nothing.
    folder.meta("claims", 0x81, "Animation", "frame_size = [1, 1]\nframe_len = 10000\ndimensions = [10000, 1]\n");
    folder.write("claims.png", testing::gradient_png(1, 1, 1));
    folder.meta("page", 0x82, "TextureAtlas", "dimensions = [16, 16]\nanimations = []\n");
    folder.write("page.png", testing::gradient_png(8, 8, 2));
    folder.animation("fits", 0x83, 2, 2, 3, 3);
    kla::AssetDatabase db = folder.load();
    auto renderer = klr::testing::make_renderer();
    anvil::test_support::LogCapture log(engine_log());

    auto channel = std::make_shared<DecodeChannel>();
    AsyncTextureLoader loader(channel);
    decode_pending_images(collect_pending_images(db), db.loader().binary_reader(), channel);
    {
        auto textures = renderer->textures().borrow_mut();
        ASSERT_TRUE(loader.poll(renderer->context(), *textures, db, false, [] { return true; }));
    }
    std::vector<std::string> lines = log.lines();
    // Sorted so the comparison does not depend on the order of the two warnings.
    std::sort(lines.begin(), lines.end());
    const std::string folder_path = folder.path().native();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "warning the image of MetaPath(\"" + folder_path + "/claims.meta.toml\") is [1, 1] pixels, "
                             "but its meta file gives `dimensions` [10000, 1] for 10000 frames of [1, 1]",
                         "warning the image of MetaPath(\"" + folder_path + "/page.meta.toml\") is [8, 8] pixels, "
                             "but its meta file gives `dimensions` [16, 16]",
                     }));
    // Uploaded all the same.
    EXPECT_TRUE(renderer->textures().borrow()->lookup(kla::TextureId{kla::AssetId{0x81}, 9999}));
    EXPECT_TRUE(renderer->textures().borrow()->lookup(kla::TextureId{kla::AssetId{0x83}, 2}));
}

}  // namespace
}  // namespace kiln::kle
