// Reads out of a mapping whose file is cut meanwhile: the pages past the new end fault with
// SIGBUS, which a guarded read turns into a failure, on any thread and again and again, while a
// fault outside a guarded read still ends the process. The archive over such a mapping names
// itself in the error of every read that meets the cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kiln/kla/mapped_file.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_archive.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;
namespace fs = std::filesystem;

namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Four pages mapped, then the file cut to one page and a half: the third and fourth pages are
// past its end.
struct CutMapping {
    TempDir dir;
    std::string path = dir.write("cut.bin", pattern(4 * kPage));
    MappedFile file = MappedFile::open(path).value();
    CutMapping() { fs::resize_file(path, kPage + kPage / 2); }
};

void read_byte(std::span<const std::uint8_t> bytes, std::size_t at) {
    const volatile std::uint8_t* p = bytes.data() + at;
    (void)*p;
}

}  // namespace

TEST(MappedFile, GuardedCopiesPastTheCutFailAndCopiesBeforeItSucceed) {
    CutMapping m;
    const std::vector<std::uint8_t> expected = pattern(4 * kPage);
    const struct {
        std::size_t from, size;
        bool copies;
    } cases[] = {
        {0, kPage, true},
        {kPage, kPage / 2, true},
        {0, 2 * kPage, true},  // the rest of the cut page reads as zeros
        {0, 4 * kPage, false},
        {2 * kPage, 1, false},
        {3 * kPage + 10, kPage - 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " + " << c.size);
        std::vector<std::uint8_t> out(c.size);
        // Twice: a caught fault leaves the thread able to catch the next.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(copy_guarded(m.file.bytes().subspan(c.from, c.size), out.data()), c.copies);
        if (c.copies && c.from + c.size <= kPage + kPage / 2) {
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<long>(c.from)));
        }
    }
}

TEST(MappedFile, EachThreadCatchesItsOwnFaults) {
    CutMapping m;
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> out(kPage);
            for (int i = 0; i < 200; ++i) {
                if (!copy_guarded(m.file.bytes().subspan(3 * kPage, kPage), out.data())) ++failures[t];
                if (!copy_guarded(m.file.bytes().first(kPage), out.data())) failures[t] += 1000;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, (std::vector<int>{200, 200, 200, 200}));
}

// A guard covers its own range only; any other fault is the process's end, as without it.
TEST(MappedFileDeathTest, AFaultOutsideAGuardedRangeStillEndsTheProcess) {
    CutMapping m;
    EXPECT_DEATH(read_byte(m.file.bytes(), 3 * kPage), "");
    struct Stray {
        std::span<const std::uint8_t> bytes;
    } stray{m.file.bytes()};
    EXPECT_DEATH(run_guarded(
                     m.file.bytes().first(kPage),
                     [](void* p) { read_byte(static_cast<Stray*>(p)->bytes, 3 * kPage); }, &stray),
                 "");
}

TEST(ZipArchive, ReadsThatMeetACutArchiveNameIt) {
    ZipBuilder zip;
    zip.add("first.txt", "the first entry");
    zip.add(ZipSpec("stored.bin", pattern(6 * kPage)));
    zip.add(ZipSpec("deflated.bin", pattern(40 * kPage), true));
    TempDir dir;
    const std::string path = dir.write("assets.zip", zip.build());
    auto archive = ZipArchiveData::open(path);
    ASSERT_TRUE(archive.has_value()) << archive.error().render();
    fs::resize_file(path, 2 * kPage);

    const std::string cut = "`" + path + "` was cut or changed while it was read";
    EXPECT_EQ((*archive)->read("first.txt").value(), bytes_of("the first entry"));
    for (const char* name : {"stored.bin", "deflated.bin"}) {
        auto read = (*archive)->read(name);
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_EQ(read.error().message(), cut) << name;
    }
    std::uint64_t sum = 0;
    auto whole = (*archive)->read_whole([&sum](std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) sum += b;
    });
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().message(), cut);
}

// A cut inside the last page still mapped faults nowhere: the rest of that page reads as zeros.
// The entries there fail their checks, and the error is still the cut, not the damage.
TEST(ZipArchive, ACutInsideTheLastMappedPageIsNamedAsACut) {
    ZipBuilder zip;
    zip.add("head.txt", std::string(100, 'h'));
    zip.add(ZipSpec("tail.bin", pattern(1500)));
    zip.add(ZipSpec("tail.z", pattern(3000), true));
    TempDir dir;
    const std::string path = dir.write("assets.zip", zip.build());
    ASSERT_LT(fs::file_size(path), kPage);  // all of it in the first page
    auto archive = ZipArchiveData::open(path);
    ASSERT_TRUE(archive.has_value()) << archive.error().render();
    fs::resize_file(path, 600);  // inside tail.bin's bytes

    EXPECT_EQ((*archive)->read("head.txt").value(), bytes_of(std::string(100, 'h')));
    for (const char* name : {"tail.bin", "tail.z"}) {
        auto read = (*archive)->read(name);
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_EQ(read.error().message(), "`" + path + "` was cut or changed while it was read") << name;
    }
    EXPECT_TRUE((*archive)->was_cut());
}
