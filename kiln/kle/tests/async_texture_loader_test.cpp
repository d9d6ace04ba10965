/*
 * Tests the background texture loader. collect_pending_images decides which images still need
 * decoding and in what order. decode_pending_images reads and decodes them and reports through a
 * shared DecodeChannel. An image that cannot be read or decoded ends the process, and a worker
 * whose loader is gone stops without output.
 */
#include "kiln/kle/utils/async_texture_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/log.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kle/tests/asset_folder.hpp"

namespace kiln::kle {
namespace {

using testing::AssetFolder;
namespace loader_assets = testing::loader_assets;

using namespace testing::loader_assets;

TEST(AsyncTextureLoader, UiImagesFirstThenAtlasesThenStripsInContainerOrder) {
    AssetFolder folder;
    loader_assets::write(folder);
    kla::AssetDatabase db = folder.load();
    // Already decoded at start: not pending.
    db.container<kla::AnimationAsset>().find(kla::AssetId{kDecoded})->payload.image = kla::AnimationBin{};

    std::vector<std::uint64_t> expected, rest;
    // Plain strips are expected in the container's iteration order, not in id order, so that order
    // is read from the container here.
    db.container<kla::AnimationAsset>().for_each([&](const kla::AssetEntry<kla::AnimationAsset>& e) {
        const std::uint64_t id = kla::to_u64(e.id());
        if (id == kUi) expected.push_back(id);
        else if (id == kPlain || id == kKeep) rest.push_back(id);
    });
    // kInAtlas and kManual are never added: the first comes with its atlas, and the second is a
    // manual upload despite its UI tag.
    expected.push_back(kAtlas);
    expected.insert(expected.end(), rest.begin(), rest.end());

    std::vector<std::uint64_t> order;
    for (const PendingImage& p : collect_pending_images(db)) {
        order.push_back(kla::to_u64(p.id));
        EXPECT_EQ(p.kind, order.back() == kAtlas ? PendingKind::Atlas : PendingKind::Animation);
    }
    // Manual uploads never; strips inside a pending atlas come with it.
    EXPECT_EQ(order, expected);
}

// The one log line names the image and gives the cause: the decoder's, or why the file could not
// be read.
TEST(AsyncTextureLoaderDeathTest, AnImageThatCannotBeDecodedEndsTheProcessWithCodeOne) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;  // none: a folder in the file's place
        const char* logged;
    };
    const Case cases[] = {
        {"a PNG cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
         "could not be decoded: png: end of stream"},
        {"zeros", std::vector<std::uint8_t>(4096, 0), "could not be decoded: png: invalid signature"},
        {"a folder", {}, "could not be decoded: path is `.*broken.png`: Is a directory \\(os error 21\\)"},
    };
    // The threadsafe style re-runs the binary for each death test, which a process with worker
    // threads needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the asset load starts the thread pool
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssetFolder folder;
        folder.animation("broken", 0xb, 2, 2, 1, 1, "", false);
        // An empty byte list stands for a directory in the image's place, so reading fails before
        // any decoding.
        if (c.bytes.empty()) std::filesystem::create_directory(folder.path() / "broken.png");
        else folder.write("broken.png", c.bytes);
        kla::AssetDatabase db = folder.load();
        auto channel = std::make_shared<DecodeChannel>();
        EXPECT_EXIT(
            {
                kla::target_log("velmora::app").sinks().push_back(std::make_shared<spdlog::sinks::stderr_sink_st>());
                decode_pending_images(collect_pending_images(db), db.loader().binary_reader(), channel);
            },
            ::testing::ExitedWithCode(1), std::string("error.*the image of .*broken.* ") + c.logged);
    }
}

TEST(AsyncTextureLoader, TheWorkerStopsQuietlyWhenTheLoaderIsGone) {
    AssetFolder folder;
    loader_assets::write(folder);
    kla::AssetDatabase db = folder.load();
    auto channel = std::make_shared<DecodeChannel>();
    { AsyncTextureLoader gone(channel); }
    decode_pending_images(collect_pending_images(db), db.loader().binary_reader(), channel);
    // The worker leaves no result in the queue and does not mark the channel closed.
    EXPECT_TRUE(channel->queue.empty());
    EXPECT_FALSE(channel->closed.load());
}

}  // namespace
}  // namespace kiln::kle
