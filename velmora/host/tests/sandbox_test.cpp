#include "velmora/host/sandbox.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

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

class SandboxRoot : public ::testing::Test {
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

TEST_F(SandboxRoot, InsideAndOutside) {
    struct Case {
        std::string path;
        bool inside;
    };
    const std::string& r = root;
    const Case cases[] = {
        {r, true},
        {r + "/", true},
        {r + "/saves/slot.sav", true},
        {r + "/new/deeper/file.txt", true},  // not existing yet
        {r + "\\saves\\slot.sav", true},
        {r + "/saves/../saves/./slot.sav", true},
        {r + "/link_in/slot.sav", true},  // a link that stays inside
        {r + "/..", false},
        {r + "/../..", false},
        {r + "/saves/../../VelmoraX/f", false},
        {tmp.path() + "/VelmoraX", false},  // a sibling sharing the prefix
        {tmp.path() + "/VelmoraX/f", false},
        {r + "/link_out", false},
        {r + "/link_out/f", false},
        {r + "/dangling", false},
        {r + "/dangling/f", false},
        {r + std::string("/a\0b", 4), false},
        {tmp.path() + "/velmora/saves", false},  // another letter case
        {"saves/slot.sav", false},                 // relative
        {"Velmora/saves", false},
        {"", false},
        {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_inside_root(root, c.path), c.inside) << c.path;
}

TEST_F(SandboxRoot, AnAcceptedPathIsItsNormalForm) {
    EXPECT_EQ(sandbox_path(root, root + "\\saves\\..\\saves\\slot.sav").value_or(""), root + "/saves/slot.sav");
    // A root that does not exist yet still takes paths below it.
    const std::string later = tmp.path() + "/later/Velmora";
    EXPECT_EQ(sandbox_path(later, later + "/x").value_or(""), later + "/x");
    EXPECT_FALSE(sandbox_path(later, tmp.path() + "/later/VelmoraX").has_value());
}

// The root in any spelling is inside but names no entry of it: its name lies in the folder above.
TEST_F(SandboxRoot, AnEntryIsInsideAndNotTheRootItself) {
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
        {r + "/link_out", ""},
        {r + "/..", ""},
    };
    for (const auto& [path, entry] : cases) EXPECT_EQ(sandbox_entry_path(root, path).value_or(""), entry) << path;
}

TEST_F(SandboxRoot, ARootReachedThroughALinkCompares) {
    const std::string alias = tmp.path() + "/alias";
    fs::create_symlink(root, alias);
    EXPECT_TRUE(is_inside_root(alias, alias + "/saves/slot.sav"));
    EXPECT_FALSE(is_inside_root(alias, alias + "/link_out/f"));
}

}  // namespace
}  // namespace velmora::host

namespace velmora::host {
namespace {

// The crash reports attach a save file only when this sandbox accepts its path.
TEST(SandboxLocalDir, CrashReportsUseTheCheck) {
    const std::string& local = app::local_dir();
    fs::create_directories(local + "/saves");
    std::ofstream(local + "/saves/slot.sav") << "save";
    const std::string sibling = local + "X";
    fs::create_directories(sibling);
    std::ofstream(sibling + "/slot.sav") << "other";

    install_local_dir_path_check();
    EXPECT_TRUE(app::attach_save_file(local + "/saves/slot.sav").has_value());
    EXPECT_FALSE(app::attach_save_file(sibling + "/slot.sav").has_value());
    EXPECT_FALSE(app::attach_save_file(local + "/saves/../../VelmoraX/slot.sav").has_value());
    EXPECT_TRUE(is_inside_local_dir(local + "/saves/slot.sav"));
    EXPECT_FALSE(is_inside_local_dir("saves/slot.sav"));
    fs::remove_all(sibling);
}

}  // namespace
}  // namespace velmora::host
