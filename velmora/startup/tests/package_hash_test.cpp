// The asset-package digest: folder sources give 0, archives the digest of the whole mapped file;
// the hash sees every byte and the length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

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

// The hash reads the mapped file itself: an archive cut or grown under it is an error naming it,
// never a signal and never a digest. A cut inside the last page still mapped faults nowhere (the
// rest of that page reads as zeros), and would hash to a digest of no file.
TEST(PackageHash, AnArchiveCutOrGrownWhileItIsHashedIsAnErrorNamingIt) {
    enum class Change { CutPastItsPages, CutInsideItsLastPage, Grown };
    const struct {
        Change change;
        std::size_t data_size;  // of the entry beside the meta file
    } cases[] = {
        {Change::CutPastItsPages, 1 << 20},
        {Change::CutInsideItsLastPage, 1000},
        {Change::Grown, 1 << 20},
    };
    for (const auto& c : cases) {
        static const char* const kChange[] = {"cut past its pages", "cut inside its last page", "grown"};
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
            case Change::Grown: std::ofstream(path, std::ios::binary | std::ios::app) << "more"; break;
        }
        auto digest = hash_asset_package(loader->binary_reader());
        EXPECT_EQ(digest ? "a digest" : digest.error().one_line(),
                  "failed to hash the asset archive: `" + path + "` was cut or changed while it was read");
    }
}

// A launcher's chmod, a backup tool's access times, a touch or a hard-link snapshot during the
// start moves the archive's times but none of its bytes: the start goes on, with the digest of the
// archive as it is. So does a rewrite that had wholly landed before the hash began: the digest is
// then the new bytes' (the entries loaded from it are each checked against the directory read at
// the open). A rewrite during the hash is refused (the asset database's tests cover that).
TEST(PackageHash, AChangeOfTheArchivesTimesAloneLeavesTheDigestOfItsBytes) {
    enum class Change { SameMode, AccessTime, Touch, HardLink, RewrittenBefore };
    for (const Change change : {Change::SameMode, Change::AccessTime, Change::Touch, Change::HardLink, Change::RewrittenBefore}) {
        static const char* const kChange[] = {"its mode set again", "its access time set", "touched",
                                              "a hard link made to it", "rewritten before the hash"};
        SCOPED_TRACE(kChange[static_cast<int>(change)]);
        kiln::kla::testing::TempDir dir;
        kiln::kla::testing::ZipBuilder zip;
        zip.add("a.meta.toml", "[meta_properties]\nid = \"1\"\nasset_kind = \"GmDataFile\"\n");
        zip.add(kiln::kla::testing::ZipSpec("a.bin", sample(1 << 20)));
        std::vector<std::uint8_t> bytes = zip.build();
        const std::string path = dir.write("assets.zip", bytes);
        auto loader = kiln::kla::ZipFileLoader::open(path);
        ASSERT_TRUE(loader.has_value()) << loader.error().render();
        // Each time set a second on where it can be, so that it moves whatever the clock's tick.
        const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(1);
        switch (change) {
            case Change::SameMode:
                std::filesystem::permissions(path, std::filesystem::status(path).permissions());
                break;
            case Change::AccessTime: {
                const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                break;
            }
            case Change::Touch: std::filesystem::last_write_time(path, later); break;
            case Change::HardLink: std::filesystem::create_hard_link(path, path + ".link"); break;
            case Change::RewrittenBefore:
                bytes[bytes.size() / 2] ^= 0x5a;
                std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                std::filesystem::last_write_time(path, later);
                break;
        }
        auto digest = hash_asset_package(loader->binary_reader());
        ASSERT_TRUE(digest.has_value()) << digest.error().render();
        EXPECT_EQ(*digest, package_digest(bytes));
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
