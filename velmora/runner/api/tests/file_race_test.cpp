// Scripts at work in folders of LOCAL_DIR while another process (tests/helpers/folder_swapper)
// keeps swapping those folders with links to a folder outside it, as anything else that can write
// in LOCAL_DIR could. Every check the sandbox makes is then out of date by the time the work is
// done; whatever the interleaving, nothing outside LOCAL_DIR may be created, changed or deleted.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "anvil/util/testing/folder_snapshot.hpp"
#include "anvil/vm/string.hpp"
#include "vault/log.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/runner/api/vault.hpp"
#include "velmora/world/testing/world_scripts.hpp"

extern char** environ;

namespace velmora::runner::api {
namespace {

namespace fs = std::filesystem;

// Enough rounds to see the escapes this guards against many times over when the work followed the
// path's text after the check (a few seconds).
constexpr int kRounds = 1500;

namespace test_rows {
// A symbolic link at `path` to `target`, which scripts cannot make.
bool make_link(vm::String* target, vm::String* path) {
    std::error_code ec;
    fs::create_symlink(std::string(target->view()), std::string(path->view()), ec);
    return !ec;
}
}  // namespace test_rows
const BuiltinRow kTestRows[] = {VELMORA_BUILTIN(test_rows::make_link)};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileRaces : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const fs::path local = app::local_dir();
        base = local / ("race_" + name);
        outside = local.parent_path() / ("outside_" + name);
        for (const fs::path& p : {base, outside}) fs::remove_all(p);
        fs::create_directories(base / "dir");
        fs::create_directories(base / "tree");
        fs::create_directories(base / "copies");
        // The same name inside and out, told apart by the first byte: 'I' inside, 'O' outside.
        std::ofstream(base / "dir/secret.bin") << "INSIDE";
        std::ofstream(outside / "secret.bin") << "OUTSIDE-SECRET";
        fs::create_directories(outside / "dir");
        std::ofstream(outside / "victim.txt") << "victim";
        std::ofstream(outside / "a.txt") << "a";
        std::ofstream(outside / "game.sav") << "outside save";
        std::ofstream(outside / "dir/file") << "file";
        fs::create_directory_symlink(outside, base / "flip");
        fs::create_directory_symlink(outside, base / "tree/flip");
        before = anvil::test_support::folder_snapshot(outside);

        ASSERT_TRUE(w.host.add_builtins(os::os_builtins()).has_value());
        ASSERT_TRUE(w.host.add_builtins(vault::vault_builtins()).has_value());
        ASSERT_TRUE(w.host.add_builtins(kTestRows).has_value());
        w.set_global("B", vm::Value::string(vm::intern_string(w.cx(), base.native())));
        w.set_global("O", vm::Value::string(vm::intern_string(w.cx(), outside.native())));
        w.set_global("R", vm::Value::integer(kRounds));
        // Failed saves say so in the log, a few thousand times here.
        ::vault::vault_log().set_level(spdlog::level::off);
    }

    void TearDown() override {
        stop_swapping();
        ::vault::vault_log().set_level(spdlog::level::info);
        fs::remove_all(base);
        fs::remove_all(outside);
    }

    // Starts the other process, swapping each pair of names below `base`.
    void swap(std::vector<std::pair<std::string, std::string>> pairs) {
        std::vector<std::string> args = {VELMORA_FOLDER_SWAPPER};
        for (const auto& [a, b] : pairs) {
            args.push_back((base / a).native());
            args.push_back((base / b).native());
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&swapper, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }

    void stop_swapping() {
        if (swapper <= 0) return;
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        swapper = 0;
    }

    world::testing::WorldScripts w;
    fs::path base, outside;
    std::map<std::string, std::string> before;
    pid_t swapper = 0;
};

TEST_F(FileRaces, FileBuiltinsNeverActOutside) {
    swap({{"dir", "flip"}, {"tree/sub", "tree/flip"}});
    const std::string printed = w.run(R"gml(
        var b = buffer_create(4, buffer_grow, 1);
        buffer_write(b, buffer_u32, 7);
        var written = 0;
        var refused = 0;
        var read_inside = 0;
        var leaked = 0;
        for (var i = 0; i < R; i++) {
            var d = B + "/dir";
            if (buffer_save(b, d + "/new.bin") == undefined) written++; else refused++;
            file_delete(d + "/victim.txt");
            file_rename(d + "/a.txt", d + "/renamed.txt");
            try { file_copy(d + "/new.bin", d + "/copy.bin"); } catch (e) {}
            try { buffer_load(d + "/new.bin"); } catch (e) {}
            try { directory_create(d + "/made/deeper"); } catch (e) {}
            try { directory_destroy(d + "/made"); } catch (e) {}
            // A tree whose subfolder is swapped with a link to the outside while it is removed.
            try { directory_create(B + "/tree/sub/inner"); } catch (e) {}
            buffer_save(b, B + "/tree/sub/inner/f.bin");
            make_link(O, B + "/tree/flip");
            try { directory_destroy(B + "/tree"); } catch (e) {}
            // Reads: what is loaded or copied is the file inside, never the one outside.
            try {
                var s = buffer_load(d + "/secret.bin");
                if (buffer_peek(s, 0, buffer_u8) == 79) leaked++; else read_inside++;
            } catch (e) {}
            try {
                file_copy(d + "/secret.bin", B + "/copies/c.bin");
                if (buffer_peek(buffer_load(B + "/copies/c.bin"), 0, buffer_u8) == 79) leaked++;
            } catch (e) {}
        }
        print(written > 0, refused > 0, read_inside > 0, leaked);
    )gml");
    stop_swapping();
    // Both states were met (the race ran), and no read reached the outside file.
    EXPECT_EQ(printed, "true true true 0\n");
    EXPECT_EQ(read_file(base / "copies/c.bin").find("OUTSIDE"), std::string::npos);
    EXPECT_EQ(anvil::test_support::folder_snapshot(outside), before);
}

TEST_F(FileRaces, VaultSavesNeverWriteOutside) {
    swap({{"dir", "flip"}});
    const std::string printed = w.run(R"gml(
        // A save reaches its folder once and works there to the end: one that reached the real
        // folder completes wherever its name is swapped meanwhile, one that met the link is
        // refused. Each step swapped in turn is held by the vault's own tests.
        var saved = 0;
        var refused = 0;
        for (var i = 0; i < R / 3; i++) {
            try {
                var v = vault_create_empty_vault(B + "/dir/game.sav");
                vault_overwrite_file(v, "round", string(i));
                try { vault_save_vault(v); saved++; } catch (e) { refused++; }
                try { vault_mark_invalid(v); } catch (e) {}
                vault_close_vault(v);
            } catch (e) {
                refused++;
            }
            try { vault_close_vault(vault_open_vault(B + "/dir/game.sav")); } catch (e) {}
        }
        print(saved > 0, refused > 0);
    )gml");
    stop_swapping();
    EXPECT_EQ(printed, "true true\n");
    EXPECT_EQ(anvil::test_support::folder_snapshot(outside), before);
}

}  // namespace
}  // namespace velmora::runner::api
