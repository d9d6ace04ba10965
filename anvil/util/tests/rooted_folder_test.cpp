#include "anvil/util/rooted_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anvil/util/testing/folder_snapshot.hpp"

namespace anvil::util {
namespace {

namespace fs = std::filesystem;

// A root with folders, files and links of every kind inside, and a folder beside it, outside.
class RootedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = fs::temp_directory_path() / ("rooted_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(base);
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root / "sub/deep");
        fs::create_directories(outside / "dir");
        write(root / "sub/f", "inside");
        write(outside / "secret", "outside");
        fs::create_directory_symlink(root / "sub", root / "link_in");   // absolute, inside
        fs::create_directory_symlink("sub", root / "rel_in");           // relative, inside
        fs::create_directory_symlink("deep/../..", root / "sub/rel_back");  // back to the root
        fs::create_directory_symlink(outside, root / "link_out");
        fs::create_directory_symlink("..", root / "rel_up");
        fs::create_directory_symlink("../../outside", root / "sub/rel_out");
        fs::create_symlink(root / "missing", root / "dangling");
        fs::create_symlink("loop_b", root / "loop_a");
        fs::create_symlink("loop_a", root / "loop_b");
        fs::create_symlink("sub/f", root / "file_link");
        fs::create_symlink(outside / "secret", root / "file_out");
        // A link's ".." steps back from where the link before it led, not from its own text.
        fs::create_directory_symlink("sub/deep", root / "dlink");
        fs::create_symlink("dlink/../x", root / "through_dlink");
        // Out above the root and back in by its own name.
        fs::create_directory_symlink("../" + root.filename().native() + "/sub", root / "climb");
        fs::create_directory_symlink(outside / ".." / "root" / "sub", root / "climb_abs");
        fs::create_symlink("missing/x", root / "dangling_deep");
        fs::create_symlink("../outside/nothing", root / "dangling_out");
        auto opened = RootedFolder::open(root.native());
        ASSERT_TRUE(opened) << opened.error();
        folder = std::move(*opened);
    }
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Whether the open descriptor `fd` is the folder at `path`.
    static bool same_folder(int fd, const fs::path& path) {
        struct stat a, b;
        return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    fs::path base, root, outside;
    RootedFolder folder;
};

TEST_F(RootedFolderTest, ReachFindsTheHoldingFolderOrRefuses) {
    struct Case {
        const char* path;
        LastLink last;
        const char* folder;  // relative to the root; "" for the root
        const char* name;    // or, when `folder` is null, the error: "outside" or an errno name
    };
    const std::string long_name(256, 'n');
    // Into a loop, and out of the root through a loop that comes back in.
    fs::create_symlink("loop_a/x", root / "into_loop");
    fs::create_symlink("../outside/back", root / "loop_out");
    fs::create_symlink("../root/loop_out", outside / "back");
    // Many links on the way, then a chain that leads out: where the last link leads is its own,
    // however many links were passed to reach its folder.
    fs::create_directory_symlink(".", root / "here");
    fs::create_symlink("chain_b", root / "chain_a");
    fs::create_symlink("../outside/secret", root / "chain_b");
    std::string many_links;
    for (int i = 0; i < 39; ++i) many_links += "here/";
    const std::string chain_out = many_links + "chain_a";
    const Case cases[] = {
        {"", LastLink::Keep, "", ""},
        {"sub/f", LastLink::Keep, "sub", "f"},
        {"sub/new", LastLink::Keep, "sub", "new"},
        {"link_in/f", LastLink::Keep, "sub", "f"},
        {"rel_in/deep/x", LastLink::Keep, "sub/deep", "x"},
        {"sub/rel_back/sub/f", LastLink::Keep, "sub", "f"},
        {"link_in", LastLink::Keep, "", "link_in"},
        {"link_in", LastLink::Follow, "", "sub"},
        {"file_link", LastLink::Keep, "", "file_link"},
        {"file_link", LastLink::Follow, "sub", "f"},
        {"dangling", LastLink::Follow, "", "missing"},
        {"dangling", LastLink::Keep, "", "dangling"},
        {"dangling_deep", LastLink::Keep, "", "dangling_deep"},
        {"through_dlink", LastLink::Follow, "sub", "x"},
        {"through_dlink", LastLink::Keep, "", "through_dlink"},
        {"dlink/../f", LastLink::Follow, nullptr, "outside"},
        {"file_out", LastLink::Itself, "", "file_out"},
        {"link_out", LastLink::Itself, "", "link_out"},
        {"link_out/secret", LastLink::Keep, nullptr, "outside"},
        {"link_out", LastLink::Keep, nullptr, "outside"},
        {"file_out", LastLink::Keep, nullptr, "outside"},
        {"file_out", LastLink::Follow, nullptr, "outside"},
        {"rel_up/outside/secret", LastLink::Keep, nullptr, "outside"},
        {"sub/rel_out/secret", LastLink::Follow, nullptr, "outside"},
        {"dangling_out", LastLink::Keep, nullptr, "outside"},
        {"climb/f", LastLink::Follow, nullptr, "outside"},
        {"climb_abs/f", LastLink::Follow, nullptr, "outside"},
        {"loop_a", LastLink::Follow, nullptr, "ELOOP"},
        {"loop_a", LastLink::Keep, "", "loop_a"},  // leads nowhere: the link itself
        {"into_loop", LastLink::Keep, "", "into_loop"},
        {"into_loop", LastLink::Follow, nullptr, "ELOOP"},
        {"loop_out", LastLink::Keep, nullptr, "outside"},
        {chain_out.c_str(), LastLink::Keep, nullptr, "outside"},
        {"loop_a/x", LastLink::Keep, nullptr, "ELOOP"},
        {long_name.c_str(), LastLink::Keep, nullptr, "ENAMETOOLONG"},
        {"sub/../../outside", LastLink::Keep, nullptr, "outside"},
        {"missing/x", LastLink::Keep, nullptr, "ENOENT"},
        {"sub/f/x", LastLink::Keep, nullptr, "ENOTDIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto entry = folder.reach(c.path, c.last);
        if (!c.folder) {
            ASSERT_FALSE(entry);
            const WalkError& e = entry.error();
            const std::string got = e.is_outside()           ? "outside"
                                    : e.os_error == ENOENT   ? "ENOENT"
                                    : e.os_error == ENOTDIR ? "ENOTDIR"
                                    : e.os_error == ELOOP   ? "ELOOP"
                                    : e.os_error == ENAMETOOLONG ? "ENAMETOOLONG"
                                                             : std::to_string(e.os_error);
            EXPECT_EQ(got, c.name);
            continue;
        }
        ASSERT_TRUE(entry);
        EXPECT_TRUE(same_folder(entry->folder.get(), root / c.folder));
        EXPECT_EQ(entry->name, c.name);
    }
}

// What the walk reached is held by descriptor: swapping the folder for a link to the outside
// afterwards moves nothing of what follows there.
TEST_F(RootedFolderTest, AFolderSwappedForALinkAfterTheWalkIsNotFollowed) {
    auto entry = folder.reach("sub/f", LastLink::Keep);
    ASSERT_TRUE(entry);
    fs::rename(root / "sub", root / "moved");
    fs::create_directory_symlink(outside, root / "sub");
    write(outside / "f", "outside too");
    ASSERT_EQ(::unlinkat(entry->folder.get(), entry->name.c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(root / "moved/f"));
    EXPECT_EQ(read(outside / "f"), "outside too");
    // A walk now refuses the swapped name.
    EXPECT_TRUE(folder.reach("sub/f", LastLink::Keep).error().is_outside());
}

// A walk goes on from a folder it reached earlier; a ".." there steps back along the way it came,
// and when that folder was moved meanwhile, the way is walked again by its names.
TEST_F(RootedFolderTest, AWalkGoesOnFromAFolderReachedBefore) {
    auto deep = folder.reach_folder("link_in/deep");
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->is_folder());
    EXPECT_TRUE(same_folder(deep->folder.get(), root / "sub/deep"));
    fs::create_symlink("../f", root / "sub/deep/up");
    auto up = folder.reach_in(*deep, "up", LastLink::Follow);
    ASSERT_TRUE(up);
    EXPECT_TRUE(same_folder(up->folder.get(), root / "sub"));
    EXPECT_EQ(up->name, "f");

    fs::rename(root / "sub/deep", root / "moved");
    auto again = folder.reach_in(*deep, "up", LastLink::Follow);
    ASSERT_TRUE(again);
    EXPECT_TRUE(same_folder(again->folder.get(), root / "sub"));
    EXPECT_EQ(again->name, "f");
    EXPECT_TRUE(folder.reach_in(*deep, "../x", LastLink::Follow).error().is_outside());
    EXPECT_EQ(folder.reach_folder("sub/f").error().os_error, ENOTDIR);
}

// A folder that may be searched but not listed is passed through; one that may not be searched
// is the system's refusal, never "outside". Run as an unprivileged user, for whom modes count.
TEST_F(RootedFolderTest, FoldersWithoutPermissionsAreTheSystemsError) {
    fs::create_directories(root / "search_only/in");
    fs::create_directories(root / "locked");
    std::ofstream(root / "search_only/in/f") << "x";
    fs::permissions(base, fs::perms::all);
    fs::permissions(root, fs::perms::all);
    fs::permissions(root / "search_only", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(root / "locked", fs::perms::none);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        auto opened = RootedFolder::open(root.native());
        if (!opened) ::_exit(11);
        auto through = opened->reach("search_only/in/f", LastLink::Keep);
        if (!through || through->name != "f") ::_exit(12);
        auto locked = opened->reach("locked/doors.json", LastLink::Follow);
        if (locked || locked.error().is_outside() || locked.error().os_error != EACCES) ::_exit(13);
        auto listed = list_folder(opened->reach_folder("search_only")->folder.get());
        if (listed || listed.error() != EACCES) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(root / "search_only", fs::perms::owner_all);
    fs::permissions(root / "locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RootedFolderTest, CreateFoldersStaysBelowTheRoot) {
    ASSERT_TRUE(folder.create_folders("made/a/b"));
    EXPECT_TRUE(fs::is_directory(root / "made/a/b"));
    ASSERT_TRUE(folder.create_folders("made/a/b"));  // existing: no failure
    ASSERT_TRUE(folder.create_folders("link_in/through"));
    EXPECT_TRUE(fs::is_directory(root / "sub/through"));
    ASSERT_TRUE(folder.create_folders("dangling/at_the_target"));
    EXPECT_TRUE(fs::is_directory(root / "missing/at_the_target"));
    EXPECT_TRUE(folder.create_folders("link_out/made").error().is_outside());
    EXPECT_TRUE(folder.create_folders("rel_up/made").error().is_outside());
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_FALSE(fs::exists(base / "made"));
    EXPECT_EQ(folder.create_folders("sub/f").error().os_error, EEXIST);
    EXPECT_EQ(folder.create_folders("sub/f/x").error().os_error, ENOTDIR);
}

TEST_F(RootedFolderTest, RemoveTreeRemovesLinksNeverWhatTheyLeadTo) {
    fs::create_directories(root / "tree/a/b/c");
    write(root / "tree/a/b/c/file", "x");
    fs::create_directory_symlink(outside, root / "tree/a/link_out");
    fs::create_symlink(outside / "secret", root / "tree/a/b/file_out");
    fs::create_hard_link(outside / "secret", root / "tree/hard");
    ASSERT_TRUE(remove_tree_at(folder.fd(), "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
    EXPECT_EQ(read(outside / "secret"), "outside");
    EXPECT_TRUE(fs::is_directory(outside / "dir"));
    EXPECT_EQ(remove_tree_at(folder.fd(), "file_link").error(), ENOTDIR);
    EXPECT_EQ(remove_tree_at(folder.fd(), "link_out").error(), ENOTDIR);
    EXPECT_TRUE(fs::exists(outside / "secret"));
}

// A tree far deeper than the process may hold descriptors is removed: only a few levels are open
// at a time.
TEST_F(RootedFolderTest, RemoveTreeOfAnyDepthWithFewDescriptors) {
    constexpr int kDepth = 2000;
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kDepth; ++i) {
        const char* name = i == 0 ? "tree" : "d";
        ASSERT_EQ(::mkdirat(at, name, 0755), 0);
        if (i % 100 == 0) ASSERT_GE(::close(::openat(at, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
        const int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        ASSERT_GE(at, 0);
    }
    ::close(at);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit few = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(10);
        auto removed = remove_tree_at(folder.fd(), "tree");
        ::_exit(removed ? 0 : 100 + removed.error() % 100);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(root / "tree"));
}

// Moves the level a tree removal is leaving to `to` the first time the removal is about to reopen
// the level above it, as another process could at that moment.
struct MoveOnReopen {
    static inline fs::path to;
    static inline int calls = 0;
    static void hook(int level) {
        if (calls++ > 0) return;
        const fs::path from = fs::read_symlink("/proc/self/fd/" + std::to_string(level));
        fs::rename(from, to);
    }
    explicit MoveOnReopen(fs::path target) {
        to = std::move(target);
        calls = 0;
        set_tree_removal_reopen_hook(&hook);
    }
    ~MoveOnReopen() { set_tree_removal_reopen_hook(nullptr); }
};

// A level moved out of the root after the removal closed the level above it: its ".." now leads
// outside instead of to that level, so the removal stops (EAGAIN) and removes nothing outside.
TEST_F(RootedFolderTest, RemoveTreeStopsAtALevelMovedOut) {
    fs::path deepest = root / "tree";
    for (int i = 0; i < 40; ++i) deepest /= "d";
    fs::create_directories(deepest);
    auto expected_outside = test_support::folder_snapshot(outside);
    expected_outside["d"] = "folder";  // the moved level, emptied before it was left
    {
        const MoveOnReopen move(outside / "d");
        auto removed = remove_tree_at(folder.fd(), "tree");
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), EAGAIN);
        EXPECT_EQ(MoveOnReopen::calls, 1);
    }
    EXPECT_EQ(test_support::folder_snapshot(outside), expected_outside);
}

// Only a regular file opens for reading; a pipe is refused at once instead of waited on.
TEST_F(RootedFolderTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const int sub = ::open((root / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);
    const UniqueFd sub_fd(sub);
    EXPECT_TRUE(open_regular_at(sub, "f"));
    EXPECT_EQ(open_regular_at(folder.fd(), "pipe").error(), EINVAL);
    EXPECT_EQ(open_regular_at(folder.fd(), "sub").error(), EISDIR);
    EXPECT_EQ(open_regular_at(folder.fd(), "file_link").error(), ELOOP);
    EXPECT_EQ(open_regular_at(folder.fd(), "missing").error(), ENOENT);
    auto followed = open_regular_at(folder.fd(), "file_link", OpenLink::Follow);
    ASSERT_TRUE(followed);
    char text[6];
    EXPECT_EQ(::read(followed->get(), text, sizeof text), 6);  // blocking again, and readable
    EXPECT_EQ(std::string(text, 6), "inside");
}

TEST_F(RootedFolderTest, ListFolderReadsKindsWithoutFollowingLinks) {
    auto listed = list_folder(folder.fd());
    ASSERT_TRUE(listed);
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::string> seen;
    for (const ListedEntry& e : *listed) {
        const char* kind = e.kind == ListedEntry::Kind::File     ? "file"
                           : e.kind == ListedEntry::Kind::Folder ? "folder"
                           : e.kind == ListedEntry::Kind::Link   ? "link"
                                                                 : "other";
        seen.push_back(e.name + " " + kind);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"climb link", "climb_abs link", "dangling link", "dangling_deep link",
                                              "dangling_out link", "dlink link", "file_link link", "file_out link",
                                              "link_in link", "link_out link", "loop_a link", "loop_b link",
                                              "rel_in link", "rel_up link", "sub folder", "through_dlink link"}));
    // The folder's own descriptor is left where it was, and still lists.
    EXPECT_EQ(list_folder(folder.fd())->size(), listed->size());
}

TEST(RootedFolder, AMissingRootIsNotOpen) {
    EXPECT_EQ(RootedFolder::open("/no/such/folder/anywhere").error(), ENOENT);
    const RootedFolder none;
    EXPECT_EQ(none.reach("x", LastLink::Keep).error().os_error, ENOENT);
    EXPECT_EQ(none.create_folders("x").error().os_error, ENOENT);
}

}  // namespace
}  // namespace anvil::util
