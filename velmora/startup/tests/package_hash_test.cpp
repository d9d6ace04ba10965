// The asset-package digest: folder sources give 0, archives the digest of the whole mapped file;
// the hash sees every byte and the length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/startup/package_hash.hpp"

namespace velmora::startup {
namespace {

std::vector<std::uint8_t> sample(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

TEST(PackageHash, FolderSourcesHaveNoDigestAndArchivesHaveTheirFilesDigest) {
    EXPECT_EQ(hash_asset_package(std::make_unique<kiln::kla::FileSystemBinaryReader>("assets")).value(), 0u);
    EXPECT_EQ(hash_asset_package(nullptr).value(), 0u);

    kiln::kla::testing::ZipBuilder zip;
    zip.add("a.meta.toml", "[meta_properties]\nid = \"1\"\nasset_kind = \"GmDataFile\"\n");
    zip.add("a.json", "{}");
    const std::vector<std::uint8_t> bytes = zip.build();
    auto archive = kiln::kla::ZipArchiveData::from_bytes(kiln::kla::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(archive.has_value());
    const std::uint64_t digest = hash_asset_package(std::make_unique<kiln::kla::ZipBinaryReader>(*archive)).value();
    EXPECT_NE(digest, 0u);
    EXPECT_EQ(digest, package_digest(bytes));
}

// The hash reads the mapped file itself: an archive cut or changed under it is an error naming
// it, never a signal and never a digest. A cut inside the last page still mapped faults nowhere
// (the rest of that page reads as zeros), and a rewrite in place at the same size faults nowhere
// either; both would hash to a digest of no file.
TEST(PackageHash, AnArchiveCutOrChangedWhileItIsHashedIsAnErrorNamingIt) {
    enum class Change { CutPastItsPages, CutInsideItsLastPage, RewrittenInPlace };
    const struct {
        Change change;
        std::size_t data_size;  // of the entry beside the meta file
    } cases[] = {
        {Change::CutPastItsPages, 1 << 20},
        {Change::CutInsideItsLastPage, 1000},
        {Change::RewrittenInPlace, 1 << 20},
    };
    for (const auto& c : cases) {
        static const char* const kChange[] = {"cut past its pages", "cut inside its last page", "rewritten in place"};
        SCOPED_TRACE(kChange[static_cast<int>(c.change)]);
        kiln::kla::testing::TempDir dir;
        kiln::kla::testing::ZipBuilder zip;
        zip.add("a.meta.toml", "[meta_properties]\nid = \"1\"\nasset_kind = \"GmDataFile\"\n");
        zip.add(kiln::kla::testing::ZipSpec("a.bin", sample(c.data_size)));
        std::vector<std::uint8_t> bytes = zip.build();
        const std::string path = dir.write("assets.zip", bytes);
        auto loader = kiln::kla::ZipFileLoader::open(path);
        ASSERT_TRUE(loader.has_value()) << loader.error().render();
        switch (c.change) {
            case Change::CutPastItsPages: std::filesystem::resize_file(path, 4096); break;
            case Change::CutInsideItsLastPage:
                ASSERT_LT(bytes.size(), 4096u);
                std::filesystem::resize_file(path, bytes.size() / 2);
                break;
            case Change::RewrittenInPlace:
                bytes[bytes.size() / 2] ^= 0x5a;
                std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                // A write within the clock's tick of the first may leave the time as it was.
                std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
                break;
        }
        auto digest = hash_asset_package(loader->binary_reader());
        EXPECT_EQ(digest ? "a digest" : digest.error().one_line(),
                  "failed to hash the asset archive: `" + path + "` was cut or changed while it was read");
    }
}

TEST(PackageHash, EveryByteAndTheLengthChangeTheDigest) {
    // Sizes below one round, at a round boundary, and with a tail; a flipped byte in each lane
    // and in the tail.
    for (std::size_t n : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 64u, 100u, 4099u}) {
        const std::vector<std::uint8_t> bytes = sample(n);
        const std::uint64_t base = package_digest(bytes);
        EXPECT_EQ(base, package_digest(bytes)) << n;
        for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{17}, std::size_t{25}, n / 2, n - 1}) {
            if (n == 0 || at >= n) continue;
            std::vector<std::uint8_t> changed = bytes;
            changed[at] ^= 0x01;
            EXPECT_NE(package_digest(changed), base) << n << " at " << at;
        }
        std::vector<std::uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_NE(package_digest(longer), base) << n;
    }
}

}  // namespace
}  // namespace velmora::startup
