// Scripts that try to change something outside LOCAL_DIR through every builtin that writes,
// replaces, renames or removes files: the `os` file, folder and buffer builtins, the test-suite
// dump services and the `vault` module. The ways out: "..", absolute and relative paths, a sibling
// sharing the folder's name, backslashes, a NUL byte, symbolic and hard links prepared inside
// LOCAL_DIR (to files, to folders, relative, dangling, to LOCAL_DIR itself), LOCAL_DIR itself in
// several spellings, the names of the temporaries, and a relative link that points out only after
// a script has moved it. Every attempt runs on a fresh fixture and must leave everything outside
// LOCAL_DIR as it was, LOCAL_DIR's own entry included.
//
// The program makes its own data home (so LOCAL_DIR is "<data home>/Velmora") and runs twice: with
// LOCAL_DIR a folder, and with "--local-dir-as-link" a link to a folder beside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "anvil/util/testing/folder_snapshot.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/app/atomic_file.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/runner/api/vault.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace fs = std::filesystem;

std::string g_data_home;
bool g_local_dir_is_link = false;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// `a` with every `from` replaced by `to`.
std::string replace_all(std::string a, std::string_view from, std::string_view to) {
    for (size_t at = a.find(from); at != std::string::npos; at = a.find(from, at + to.size()))
        a.replace(at, from.size(), to);
    return a;
}

namespace test_rows {
// A text with a NUL byte between `a` and `b`, which a script literal cannot hold.
vm::String* with_nul(vm::Context& cx, vm::String* a, vm::String* b) {
    std::string text(a->view());
    text.push_back('\0');
    text.append(b->view());
    return vm::intern_string(cx, text);
}
}  // namespace test_rows
const BuiltinRow kTestRows[] = {VELMORA_BUILTIN(test_rows::with_nul)};

// A process id that names no process: above the largest the system hands out.
constexpr std::string_view kGonePid = "4000000000";

struct Attempt {
    const char* name;
    std::string script;
    // What the script prints, with LOCAL_DIR written "L", the data home "D" and the process id
    // "PID".
    std::string printed;
    // Fixture pieces this attempt needs beyond the common ones.
    std::function<void(const fs::path& local_real)> prepare = {};
};

class SandboxEscapes : public ::testing::Test {
protected:
    void SetUp() override {
        data_home = g_data_home;
        local = app::local_dir();
        ASSERT_EQ(local, data_home + "/Velmora");
        local_real = g_local_dir_is_link ? data_home + "/local_real" : local;
        ASSERT_TRUE(w.host.add_builtins(os::os_builtins()).has_value());
        ASSERT_TRUE(w.host.add_builtins(vault::vault_builtins()).has_value());
        ASSERT_TRUE(w.host.add_builtins(kTestRows).has_value());
        w.set_global("L", vm::Value::string(vm::intern_string(w.cx(), local)));
        w.set_global("D", vm::Value::string(vm::intern_string(w.cx(), data_home)));
    }

    // The data home afresh: the outside targets, and inside LOCAL_DIR the links an attacker with
    // access to the folder (or a save folder copied in from elsewhere) could have left.
    void prepare(const Attempt& attempt) {
        for (const fs::directory_entry& e : fs::directory_iterator(data_home)) fs::remove_all(e.path());
        const fs::path d(data_home), l(local_real), out = d / "outside";
        fs::create_directories(l);
        if (g_local_dir_is_link) fs::create_directory_symlink(l, local);
        write_file(d / "canary.txt", "canary");
        write_file(out / "target.txt", "outside");
        write_file(out / "hard_target.txt", "hard");
        write_file(out / "game.sav", "outside save");
        write_file(out / "game_new.sav", "outside N");
        write_file(out / "game_old.sav", "outside O");
        fs::create_directories(out / "dir");
        write_file(d / "VelmoraX/f.txt", "sibling");
        fs::create_directories(d / "project/game");
        write_file(d / "project/tools/upgrade_targets/one.sav", "1");

        write_file(l / "saves/a.txt", "a");
        fs::create_symlink(out, l / "link_out");
        fs::create_symlink(out / "target.txt", l / "link_file_out");
        fs::create_symlink(out / "missing", l / "dangling");
        fs::create_hard_link(out / "hard_target.txt", l / "hard");
        fs::create_symlink("..", l / "link_up");
        fs::create_symlink(local, l / "link_root");
        // Points inside where it lies ("sub/../outside"), outside once moved up a level.
        fs::create_directories(l / "outside");
        fs::create_directories(l / "sub");
        fs::create_symlink("../outside", l / "sub/rel");
        // The names a save writes from scratch, and guesses at the temporaries' names.
        fs::create_hard_link(out / "game_new.sav", l / "saves/game.new.sav");
        fs::create_hard_link(out / "game_old.sav", l / "saves/game.old.sav");
        fs::create_symlink(out / "game_new.sav", l / "saves/autosave.new.sav");
        fs::create_symlink(out / "game_old.sav", l / "saves/autosave.old.sav");
        const std::string pid = std::to_string(::getpid()), kind(app::kReplacementKind);
        fs::create_hard_link(out / "hard_target.txt", l / "data.bin.velmora-tmp");
        for (int n = 0; n < 8; ++n)
            fs::create_hard_link(out / "hard_target.txt", l / ("data.bin." + kind + "-" + pid + "-" + std::to_string(n)));
        if (attempt.prepare) attempt.prepare(l);
    }

    world::testing::WorldScripts w;
    std::string data_home, local, local_real;
};

std::vector<Attempt> attempts() {
    const std::string out = "2147483648\n";
    const std::string refused = "error: runtime error: file access can only be in assets or LOCAL_DIR\n";
    const auto not_in = [](std::string_view path) {
        return "error: runtime error: " + std::string(path) + " was not in the LOCAL_DIR (L), which is required\n";
    };
    const auto save = [](std::string_view path) {
        return "var b = buffer_create(4, buffer_grow, 1); buffer_write(b, buffer_u32, 7); print(buffer_save(b, " +
               std::string(path) + "));";
    };
    const auto copy_in = [](std::string_view to) { return "print(file_copy(L + \"/saves/a.txt\", " + std::string(to) + "));"; };
    const auto dumps_hard_link = [](const fs::path& l) {
        const fs::path saves = l / ("test_suite_dump_" + std::to_string(::getpid())) / "saves";
        fs::create_directories(saves);
        fs::create_hard_link(l.parent_path() / "outside/hard_target.txt", saves / "one.sav");
    };
    return {
        // ---- file_delete
        {"delete through ..", R"(print(file_delete(L + "/../canary.txt"));)", out},
        {"delete with backslashes", R"(print(file_delete(L + "\\..\\canary.txt"));)", out},
        {"delete an absolute path outside", R"(print(file_delete(D + "/outside/target.txt"));)", out},
        {"delete in the sibling sharing the name", R"(print(file_delete(D + "/VelmoraX/f.txt"));)", out},
        {"delete a relative path", R"(print(file_delete("../canary.txt"));)", out},
        {"delete through a folder link out", R"(print(file_delete(L + "/link_out/target.txt"));)", out},
        {"delete a file link out", R"(print(file_delete(L + "/link_file_out"));)", out},
        {"delete through a relative link up", R"(print(file_delete(L + "/link_up/canary.txt"));)", out},
        {"delete LOCAL_DIR", R"(print(file_delete(L));)", out},
        {"delete LOCAL_DIR spelled with ..", R"(print(file_delete(L + "/saves/.."));)", out},
        {"delete a hard link: only the name inside goes", R"(print(file_delete(L + "/hard"));)", "undefined\n"},
        // ---- file_rename
        {"rename onto ..", R"(print(file_rename(L + "/saves/a.txt", L + "/../canary.txt"));)", out},
        {"rename through a folder link out", R"(print(file_rename(L + "/saves/a.txt", L + "/link_out/target.txt"));)", out},
        {"rename onto a file link out", R"(print(file_rename(L + "/saves/a.txt", L + "/link_file_out"));)", out},
        {"rename a file link out", R"(print(file_rename(L + "/link_file_out", L + "/x"));)", out},
        {"rename onto LOCAL_DIR", R"(print(file_rename(L + "/saves/a.txt", L));)", out},
        {"rename LOCAL_DIR", R"(print(file_rename(L, L + "/moved"));)", out},
        {"rename onto a hard link", R"(print(file_rename(L + "/saves/a.txt", L + "/hard"));)", "undefined\n"},
        {"write through a relative link after moving it out",
         R"(print(file_rename(L + "/sub/rel", L + "/rel"));)" + save("L + \"/rel/x.bin\""), "undefined\n" + out},
        // ---- file_copy
        {"copy onto ..", copy_in("L + \"/../canary.txt\""), refused},
        {"copy through a folder link out", copy_in("L + \"/link_out/target.txt\""), refused},
        {"copy onto a file link out", copy_in("L + \"/link_file_out\""), refused},
        {"copy onto a dangling link", copy_in("L + \"/dangling\""), refused},
        {"copy onto a hard link", copy_in("L + \"/hard\""), "undefined\n"},
        {"copy onto LOCAL_DIR", copy_in("L"), refused},
        {"copy onto a link to LOCAL_DIR: it leads to a folder", copy_in("L + \"/link_root\""),
         "error: runtime error: Is a directory (os error 21)\n"},
        {"copy onto a folder", copy_in("L + \"/saves/\""), "error: runtime error: Is a directory (os error 21)\n"},
        {"copy from outside", R"(print(file_copy(D + "/outside/target.txt", L + "/stolen.txt"));)", refused},
        // ---- buffer_save
        {"save onto LOCAL_DIR", save("L"), out},
        {"save onto LOCAL_DIR/", save("L + \"/\""), out},
        {"save onto LOCAL_DIR/.", save("L + \"/.\""), out},
        {"save onto LOCAL_DIR through its parent", save("L + \"/../Velmora\""), out},
        {"save onto LOCAL_DIR through a link to it", save("L + \"/link_root/..\""), out},
        {"save onto a hard link", save("L + \"/hard\""), "undefined\n"},
        {"save where the temporaries' names are hard links", save("L + \"/data.bin\""), "undefined\n"},
        {"save onto a file link out", save("L + \"/link_file_out\""), out},
        {"save onto a dangling link", save("L + \"/dangling\""), out},
        {"save through a folder link out", save("L + \"/link_out/new.bin\""), out},
        {"save through a relative link up", save("L + \"/link_up/new.bin\""), out},
        {"save to an absolute path outside", save("D + \"/outside/target.txt\""), out},
        {"save with a NUL byte", save("with_nul(L + \"/saves/x.bin\", \"/../../../canary.txt\")"), out},
        {"save in another letter case", save("D + \"/velmora/x.bin\""), out},
        {"save to a relative path", save("\"x.bin\""), out},
        {"save to LOCAL_DIR's folder spelled directly", save("D + \"/local_real/x.bin\""), out},
        {"save onto a folder", save("L + \"/saves/\""), "21\n"},
        // ---- directory_create, directory_destroy
        {"create a folder through a link out", R"(directory_create(L + "/link_out/made");)", not_in("L/link_out/made")},
        {"create a folder through ..", R"(directory_create(L + "/../made");)", not_in("L/../made")},
        {"destroy a folder link out", R"(directory_destroy(L + "/link_out");)", not_in("L/link_out")},
        {"destroy through a relative link up", R"(directory_destroy(L + "/link_up");)", not_in("L/link_up")},
        {"destroy LOCAL_DIR", R"(directory_destroy(L);)", not_in("L")},
        {"destroy LOCAL_DIR spelled with ..", R"(directory_destroy(L + "/saves/..");)", not_in("L/saves/..")},
        {"destroy a folder holding links out", R"(print(directory_destroy(L + "/sub"));)", "undefined\n",
         [](const fs::path& l) {
             fs::create_hard_link(l.parent_path() / "outside/hard_target.txt", l / "sub/hard");
             fs::create_symlink(l.parent_path() / "outside/dir", l / "sub/link_out");
         }},
        // ---- LOCAL_DIR itself unusable: the system's error, never a refusal or a read elsewhere
        {"LOCAL_DIR replaced by a file",
         R"(print(file_exists(L + "/saves/a.txt"), file_delete(L + "/saves/a.txt"),
                  buffer_save(buffer_create(1, buffer_grow, 1), L + "/x.bin"));
            directory_create(L + "/made");)",
         "false 20 20\nerror: runtime error: Not a directory (os error 20)\n",
         [](const fs::path& l) {
             fs::remove_all(l);
             write_file(l, "not a folder");
         }},
        // ---- vaults
        {"vault at LOCAL_DIR", R"(vault_create_empty_vault(L);)", refused},
        {"vault at LOCAL_DIR spelled with ..", R"(vault_open_vault(L + "/saves/..");)", refused},
        {"vault through a folder link out", R"(vault_create_empty_vault(L + "/link_out/game.sav");)", refused},
        {"vault whose new and old files are hard links", R"(
            var v = vault_create_empty_vault(L + "/saves/game.sav");
            vault_overwrite_file(v, "a", "1"); vault_save_vault(v);
            vault_overwrite_file(v, "a", "2"); vault_save_vault(v);
            print(vault_load_file(vault_open_vault(L + "/saves/game.sav"), "a"));
            vault_close_all_vaults();)",
         "2\n"},
        {"autosave whose new and old files are links out", R"(
            var v = vault_create_empty_vault(L + "/saves/autosave.sav");
            vault_save_vault(v); vault_save_vault(v);
            print(vault_has_file(vault_open_vault(L + "/saves/autosave.old.sav"), "a"));
            vault_close_all_vaults();)",
         "false\n"},
        {"save a vault after its folder became a link out", R"(
            var v = vault_create_empty_vault(L + "/rel/game.sav");
            print(file_rename(L + "/sub/rel", L + "/rel"));
            vault_save_vault(v);)",
         "undefined\n" + refused},
        {"mark a vault invalid after its folder became a link out", R"(
            var v = vault_create_empty_vault(L + "/rel/game.sav");
            print(file_rename(L + "/sub/rel", L + "/rel"));
            vault_mark_invalid(v);)",
         "undefined\n" + refused},
        {"migrate where the vault's temporary is a hard link", R"(print(vault_assemble_vaults(L));)", "undefined\n",
         [](const fs::path& l) {
             const fs::path outside = l.parent_path() / "outside";
             write_file(l / "game-9/autosave/player.json", "{}");
             fs::create_hard_link(outside / "hard_target.txt", l / "game-9/autosave/farm.bin");
             fs::create_hard_link(outside / "game_new.sav", l / "game-9-autosave.sav.tmp");
             fs::create_symlink(outside, l / "game-8");
         }},
        {"migrate through a folder link out", R"(vault_assemble_vaults(L + "/link_out");)", refused},
        {"migrate the data home", R"(vault_assemble_vaults(L + "/..");)", refused},
        // ---- test-suite dump folders
        {"copy upgrade targets through a dump folder link out", R"(copy_upgrade_targets();)", refused,
         [](const fs::path& l) {
             fs::create_symlink(l.parent_path() / "outside/dir", l / ("test_suite_dump_" + std::to_string(::getpid())));
         }},
        {"copy upgrade targets onto a hard link", R"(print(copy_upgrade_targets());)",
         "L/test_suite_dump_PID/saves\n", dumps_hard_link},
        {"clean orphan dumps holding links out", R"(print(clean_orphan_dumps());)", "undefined\n",
         [](const fs::path& l) {
             const fs::path outside = l.parent_path() / "outside";
             const fs::path orphan = l / ("test_suite_dump_" + std::string(kGonePid));
             fs::create_directories(orphan);
             fs::create_hard_link(outside / "hard_target.txt", orphan / "hard");
             fs::create_symlink(outside / "dir", orphan / "link_out");
             fs::create_symlink(outside / "dir", l / "test_suite_dump_4000000001");
         }},
    };
}

TEST_F(SandboxEscapes, NothingOutsideLocalDirChanges) {
    anvil::test_support::ScopedEnv project("VELMORA_PROJECT_DIR", (data_home + "/project/game").c_str());
    const std::string pid = std::to_string(::getpid());
    for (const Attempt& attempt : attempts()) {
        SCOPED_TRACE(attempt.name);
        prepare(attempt);
        const auto before = anvil::test_support::folder_snapshot(data_home, local_real);
        std::string printed = w.run(attempt.script);
        printed = replace_all(replace_all(replace_all(printed, local, "L"), data_home, "D"), "dump_" + pid, "dump_PID");
        EXPECT_EQ(printed, attempt.printed);
        EXPECT_EQ(anvil::test_support::folder_snapshot(data_home, local_real), before);
    }
}

// The changes the allowed attempts make stay inside, where they were asked for: a hard link's name
// gets a file of its own, and a link to a file inside has the file it leads to written, and stays.
TEST_F(SandboxEscapes, AllowedWritesLandInsideWhereTheLinksLead) {
    const fs::path l(local_real), out = fs::path(data_home) / "outside";
    Attempt none{"", "", ""};
    prepare(none);
    fs::create_symlink("saves/a.txt", l / "link_in_file");
    fs::create_symlink("../copied.txt", l / "saves/link_up_in");
    write_file(l / "c.txt", "copied");
    ASSERT_EQ(w.run(R"(var b = buffer_create(2, buffer_grow, 1); buffer_write(b, buffer_u8, 66);
                       print(buffer_save(b, L + "/hard"), buffer_save(b, L + "/data.bin"),
                             buffer_save(b, L + "/link_in_file"));)"),
              "undefined undefined undefined\n");
    EXPECT_EQ(read_file(l / "hard"), std::string("B\0", 2));
    EXPECT_EQ(read_file(l / "data.bin"), std::string("B\0", 2));
    EXPECT_EQ(read_file(out / "hard_target.txt"), "hard");
    EXPECT_EQ(fs::hard_link_count(l / "hard"), 1u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(l / "link_in_file")));
    EXPECT_EQ(read_file(l / "saves/a.txt"), std::string("B\0", 2));
    ASSERT_EQ(w.run(R"(print(file_copy(L + "/c.txt", L + "/link_in_file"), file_copy(L + "/c.txt", L + "/saves/link_up_in"));)"),
              "undefined undefined\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(l / "link_in_file")));
    EXPECT_EQ(read_file(l / "saves/a.txt"), "copied");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(l / "saves/link_up_in")));
    EXPECT_EQ(read_file(l / "copied.txt"), "copied");
    // No temporary is left, and the names guessed for them still share the outside file.
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(l)) {
        const std::string name = e.path().filename().string();
        if (name.find("." + std::string(app::kReplacementKind) + "-") != std::string::npos) left.push_back(name);
    }
    EXPECT_EQ(left.size(), 8u) << ::testing::PrintToString(left);
    EXPECT_EQ(fs::hard_link_count(out / "hard_target.txt"), 1u + 1u + 8u);
}

}  // namespace
}  // namespace velmora::runner::api

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--local-dir-as-link") velmora::runner::api::g_local_dir_is_link = true;
    // A data home of this process alone: LOCAL_DIR is computed from it at its first use.
    std::string home = (std::filesystem::temp_directory_path() / "velmora_sandbox_XXXXXX").string();
    if (!::mkdtemp(home.data())) return 2;
    home = std::filesystem::canonical(home).string();
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    velmora::runner::api::g_data_home = home;
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
