// The `vault` builtins over real files in a LOCAL_DIR of this test program's own.
#include "velmora/runner/api/vault.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "anvil/util/testing/folder_snapshot.hpp"
#include "anvil/vm/string.hpp"
#include "vault/file.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/whole_file_system.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::vault {
namespace {

namespace fs = std::filesystem;
using world::testing::WorldScripts;

// The transcript every refused path produces, shared by two tests.
constexpr std::string_view kOutside = "error: runtime error: file access can only be in assets or LOCAL_DIR\n";

// True only if the file opens and decodes as a Vault. Folder snapshots use it to show such files
// as "save".
bool is_vault(const std::string& path) {
    auto file = ::vault::File::open_read(path);
    return file && ::vault::Vault::decode(std::move(*file)).has_value();
}

// Fixture that runs scripts with the vault builtins, inside a fresh folder under LOCAL_DIR named
// after the running test.
class VaultScripts : public ::testing::Test {
protected:
    // Tests of this program run in parallel with one LOCAL_DIR: each works in its own folder.
    void SetUp() override {
        local = app::local_dir();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Naming the folder after the test keeps tests from sharing files in the one LOCAL_DIR.
        dir = local + "/" + name;
        // Clears files left by an earlier run, so existence checks start from an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The builtins must be added before any script calls them. The `dir` global set next gives
        // scripts the folder path.
        ASSERT_TRUE(w.host.add_builtins(vault_builtins()).has_value());
        set("dir", dir);
    }
    void set(std::string_view global, const std::string& text) {
        // Interns the text in the world's context so that scripts receive it as a script string.
        w.set_global(global, vm::Value::string(vm::intern_string(w.cx(), text)));
    }
    std::string run(std::string_view source) { return w.run(source); }

    WorldScripts w;
    std::string local, dir;
};

TEST_F(VaultScripts, ACreatedVaultSavesAndOpensAgainUnderANewId) {
    // The second overwrite of "b" replaces it, and loading the missing "c" gives undefined. After
    // the close, reopening the same file gets a different id: 8589934592 rather than 4294967296. A
    // vault created empty and saved from script fails vault_validate.
    EXPECT_EQ(run(R"(
        var v = vault_create_empty_vault(dir + "/sub/game.sav");
        print(v);
        vault_overwrite_file(v, "a", "alpha");
        vault_overwrite_file(v, "b", "beta");
        vault_overwrite_file(v, "b", "bravo");
        print(vault_has_file(v, "a"), vault_has_file(v, "c"), vault_load_file(v, "b"), vault_load_file(v, "c"));
        var farm = buffer_create(3, buffer_fixed, 1);
        buffer_write(farm, buffer_u8, 7); buffer_write(farm, buffer_u8, 8); buffer_write(farm, buffer_u8, 9);
        vault_overwrite_farm_buffer(v, farm);
        vault_save_vault(v);
        vault_close_vault(v);
        var again = vault_open_vault(dir + "/sub/game.sav");
        print(again, vault_load_file(again, "a"), vault_load_file(again, "b"));
        var back = vault_load_farm_buffer(again);
        print(buffer_get_size(back), buffer_read(back, buffer_u8), buffer_read(back, buffer_u8), buffer_read(back, buffer_u8));
        print(vault_validate(again));
    )"),
              "4294967296\n"
              "true false bravo undefined\n"
              "8589934592 alpha bravo\n"
              "3 7 8 9\n"
              "false\n");
    // Saving created the missing "sub" folder, and only the one file remains. No .new or .old
    // sibling is left after the save.
    EXPECT_TRUE(fs::is_regular_file(dir + "/sub/game.sav"));
    EXPECT_FALSE(fs::exists(dir + "/sub/game.new.sav"));
    EXPECT_FALSE(fs::exists(dir + "/sub/game.old.sav"));
}

TEST_F(VaultScripts, ValidateChecksTheFlagAndTheChecksumsAndClearsTheFlag) {
    ::vault::OpenVault stored{{}, dir + "/good.sav"};
    // The stored vault is built with its valid flag already set, and saved directly, bypassing the
    // builtins.
    stored.vault.valid_tag = true;
    stored.vault.text_files["player"] = "abc";
    ASSERT_TRUE(::vault::save_open_vault(stored, ::vault::testing::whole_file_system()).has_value());
    // The first validate passes. After a changed file it fails. Restoring "abc" still fails,
    // because the first validate cleared the flag.
    EXPECT_EQ(run(R"(
        var v = vault_open_vault(dir + "/good.sav");
        print(vault_validate(v));
        vault_overwrite_file(v, "player", "abcd");
        print(vault_validate(v));
        vault_overwrite_file(v, "player", "abc");
        print(vault_validate(v));
    )"),
              "true\nfalse\nfalse\n");
}

TEST_F(VaultScripts, UnknownIdsAndOpenFailures) {
    // A file with text that is not a vault, used to make decoding fail.
    std::ofstream(dir + "/junk.sav") << "not a vault";
    // Closes the vault but keeps its id in a global, so the later calls use a dead id.
    EXPECT_EQ(run("var v = vault_create_empty_vault(dir + \"/x.sav\"); vault_close_vault(v); global.v = v;"), "");
    // Saving reports "unknown vault given", while the other calls report "unknown vault id".
    EXPECT_EQ(run("vault_save_vault(global.v);"), "error: runtime error: unknown vault given\n");
    EXPECT_EQ(run("vault_validate(global.v);"), "error: runtime error: unknown vault id\n");
    EXPECT_EQ(run("vault_close_vault(global.v);"), "error: runtime error: unknown vault id\n");
    EXPECT_EQ(run("vault_load_file(global.v, \"a\");"), "error: runtime error: unknown vault id\n");
    EXPECT_EQ(run("vault_open_vault(dir + \"/missing.sav\");"), "error: runtime error: failed to open the file\n");
    EXPECT_EQ(run("vault_open_vault(dir + \"/junk.sav\");"), "error: runtime error: failed to read source buffer\n");
    // Failed opens hand out no id: the next vault reuses the closed slot.
    EXPECT_EQ(run("print(vault_create_empty_vault(dir + \"/y.sav\"));"), "8589934592\n");
    // close_all_vaults retires the id just handed out as well.
    EXPECT_EQ(run("vault_close_all_vaults(); vault_has_file(8589934592, \"a\");"),
              "error: runtime error: unknown vault id\n");
}

TEST_F(VaultScripts, ArgumentConversions) {
    // Writes "1" under "a" so that the float-id lookups at the end have something to load.
    ASSERT_EQ(run("global.v = vault_create_empty_vault(dir + \"/c.sav\"); vault_overwrite_file(global.v, \"a\", \"1\");"), "");
    struct Case {
        const char* source;
        const char* transcript;
    } cases[] = {
        {"vault_close_vault(0);", "type error, expected a generational index, found an invalid generational index"},
        {"vault_close_vault(4294967295);", "type error, expected a generational index, found an invalid generational index"},
        {"vault_close_vault(-1);", "type error, expected u64, found integer out of range"},
        {"vault_close_vault(\"4294967296\");", "type error, expected u64, found string"},
        {"vault_load_file(global.v, 5);", "type error, expected string, found integer"},
        {"vault_load_file(global.v);", "type error, expected string, found undefined"},
        {"vault_open_vault(undefined);", "type error, expected string, found undefined"},
        {"vault_overwrite_farm_buffer(global.v, \"bytes\");", "type error, expected user data, found string"},
        {"vault_overwrite_farm_buffer(global.v, test_object(\"o\", undefined, {}));",
         "type error, expected DsBuffer, found a different buffer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.source), std::string("error: runtime error: ") + c.transcript + "\n") << c.source;
    // A float holding the id, or a little more, names the same vault.
    EXPECT_EQ(run("print(vault_load_file(4294967296.0, \"a\"), vault_load_file(4294967296.7, \"a\"));"), "1 1\n");
}

TEST_F(VaultScripts, PathsOutsideLocalDirAreRefusedAndTouchNothing) {
    // The parent of LOCAL_DIR is where the out-of-bounds targets go.
    const std::string parent = fs::path(local).parent_path().string();
    const std::string elsewhere = parent + "/elsewhere_vaults";
    fs::create_directories(elsewhere);
    // A link inside the test folder that leads out of LOCAL_DIR. Going through it must be refused
    // even though the path text starts inside.
    fs::create_symlink(elsewhere, dir + "/link_out");
    // The refused paths are: climbing out with "..", an absolute path elsewhere, a sibling folder
    // of LOCAL_DIR, the outward link, a relative path and the lock file's name.
    const std::string refused[] = {
        dir + "/../../escape.sav",
        elsewhere + "/abs.sav",
        parent + "/VelmoraX/sibling.sav",
        dir + "/link_out/linked.sav",
        "relative.sav",
        dir + "/.save.lock",  // the name of a folder's lock file
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        const std::string global = "path" + std::to_string(i);
        set(global, refused[i]);
        for (const char* builtin : {"vault_open_vault", "vault_create_empty_vault", "vault_assemble_vaults"}) {
            // A root may bear any name: the migration writes no file of that name.
            if (refused[i].ends_with(".save.lock") && std::string_view(builtin) == "vault_assemble_vaults") continue;
            // Every refused path must give exactly the kOutside transcript from each builtin that
            // takes a path.
            EXPECT_EQ(run(std::string(builtin) + "(" + global + ");"), kOutside) << builtin << " " << refused[i];
        }
    }
    // Nothing was written through the link, and the sibling folder was never created.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(parent + "/VelmoraX"));
    // No id was handed out.
    EXPECT_EQ(run("print(vault_create_empty_vault(dir + \"/inside.sav\"));"), "4294967296\n");
}

// Each mark_invalid renames the file by inserting ".old" before ".sav", and the open vault follows
// the new path. The second save therefore writes x.old.sav, and the second mark moves that to
// x.old.old.sav.
TEST_F(VaultScripts, MarkInvalidMovesTheFileAndFollowsIt) {
    EXPECT_EQ(run(R"(
        var v = vault_create_empty_vault(dir + "/x.sav");
        vault_save_vault(v);
        vault_mark_invalid(v);
        vault_save_vault(v);
        vault_mark_invalid(v);
    )"),
              "");
    EXPECT_FALSE(fs::exists(dir + "/x.sav"));
    EXPECT_FALSE(fs::exists(dir + "/x.old.sav"));
    EXPECT_TRUE(fs::is_regular_file(dir + "/x.old.old.sav"));
}

// Whether a vault's path leads out of LOCAL_DIR is decided before anything is touched: a link out
// at P refuses the call and changes nothing. A link at N or O, wherever it leads, is only ever
// replaced or removed, never followed, so a save or move goes on and reports no refusal after it
// has acted. A link at P that stays inside is acted on itself too: the save replaces it (an
// autosave keeps it as O), a move moves it, and the file it leads to is never changed.
TEST_F(VaultScripts, LinksAtTheSavesNamesAreRefusedBeforeAnyStepOrActedOnThemselves) {
    // A folder outside LOCAL_DIR that the links point into. The process id keeps separate test
    // processes apart.
    const fs::path outside = fs::path(local).parent_path() / ("vault_links_out_" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "theirs.sav") << "outside";
    // Taken before any case runs. After each case the outside folder must match it exactly.
    const auto outside_before = anvil::test_support::folder_snapshot(outside);
    const std::string out = (outside / "theirs.sav").native();

    struct Case {
        const char* name;
        const char* open;  // the script that opens the vault as global.v, before the link is made
        const char* link;  // the name made a link
        std::string target;
        const char* act;
        std::string transcript;
        std::map<std::string, std::string> left;  // what the folder holds afterwards ("save": a vault)
    };
    // The snapshot texts for a link to kept.sav and for the plain kept.sav file. The cases compare
    // whole folders against them.
    const std::string inside = "link to kept.sav";
    const std::string kept = "file: kept";
    const std::vector<Case> cases = {
        {"move, O a link out", "global.v = vault_open_vault(d + \"/vb.sav\");", "vb.old.sav", out,
         "vault_mark_invalid(global.v);", "", {{"vb.old.sav", "save"}, {"kept.sav", kept}}},
        {"move, P a link out", "global.v = vault_create_empty_vault(d + \"/p.sav\");", "p.sav", out,
         "vault_mark_invalid(global.v);", std::string(kOutside),
         {{"vb.sav", "save"}, {"p.sav", "link to " + out}, {"kept.sav", kept}}},
        {"save, P a link out", "global.v = vault_create_empty_vault(d + \"/p.sav\");", "p.sav", out,
         "vault_save_vault(global.v);", std::string(kOutside),
         {{"vb.sav", "save"}, {"p.sav", "link to " + out}, {"kept.sav", kept}}},
        {"save, P a link inside", "global.v = vault_create_empty_vault(d + \"/p.sav\");", "p.sav", "kept.sav",
         "vault_save_vault(global.v);", "", {{"vb.sav", "save"}, {"p.sav", "save"}, {"kept.sav", kept}}},
        {"autosave, P a link inside", "global.v = vault_create_empty_vault(d + \"/autosave.sav\");", "autosave.sav",
         "kept.sav", "vault_save_vault(global.v);", "",
         {{"vb.sav", "save"}, {"autosave.sav", "save"}, {"autosave.old.sav", inside}, {"kept.sav", kept}}},
        // A link at P that leads nowhere holds no save: the earlier autosave stays as O.
        {"autosave, P a link to nothing",
         "global.v = vault_create_empty_vault(d + \"/autosave.sav\"); vault_save_vault(global.v); "
         "vault_save_vault(global.v);",
         "autosave.sav", "missing.sav", "vault_save_vault(global.v);", "",
         {{"vb.sav", "save"}, {"autosave.sav", "save"}, {"autosave.old.sav", "save"}, {"kept.sav", kept}}},
        {"move, P a link inside", "global.v = vault_create_empty_vault(d + \"/p.sav\");", "p.sav", "kept.sav",
         "vault_mark_invalid(global.v); print(vault_has_file(global.v, \"a\"));", "false\n",
         {{"vb.sav", "save"}, {"p.old.sav", inside}, {"kept.sav", kept}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in its own subfolder named after it, so the leftovers of one case do not
        // affect another.
        const std::string d = dir + "/" + c.name;
        fs::create_directories(d);
        const std::string prelude = "var d = \"" + d + "\"; ";
        ::vault::OpenVault stored{{}, d + "/vb.sav"};
        stored.vault.text_files["a"] = "stored";
        ASSERT_TRUE(::vault::save_open_vault(stored, ::vault::testing::whole_file_system()).has_value());
        std::ofstream(d + "/kept.sav") << "kept";
        // The vault is opened before the link exists, so the link affects only the act, not the
        // open.
        ASSERT_EQ(run(prelude + c.open), "");
        // Removes whatever is at the link's name. The autosave-to-nothing case has already saved
        // autosave.sav there.
        fs::remove(d + "/" + c.link);
        // Relative targets such as "kept.sav" resolve inside the case's folder.
        fs::create_symlink(c.target, d + "/" + c.link);
        EXPECT_EQ(run(prelude + c.act), c.transcript);
        std::map<std::string, std::string> left = anvil::test_support::folder_snapshot(d);
        for (auto& [name, what] : left)
            if (what.starts_with("file: ") && is_vault(d + "/" + name)) what = "save";
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(anvil::test_support::folder_snapshot(outside), outside_before);
        // Closes the case's vault so that it does not carry into the next case.
        run("vault_close_all_vaults();");
    }
    fs::remove_all(outside);
}

TEST_F(VaultScripts, AssemblingARootWithoutGameFoldersGivesUndefined) {
    // A root with no game folders gives undefined rather than an error.
    EXPECT_EQ(run("print(vault_assemble_vaults(dir));"), "undefined\n");
}

}  // namespace
}  // namespace velmora::runner::api::vault
