#include "velmora/host/sandbox.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/crash_report.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/testing/app_testing.hpp"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

TEST(Sandbox, NormalFormOfAbsolutePaths) {
    struct Case {
        std::string_view path, normal;
    };
    const Case cases[] = {
        {"/", "/"},           {"/a/b/", "/a/b"},     {"\\a\\b", "/a/b"},     {"/a/./b//c", "/a/b/c"},
        {"/a/../b", "/b"},    {"/..", "/"},          {"/a/b/../../..", "/"}, {"//a", "/a"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_absolute_path(c.path).value_or("<none>"), c.normal) << c.path;
    EXPECT_FALSE(normalize_absolute_path("").has_value());
    EXPECT_FALSE(normalize_absolute_path("a/b").has_value());
    EXPECT_FALSE(normalize_absolute_path(std::string_view("/a\0b", 4)).has_value());
}

class SandboxFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path() + "/Velmora";
        fs::create_directories(root + "/saves");
        fs::create_directories(tmp.path() + "/VelmoraX");
        fs::create_directories(tmp.path() + "/elsewhere");
        std::ofstream(root + "/saves/slot.sav") << "x";
        fs::create_symlink(tmp.path() + "/elsewhere", root + "/link_out");
        fs::create_symlink(root + "/saves", root + "/link_in");
        fs::create_symlink(tmp.path() + "/missing", root + "/dangling");
    }
    app::testing::TempDir tmp;
    std::string root;
};

// Where a path leads below `root`, its last link kept: "inside", "outside" or the system's error.
std::string where(const std::string& root, const std::string& path,
                  SandboxScope scope = SandboxScope::RootAndBelow) {
    auto inside = sandbox_open(SandboxRoot::of(root), path, scope);
    if (inside) {
        auto entry = inside->reach(anvil::util::LastLink::Keep);
        if (entry) return "inside";
        if (!entry.error().is_outside()) return std::strerror(entry.error().os_error);
        return "outside";
    }
    if (!inside.error().is_outside()) return std::strerror(inside.error().os_error);
    return "outside";
}

TEST_F(SandboxFolder, InsideOutsideAndTheSystemsErrors) {
    fs::create_symlink("loop", root + "/loop");
    fs::create_symlink("missing_inside", root + "/dangling_inside");
    fs::create_symlink(tmp.path() + "/elsewhere/back", root + "/loop_out");
    fs::create_symlink(root + "/loop_out", tmp.path() + "/elsewhere/back");
    struct Case {
        std::string path;
        std::string where;
    };
    const std::string& r = root;
    const std::string in = "inside", out = "outside";
    const Case cases[] = {
        {r, in},
        {r + "/", in},
        {r + "/saves/slot.sav", in},
        {r + "/new/deeper/file.txt", std::strerror(ENOENT)},  // a folder on the way is missing
        {r + "/new", in},                                    // a last component that does not exist yet
        {r + "\\saves\\slot.sav", in},
        {r + "/saves/../saves/./slot.sav", in},
        {r + "/link_in/slot.sav", in},  // a link that stays inside
        {r + "/dangling_inside", in},   // dangles inside: it can still be removed
        {r + "/..", out},
        {r + "/../..", out},
        {r + "/saves/../../VelmoraX/f", out},
        {tmp.path() + "/VelmoraX", out},  // a sibling sharing the prefix
        {tmp.path() + "/VelmoraX/f", out},
        {r + "/link_out", out},
        {r + "/link_out/f", out},
        {r + "/dangling", out},  // dangles outside
        {r + "/dangling/f", out},
        {r + "/loop", in},  // loops inside: it can still be removed
        {r + "/loop_out", out},  // loops through the outside
        {r + "/loop/f", std::strerror(ELOOP)},
        {r + "/" + std::string(256, 'n'), std::strerror(ENAMETOOLONG)},
        {r + std::string("/a\0b", 4), out},
        {tmp.path() + "/velmora/saves", out},  // another letter case
        {"saves/slot.sav", out},               // relative
        {"Velmora/saves", out},
        {"", out},
        {"/", out},
    };
    for (const Case& c : cases) EXPECT_EQ(where(root, c.path), c.where) << c.path;
}

// A root that is missing, or is a file, is the system's error for every path below it: never
// outside, so the builtins say what is wrong instead of refusing the path.
TEST_F(SandboxFolder, ARootThatIsNoFolderIsTheSystemsError) {
    const std::string later = tmp.path() + "/later/Velmora";
    EXPECT_EQ(where(later, later + "/x"), std::strerror(ENOENT));
    EXPECT_EQ(where(later, tmp.path() + "/later/VelmoraX"), "outside");
    std::ofstream(tmp.path() + "/file_root") << "x";
    EXPECT_EQ(where(tmp.path() + "/file_root", tmp.path() + "/file_root/x"), std::strerror(ENOTDIR));
}

TEST_F(SandboxFolder, AnAcceptedPathKeepsItsNormalForm) {
    auto inside = sandbox_open(SandboxRoot::of(root), root + "\\saves\\..\\saves\\slot.sav");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->normal, root + "/saves/slot.sav");
    EXPECT_EQ(inside->relative, "saves/slot.sav");
}

// The root in any spelling is inside but names no entry of it: its name lies in the folder above.
TEST_F(SandboxFolder, AnEntryIsInsideAndNotTheRootItself) {
    const std::string& r = root;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {r + "/saves/slot.sav", r + "/saves/slot.sav"},
        {r + "/saves", r + "/saves"},
        {r + "/link_in", r + "/link_in"},
        {r + "\\new.bin", r + "/new.bin"},
        {r, ""},
        {r + "/", ""},
        {r + "/.", ""},
        {r + "\\", ""},
        {r + "/saves/..", ""},
        {r + "/link_in/..", ""},
        {r + "/../Velmora", ""},
        {r + "/..", ""},
    };
    for (const auto& [path, entry] : cases) {
        auto inside = sandbox_open(SandboxRoot::of(root), path, SandboxScope::Within);
        EXPECT_EQ(inside ? inside->normal : std::string(), entry) << path;
        if (!inside) {
            EXPECT_TRUE(inside.error().is_outside()) << path;
        }
    }
}

// Scripts build paths from the root's text, which the system resolves once: paths spelled from the
// text reach the folder it resolves to, and links below may name that folder either way.
TEST_F(SandboxFolder, ARootNamedThroughLinksIsResolvedOnce) {
    const std::string alias = tmp.path() + "/alias";
    fs::create_symlink(root, alias);
    fs::create_symlink(root + "/saves/slot.sav", root + "/abs_resolved");
    fs::create_symlink(alias + "/saves/slot.sav", root + "/abs_named");
    EXPECT_EQ(where(alias, alias + "/saves/slot.sav"), "inside");
    EXPECT_EQ(where(alias, alias + "/abs_resolved"), "inside");
    EXPECT_EQ(where(alias, alias + "/abs_named"), "inside");
    EXPECT_EQ(where(alias, root + "/saves/slot.sav"), "outside");  // not the text scripts know
    EXPECT_EQ(where(alias, alias + "/link_out/f"), "outside");

    // A link and a ".." in the root's text: its lexical form names no folder at all.
    fs::create_directories(tmp.path() + "/deep/real/xdg/Velmora/saves");
    fs::create_directories(tmp.path() + "/deep/xdg");  // what the lexical form would wrongly name
    fs::create_symlink(tmp.path() + "/deep/real/inner", tmp.path() + "/deep/hop");
    fs::create_directories(tmp.path() + "/deep/real/inner");
    const std::string text = tmp.path() + "/deep/hop/../xdg/Velmora";
    const SandboxRoot through = SandboxRoot::of(text);
    EXPECT_EQ(through.named, tmp.path() + "/deep/xdg/Velmora");
    EXPECT_EQ(through.resolved, fs::canonical(tmp.path() + "/deep/real/xdg/Velmora").native());
    auto inside = sandbox_open(through, text + "/saves/slot.sav");
    ASSERT_TRUE(inside);
    auto entry = inside->reach(anvil::util::LastLink::Keep);
    ASSERT_TRUE(entry);
    ASSERT_EQ(::mkdirat(entry->folder.get(), "made_here", 0755), 0);
    EXPECT_TRUE(fs::is_directory(tmp.path() + "/deep/real/xdg/Velmora/saves/made_here"));
}

}  // namespace
}  // namespace velmora::host

namespace velmora::host {
namespace {

// The crash reports attach a save file only when this sandbox's own walk reaches it, and read what
// that walk opened.
TEST(SandboxLocalDir, CrashReportsAttachOnlyWhatTheWalkOpened) {
    const std::string& local = app::local_dir();
    fs::create_directories(local + "/saves");
    std::ofstream(local + "/saves/slot.sav") << "save";
    const std::string sibling = local + "X";
    fs::create_directories(sibling + "/sub");
    std::ofstream(sibling + "/slot.sav") << "other";
    // A link out to a folder's subfolder, a decoy inside, and a save path whose ".." the system
    // reads after following the link: the outside file, never the decoy.
    std::ofstream(sibling + "/secret") << "OUTSIDE-BYTES";
    std::ofstream(local + "/secret") << "decoy";
    fs::remove(local + "/a");
    fs::remove(local + "/last_save.sav");
    fs::create_directory_symlink(sibling + "/sub", local + "/a");
    fs::create_symlink("a/../secret", local + "/last_save.sav");

    install_local_dir_file_opener();
    EXPECT_TRUE(app::attach_save_file(local + "/saves/slot.sav").has_value());
    EXPECT_FALSE(app::attach_save_file(sibling + "/slot.sav").has_value());
    EXPECT_FALSE(app::attach_save_file(local + "/saves/../../VelmoraX/slot.sav").has_value());
    EXPECT_FALSE(app::attach_save_file(local + "/last_save.sav").has_value());
    EXPECT_EQ(open_local_dir_file(local + "/last_save.sav").error().kind, anvil::util::WalkError::Kind::Outside);
    EXPECT_EQ(open_local_dir_file(local + "/saves").error().os_error, EISDIR);
    EXPECT_EQ(open_local_dir_file("saves/slot.sav").error().kind, anvil::util::WalkError::Kind::Outside);

    app::testing::ScopedCrashClient crash;
    app::build_crash_report(app::CrashLevel::Fatal, std::nullopt, std::nullopt,
                            anvil::stdlib::JsonValue::object(
                                {{"last_save_path", anvil::stdlib::JsonValue::string(local + "/last_save.sav")}}));
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].attachments.empty());
    EXPECT_EQ(anvil::stdlib::to_json_text(sent[0].payload).find("OUTSIDE-BYTES"), std::string::npos);
    fs::remove(local + "/last_save.sav");
    fs::remove(local + "/a");
    fs::remove(local + "/secret");
    fs::remove_all(sibling);
}

}  // namespace
}  // namespace velmora::host
