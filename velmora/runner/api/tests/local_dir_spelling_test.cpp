// LOCAL_DIR spelled through a link and a "..": "<home>/hop/../xdg/Velmora", where "hop" is a link
// to a folder elsewhere. The system resolves that text to "<home>/real/xdg/Velmora"; its lexical
// form "<home>/xdg/Velmora" names nothing. Start-up makes the folder the system resolves, and the
// file builtins, the saves and the migration of the older save layout, given paths scripts build
// from the text, must work there.
//
// The program makes its own data home, spelled so, before LOCAL_DIR is first computed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "anvil/vm/string.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/runner/api/vault.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace fs = std::filesystem;

std::string g_home;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LocalDirSpelling, BuiltinsAndSavesWorkInTheFolderTheTextLeadsTo) {
    const std::string& local = app::local_dir();
    ASSERT_EQ(local, g_home + "/hop/../xdg/Velmora");
    app::local_dir_ensure();
    const fs::path real = fs::path(g_home) / "real/xdg/Velmora";
    ASSERT_TRUE(fs::is_directory(real));
    ASSERT_FALSE(fs::exists(fs::path(g_home) / "xdg"));

    world::testing::WorldScripts w;
    ASSERT_TRUE(w.host.add_builtins(os::os_builtins()).has_value());
    ASSERT_TRUE(w.host.add_builtins(vault::vault_builtins()).has_value());
    w.set_global("L", vm::Value::string(vm::intern_string(w.cx(), local)));
    EXPECT_EQ(w.run(R"(
        directory_create(L + "/saves");
        var b = buffer_create(2, buffer_grow, 1); buffer_write(b, buffer_u16, 513);
        print(buffer_save(b, L + "/saves/data.bin"), file_exists(L + "/saves/data.bin"),
              buffer_get_size(buffer_load(L + "/saves/data.bin")), directory_exists(L + "/saves"));
        print(file_copy(L + "/saves/data.bin", L + "/saves/copy.bin"),
              file_rename(L + "/saves/copy.bin", L + "/saves/moved.bin"), file_delete(L + "/saves/moved.bin"));
        var v = vault_create_empty_vault(L + "/saves/game.sav");
        vault_overwrite_file(v, "game", "saved");
        vault_save_vault(v);
        vault_close_vault(v);
        print(vault_load_file(vault_open_vault(L + "/saves/game.sav"), "game"));
        vault_close_all_vaults();)"),
              "undefined true 2 true\nundefined undefined undefined\nsaved\n");
    EXPECT_EQ(read_file(real / "saves/data.bin"), std::string("\x01\x02", 2));
    EXPECT_TRUE(fs::is_regular_file(real / "saves/game.sav"));
    EXPECT_FALSE(fs::exists(real / "saves/moved.bin"));
    EXPECT_FALSE(fs::exists(fs::path(g_home) / "xdg"));

    // The older save layout is found and packed there too, its folders told by the walk.
    fs::create_directories(real / "old/game-2/autosave");
    std::ofstream(real / "old/game-2/autosave/farm.bin") << "farm";
    std::ofstream(real / "old/game-2/autosave/player.json") << "{}";
    EXPECT_EQ(w.run(R"(
        print(vault_assemble_vaults(L + "/old"));
        print(vault_load_file(vault_open_vault(L + "/old/game-2-autosave.sav"), "player"));
        vault_close_all_vaults();)"),
              "undefined\n{}\n");
    EXPECT_FALSE(fs::exists(real / "old/game-2"));
    EXPECT_FALSE(fs::exists(fs::path(g_home) / "xdg"));
}

}  // namespace
}  // namespace velmora::runner::api

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string home = (std::filesystem::temp_directory_path() / "velmora_spelling_XXXXXX").string();
    if (!::mkdtemp(home.data())) return 2;
    home = std::filesystem::canonical(home).string();
    std::filesystem::create_directories(home + "/real/inner");
    std::filesystem::create_directory_symlink(home + "/real/inner", home + "/hop");
    const std::string data_home = home + "/hop/../xdg";
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    velmora::runner::api::g_home = home;
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
