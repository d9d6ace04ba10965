#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "anvil/util/file_bytes.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "velmora/app/atomic_file.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "vault/file.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/whole_file_system.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

vault::Vault save_of(std::string_view player) {
    vault::Vault v;
    v.text_files["player"] = std::string(player);
    v.update_checksums();
    return v;
}

// A script may write a file of any name beside the saves, such as a save's old file, with no save
// lock. A save of the same base name, in another copy of the game or between the script's steps,
// removes what stopped saves left of that name while the script's replacement is still under way:
// it must take that live temporary for nothing of its own, so the replacement goes through.
TEST(ReplaceFile, ASaveBesideItRemovesOnlyItsOwnLeftoversNeverALiveTemporary) {
    testing::TempDir dir;
    const fs::path folder = fs::path(dir.path()) / "slot";
    vault::OpenVault open{save_of("first"), (folder / "autosave.sav").native()};
    ASSERT_TRUE(vault::save_open_vault(open, vault::testing::whole_file_system()));
    // What a save stopped before its copy's rename left: the save removes it.
    const fs::path leftover = folder / "autosave.old.sav.tmp-7-7";
    std::ofstream(leftover) << "a copy cut short";
    ASSERT_TRUE(fs::is_regular_file(leftover));

    const anvil::util::UniqueFd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    const std::string script_bytes = "the script's own file";
    bool saved = false;
    int live_temporaries = 0;
    const auto replaced = replace_file_at(held.get(), "autosave.old.sav", (folder / "autosave.old.sav").native(), 0644,
                                          [&](int fd) {
                                              if (int err = anvil::util::write_all(fd, script_bytes.substr(0, 4)))
                                                  return err;
                                              // The replacement's temporary is in the folder now.
                                              for (const fs::directory_entry& e : fs::directory_iterator(folder))
                                                  live_temporaries += e.path().filename().native().starts_with(
                                                      "autosave.old.sav." + std::string(kReplacementKind) + "-");
                                              open.vault = save_of("second");
                                              saved = bool(vault::save_open_vault(open, vault::testing::whole_file_system()));
                                              return anvil::util::write_all(fd, std::string_view(script_bytes).substr(4));
                                          });
    EXPECT_EQ(live_temporaries, 1);
    EXPECT_TRUE(saved);
    ASSERT_TRUE(replaced) << replaced.error().message;
    auto autosave = vault::File::open_read((folder / "autosave.sav").native());
    ASSERT_TRUE(autosave);
    auto decoded = vault::Vault::decode(std::move(*autosave));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text_files["player"], "second");
    EXPECT_EQ(testing::read_file((folder / "autosave.old.sav").native()), script_bytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.path().filename() == "autosave.sav" || e.path().filename() == "autosave.old.sav") << e.path();
}

}  // namespace
}  // namespace velmora::app
