// Reads out of a mapping whose file is cut meanwhile: the pages past the new end fault with
// SIGBUS, which a guarded read turns into a failure, on any thread and again and again, while a
// fault outside a guarded read still ends the process and a SIGBUS sent by `kill` does what it
// would without the guard. The archive over such a mapping names itself in the error of every
// read that meets the cut.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

namespace {

// What handled SIGBUS before the guard was installed.
enum class Before { Default, Ignored, Handler, InfoHandler };
// Where the SIGBUS comes from: sent while no guarded read runs, sent in the middle of one, or an
// access fault outside any guarded range.
enum class Bus { SentOutside, SentDuringARead, FaultOutside };

volatile std::sig_atomic_t g_handled = 0;

// One page of a memory file mapped, then the file cut to nothing: reading the page faults. A
// memory file leaves nothing behind in a process that is killed.
std::span<const std::uint8_t> cut_page() {
    const int fd = ::memfd_create("cut", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kPage)) != 0) std::abort();
    void* page = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::abort();
    return {static_cast<const std::uint8_t*>(page), kPage};
}

// Runs in a process of its own (the thread-safe death test style starts the test program again),
// so the guard is installed over the action set here. When the process lives on, it says what the
// earlier handler saw, whether the guarded read a signal was sent in finished and, when
// `then_cut`, whether the guard still catches a cut. (Where the process should already have died,
// a cut read would kill it as well and hide that it lived on.)
[[noreturn]] void sigbus_under_guard(Before before, Bus bus, bool then_cut) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (before) {
        case Before::Default: action.sa_handler = SIG_DFL; break;
        case Before::Ignored: action.sa_handler = SIG_IGN; break;
        case Before::Handler: action.sa_handler = [](int) { g_handled = g_handled + 1; }; break;
        case Before::InfoHandler:
            action.sa_flags = SA_SIGINFO;
            action.sa_sigaction = [](int, siginfo_t*, void*) { g_handled = g_handled + 1; };
            break;
    }
    if (::sigaction(SIGBUS, &action, nullptr) != 0) std::abort();
    install_sigbus_guard();
    const std::span<const std::uint8_t> cut = cut_page();

    bool read_finished = true;
    switch (bus) {
        case Bus::SentOutside: ::kill(::getpid(), SIGBUS); break;
        case Bus::SentDuringARead: {
            const std::uint8_t range[16] = {};
            read_finished = run_guarded(range, [](void*) { ::kill(::getpid(), SIGBUS); }, nullptr);
            break;
        }
        case Bus::FaultOutside: read_byte(cut, 0); break;
    }
    std::uint8_t out[16];
    const char* const cut_read = !then_cut ? "not read" : copy_guarded(cut.first(sizeof out), out) ? "missed" : "caught";
    std::fprintf(stderr, "handled %d, read %s, cut %s\n", static_cast<int>(g_handled),
                 read_finished ? "finished" : "abandoned", cut_read);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

// A SIGBUS that is no access fault inside a guarded range is the process's, as it would have
// been without the guard: the default action ends the process by SIGBUS, an earlier handler gets
// it, an ignored one sent is ignored (a fault cannot be); and the guard stays for the next cut.
// An earlier handler that returns from a fault is run again and again, as without the guard, so
// that is not a case here.
TEST(MappedFileDeathTest, ASigbusThatIsNoFaultInAGuardedReadIsHandledAsWithoutTheGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const lives = "handled 0, read finished, cut caught";
    const char* const handled = "handled 1, read finished, cut caught";
    const struct {
        Before before;
        Bus bus;
        const char* said;  // null: killed by SIGBUS
    } cases[] = {
        {Before::Default, Bus::SentOutside, nullptr},
        {Before::Default, Bus::SentDuringARead, nullptr},
        {Before::Default, Bus::FaultOutside, nullptr},
        {Before::Ignored, Bus::SentOutside, lives},
        {Before::Ignored, Bus::SentDuringARead, lives},
        {Before::Ignored, Bus::FaultOutside, nullptr},
        {Before::Handler, Bus::SentOutside, handled},
        {Before::Handler, Bus::SentDuringARead, handled},
        {Before::InfoHandler, Bus::SentOutside, handled},
        {Before::InfoHandler, Bus::SentDuringARead, handled},
    };
    for (const auto& c : cases) {
        static const char* const kBefore[] = {"default", "ignored", "handler", "info handler"};
        static const char* const kBus[] = {"sent outside", "sent during a read", "fault outside"};
        SCOPED_TRACE(::testing::Message() << kBefore[static_cast<int>(c.before)] << ", "
                                          << kBus[static_cast<int>(c.bus)]);
        if (c.said) {
            EXPECT_EXIT(sigbus_under_guard(c.before, c.bus, true), ::testing::ExitedWithCode(0), c.said);
        } else {
            EXPECT_EXIT(sigbus_under_guard(c.before, c.bus, false), ::testing::KilledBySignal(SIGBUS), "");
        }
    }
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
    auto whole = (*archive)->read_whole([](std::span<const std::uint8_t> bytes) {
        std::uint64_t sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        return sum;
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

// A rewrite in place at the same size faults nowhere but puts other bytes under the mapping: the
// entries whose bytes changed fail their checks, and the error is the change, not the damage it
// caused. The same damage in the file as it was opened is the damage.
TEST(ZipArchive, AnArchiveRewrittenInPlaceIsNamedAsChanged) {
    ZipBuilder zip;
    zip.add("same.txt", std::string(100, 's'));
    zip.add(ZipSpec("stored.bin", pattern(3000)));
    zip.add(ZipSpec("deflated.bin", pattern(20000), true));
    const std::vector<std::uint8_t> written = zip.build();
    // The same archive with a byte in each .bin entry's data changed.
    std::vector<std::uint8_t> damaged = written;
    {
        auto archive = ZipArchiveData::from_bytes(written);
        ASSERT_TRUE(archive.has_value()) << archive.error().render();
        for (const char* name : {"stored.bin", "deflated.bin"}) {
            const ZipEntry* entry = (*archive)->find(name);
            damaged[entry->data_start + entry->compressed_size / 2] ^= 0x5a;
        }
    }

    for (const bool rewritten : {true, false}) {
        SCOPED_TRACE(rewritten ? "rewritten after the open" : "damaged before the open");
        TempDir dir;
        const std::string path = dir.write("assets.zip", rewritten ? written : damaged);
        auto archive = ZipArchiveData::open(path);
        ASSERT_TRUE(archive.has_value()) << archive.error().render();
        if (rewritten) {
            std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
            // A write within the clock's tick of the first may leave the time as it was.
            fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
            ASSERT_EQ(fs::file_size(path), written.size());
        }

        const std::string cut = "`" + path + "` was cut or changed while it was read";
        EXPECT_EQ((*archive)->read("same.txt").value(), bytes_of(std::string(100, 's')));
        for (const char* name : {"stored.bin", "deflated.bin"}) {
            auto read = (*archive)->read(name);
            ASSERT_FALSE(read.has_value()) << name;
            if (rewritten) {
                EXPECT_EQ(read.error().message(), cut) << name;
            } else {
                EXPECT_TRUE(read.error().message().starts_with(std::string("entry `") + name + "`"))
                    << read.error().message();
            }
        }
        EXPECT_EQ((*archive)->was_cut(), rewritten);
    }
}

namespace {

// FNV-1a over `bytes`, carried on from `h`.
std::uint64_t fnv(std::span<const std::uint8_t> bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

}  // namespace

// A whole read is refused only when the bytes under it changed: a cut, a growth, a rewrite in
// place. A change of the file's metadata alone (its mode set again, its access time, a touch, a
// hard link) moves its times as a write does; the archive is then read again and the two values
// agree, so the read stands. Each change here lands in the middle of the first read.
TEST(ZipArchive, AWholeReadIsRefusedOnlyWhenTheBytesUnderItChanged) {
    enum class Change { None, SameMode, AccessTime, Touch, HardLink, SameBytesWritten, Rewritten, Grown, Cut };
    const struct {
        Change change;
        const char* name;
        bool refused;
    } cases[] = {
        {Change::None, "nothing", false},
        {Change::SameMode, "its mode set again", false},
        {Change::AccessTime, "its access time set", false},
        {Change::Touch, "touched", false},
        {Change::HardLink, "a hard link made to it", false},
        {Change::SameBytesWritten, "its own bytes written over it", false},
        {Change::Rewritten, "a byte already read rewritten", true},
        {Change::Grown, "grown", true},
        {Change::Cut, "cut", true},
    };
    ZipBuilder zip;
    zip.add(ZipSpec("stored.bin", pattern(8 * kPage)));
    zip.add(ZipSpec("deflated.bin", pattern(20 * kPage), true));
    const std::vector<std::uint8_t> written = zip.build();
    const std::size_t half = written.size() / 2;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("assets.zip", written);
        auto archive = ZipArchiveData::open(path);
        ASSERT_TRUE(archive.has_value()) << archive.error().render();

        const auto change = [&] {
            switch (c.change) {
                case Change::None: break;
                case Change::SameMode: fs::permissions(path, fs::status(path).permissions()); break;
                case Change::AccessTime: {
                    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
                    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                    break;
                }
                // Set a second on, so that the time moves whatever the clock's tick.
                case Change::Touch: fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); break;
                case Change::HardLink: fs::create_hard_link(path, path + ".link"); break;
                case Change::SameBytesWritten:
                case Change::Rewritten: {
                    std::vector<std::uint8_t> bytes = written;
                    if (c.change == Change::Rewritten) bytes[half / 2] ^= 0x5a;
                    std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
                    break;
                }
                case Change::Grown: std::ofstream(path, std::ios::binary | std::ios::app) << "more"; break;
                case Change::Cut: fs::resize_file(path, kPage); break;
            }
        };
        int reads = 0;
        auto whole = (*archive)->read_whole([&](std::span<const std::uint8_t> bytes) {
            // The first half, the change, then the rest: the change lands mid-read.
            std::uint64_t h = fnv(bytes.first(half));
            if (reads++ == 0) change();
            return fnv(bytes.subspan(half), h);
        });
        if (c.refused) {
            ASSERT_FALSE(whole.has_value());
            EXPECT_EQ(whole.error().message(), "`" + path + "` was cut or changed while it was read");
            EXPECT_TRUE((*archive)->was_cut());
        } else {
            ASSERT_TRUE(whole.has_value()) << whole.error().render();
            EXPECT_EQ(*whole, fnv(written));
            EXPECT_FALSE((*archive)->was_cut());
        }
        // A change of the times is certain here, and makes the second read.
        if (c.change == Change::Touch || c.change == Change::SameBytesWritten || c.change == Change::Rewritten) {
            EXPECT_EQ(reads, 2);
        }
        if (c.change == Change::None) {
            EXPECT_EQ(reads, 1);
        }
    }
}
