// Golden pictures: the per-channel tolerance, the first differing pixels named by position, and
// the pictures a failed comparison leaves for a look.

#include "kiln/kla/testing/golden_picture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "anvil/util/testing/scoped_env.hpp"

namespace kiln::kla::testing {
namespace {

using anvil::test_support::ScopedEnv;

// A 3 × 2 picture, each pixel a different colour.
Picture small() {
    // Pixel i has red i × 40 (0, 40, 80, 120, 160, 200) and green, blue, alpha 100, 200, 255;
    // pixels are in row order, so (x, y) is pixel y × 3 + x.
    Picture p{3, 2, {}};
    for (std::uint8_t i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {std::uint8_t(i * 40), 100, 200, 255});
    return p;
}

void set_channel(Picture& p, std::uint32_t x, std::uint32_t y, int channel, int delta) {
    // Byte index is (y × width + x) × 4 + channel, and the sum wraps within a byte.
    std::uint8_t& c = p.rgba[(std::size_t{y} * p.width + x) * 4 + std::size_t(channel)];
    c = static_cast<std::uint8_t>(int(c) + delta);
}

TEST(GoldenPicture, EachChannelMayDifferUpToTheTolerance) {
    struct Case {
        int channel, delta, tolerance;
        std::size_t differing;
    };
    // A pixel counts as differing only when some channel, alpha included, moves by more than the
    // tolerance: 2 against 2 passes, 3 does not, and 1 against 0 fails. The largest difference is
    // reported either way.
    const Case cases[] = {
        {0, 2, 2, 0}, {0, -2, 2, 0}, {0, 3, 2, 1}, {3, -3, 2, 1}, {1, 1, 0, 1}, {2, 40, 40, 0},
    };
    for (const Case& c : cases) {
        Picture actual = small();
        set_channel(actual, 2, 1, c.channel, c.delta);
        const PictureDifference d = compare_pictures(small(), actual, c.tolerance);
        EXPECT_EQ(d.differing, c.differing) << c.channel << " " << c.delta << " " << c.tolerance;
        EXPECT_EQ(d.largest, std::abs(c.delta));
    }
}

TEST(GoldenPicture, TheFirstDifferingPixelsAreNamedInRowOrder) {
    Picture actual = small();
    set_channel(actual, 1, 1, 2, 50);
    set_channel(actual, 2, 0, 0, -30);
    // (2, 0) is listed before (1, 1), in row order, even though it was changed second.
    const PictureDifference d = compare_pictures(small(), actual, 2);
    ASSERT_EQ(d.differing, 2u);
    ASSERT_EQ(d.first.size(), 2u);
    EXPECT_EQ(d.first[0], "(2, 0) expected 80,100,200,255, got 50,100,200,255");
    EXPECT_EQ(d.first[1], "(1, 1) expected 160,100,200,255, got 160,100,250,255");
    // The difference picture marks exactly the two pixels.
    EXPECT_EQ(d.picture.rgba[2 * 4 + 1], 0);
    EXPECT_EQ(d.picture.rgba[0 * 4 + 1], d.picture.rgba[0 * 4 + 0]) << "a matching pixel is grey";
}

class GoldenPictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own directory, cleared before use and removed afterwards.
        dir = std::filesystem::temp_directory_path() /
              ("golden-picture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "golden");
        golden = (dir / "golden" / "small.png").string();
        ASSERT_TRUE(write_png_file(golden, small()));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string golden;
};

TEST_F(GoldenPictureFiles, AFailedComparisonLeavesThePictureAndTheDifference) {
    // VELMORA_PICTURE_OUT says where the actual and difference pictures of a failed comparison are
    // written, as golden-<name>.actual.png and .diff.png. A match returns an empty string.
    const ScopedEnv out("VELMORA_PICTURE_OUT", (dir / "out").c_str());
    EXPECT_EQ(golden_picture_mismatch(golden, small(), 0), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "golden-small.actual.png")) << "nothing written on a match";

    Picture actual = small();
    set_channel(actual, 0, 1, 1, 9);
    const std::string message = golden_picture_mismatch(golden, actual, 4);
    EXPECT_NE(message.find("1 pixels differ from " + golden + " by more than 4 (at most 9); first:\n"
                           "  (0, 1) expected 120,100,200,255, got 120,109,200,255"),
              std::string::npos)
        << message;
    EXPECT_EQ(read_png_file((dir / "out" / "golden-small.actual.png").string()), actual);
    const auto diff = read_png_file((dir / "out" / "golden-small.diff.png").string());
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(diff->width, 3u);
}

TEST_F(GoldenPictureFiles, SizeAndMissingGoldensAreReported) {
    const ScopedEnv out("VELMORA_PICTURE_OUT", (dir / "out").c_str());
    // A size mismatch is reported with both sizes. A missing golden still leaves the actual
    // picture. A pixel buffer whose length does not fit its size (3 bytes for 2×2) is rejected.
    Picture wider{4, 2, std::vector<std::uint8_t>(32, 255)};
    EXPECT_NE(golden_picture_mismatch(golden, wider, 2).find("is 3 x 2, the picture 4 x 2"), std::string::npos);
    const std::string missing = (dir / "golden" / "none.png").string();
    EXPECT_NE(golden_picture_mismatch(missing, small(), 2).find("missing or unreadable golden picture"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "golden-none.actual.png"));
    EXPECT_EQ(golden_picture_mismatch(golden, Picture{2, 2, std::vector<std::uint8_t>(3)}, 2),
              "the picture's pixels do not match its size");
}

TEST_F(GoldenPictureFiles, UpdatingWritesTheGolden) {
    // With VELMORA_UPDATE_GOLDEN set, a differing picture overwrites the golden and the comparison
    // reports a match.
    const ScopedEnv update("VELMORA_UPDATE_GOLDEN", "1");
    Picture changed = small();
    set_channel(changed, 1, 0, 0, 77);
    EXPECT_EQ(golden_picture_mismatch(golden, changed, 0), "");
    EXPECT_EQ(read_png_file(golden), changed);
}

}  // namespace
}  // namespace kiln::kla::testing
