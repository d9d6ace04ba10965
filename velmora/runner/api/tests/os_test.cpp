/*
 * Tests the OS builtins by running scripts through a HostScripts host and comparing what they
 * print. The areas covered are file and folder work confined to LOCAL_DIR, buffers saved to and
 * loaded from disk, folder listings, file-name helpers, the environment, data-file assets, clocks,
 * clipboard and message boxes, error-code mapping and dump-folder cleanup. OsScripts gives each
 * test its own folder under LOCAL_DIR and two folders beside LOCAL_DIR. It also registers the os
 * builtins together with a test-only `path(i)` builtin, which hands scripts the strings stored in
 * g_paths. Tests that need the World or the engine wrap the host in a LentWorld built from fixture
 * assets in a temporary folder.
 */
#include "velmora/runner/api/os.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "anvil/util/regular_file.hpp"
#include "anvil/util/testing/folder_snapshot.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/app/build_info.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/runner/api/tests/game_world.hpp"
#include "velmora/host/log.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace velmora::runner::api::os {
namespace {

namespace fs = std::filesystem;
using host::testing::HostScripts;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Paths the tests hand to scripts, some holding bytes a script literal cannot: `path(i)`.
std::vector<std::string> g_paths;
namespace test_rows {
// Interns `g_paths[i]` as a script string. `at` rejects an index outside the list, including a
// negative one, which converts to a huge size_t.
vm::String* path(vm::Context& cx, int64_t i) { return vm::intern_string(cx, g_paths.at(size_t(i))); }
}  // namespace test_rows
// Registered next to the os builtins so scripts can call `path(i)`.
const BuiltinRow kTestRows[] = {VELMORA_BUILTIN(test_rows::path)};

// Fixture for tests that run OS builtins against real folders.
class OsScripts : public ::testing::Test {
protected:
    // Tests of this program run in parallel with one LOCAL_DIR: each works in its own folder
    // inside it and its own siblings beside it.
    void SetUp() override {
        // Each test's folder is removed and remade, so leftovers from an earlier run cannot change
        // results. `saves` inside it is the usual place for inside files.
        local = app::local_dir();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = local + "/" + name;
        fs::remove_all(dir);
        fs::create_directories(dir + "/saves");
        // The sibling and elsewhere folders sit beside LOCAL_DIR, outside the sandbox. Each
        // carries the test's name so parallel tests do not share them.
        parent = fs::path(local).parent_path().string();
        sibling = parent + "/VelmoraX_" + name;
        elsewhere = parent + "/elsewhere_" + name;
        for (const std::string& d : {sibling, elsewhere}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        // link_out sits inside the test folder but points at elsewhere, outside LOCAL_DIR; the
        // sandbox tests reach through it.
        fs::create_symlink(elsewhere, dir + "/link_out");
        // The os builtins, the late os builtins and the test rows are each required to register
        // without error.
        ASSERT_TRUE(host.add_builtins(os_builtins()).has_value());
        ASSERT_TRUE(host.add_builtins(os_late_builtins()).has_value());
        ASSERT_TRUE(host.add_builtins(kTestRows).has_value());
    }
    // Makes `text` path 0, 1, ... in order; a script reads them as path(i).
    void set_paths(std::vector<std::string> paths) { g_paths = std::move(paths); }

    HostScripts host;
    std::string local, dir, parent, sibling, elsewhere;
};

// Successful calls print undefined. Backslashes act as separators, so path(2) names saves/c.txt on
// disk.
TEST_F(OsScripts, FilesInsideLocalDir) {
    std::ofstream(dir + "/saves/a.txt") << "alpha";
    set_paths({dir + "/saves/a.txt", dir + "/saves/b.txt", dir + "\\saves\\c.txt", dir + "/saves/missing"});
    EXPECT_EQ(host.run("print(file_copy(path(0), path(1)), file_rename(path(1), path(2)));"), "undefined undefined\n");
    EXPECT_EQ(read_file(dir + "/saves/c.txt"), "alpha");
    EXPECT_FALSE(fs::exists(dir + "/saves/b.txt"));
    // Deleting c.txt succeeds. A missing source for delete and for rename is returned as the code
    // 2, not raised.
    EXPECT_EQ(host.run("print(file_delete(path(2)), file_delete(path(3)), file_rename(path(3), path(1)));"),
              "undefined 2 2\n");
    // file_copy raises the system error for the same missing source instead of returning a code.
    EXPECT_EQ(host.run("file_copy(path(3), path(1));"),
              "error: runtime error: No such file or directory (os error 2)\n");
    EXPECT_FALSE(fs::exists(dir + "/saves/c.txt"));
    // A folder is not a file.
    EXPECT_EQ(host.run("print(file_delete(path(0) + \"/..\"));"), "21\n");
}

// directory_create makes the missing parent "made" along with "deeper", and creating it again is
// not an error.
TEST_F(OsScripts, FoldersInsideLocalDir) {
    set_paths({dir + "/made/deeper", dir + "/made", dir + "/saves/f.txt", dir + "/nothing"});
    std::ofstream(dir + "/saves/f.txt") << "x";
    EXPECT_EQ(host.run("print(directory_create(path(0)), directory_create(path(0)), directory_exists(path(1)));"),
              "undefined undefined true\n");
    EXPECT_EQ(host.run("print(directory_exists(path(2)), directory_exists(path(3)));"), "true false\n");
    // "made" still holds "deeper" and is removed with it.
    EXPECT_EQ(host.run("print(directory_destroy(path(1)), directory_exists(path(1)));"), "undefined false\n");
    // A missing folder and a regular file are raised as the system's errors rather than returned
    // as codes.
    EXPECT_EQ(host.run("directory_destroy(path(3));"), "error: runtime error: No such file or directory (os error 2)\n");
    EXPECT_EQ(host.run("directory_destroy(path(2));"), "error: runtime error: Not a directory (os error 20)\n");
}

// Listing returns full paths sorted by name. The symlink "link" is not among the three entries.
TEST_F(OsScripts, DirectoryCollect) {
    fs::create_directories(dir + "/list/sub");
    std::ofstream(dir + "/list/b.txt") << "b";
    std::ofstream(dir + "/list/a.txt") << "a";
    fs::create_symlink(dir + "/list/a.txt", dir + "/list/link");
    set_paths({dir + "/list", dir + "/list/", dir + "\\list"});
    const std::string l = dir + "/list";
    EXPECT_EQ(host.run("var r = directory_collect(path(0)); print(array_length(r), r[0], r[1], r[2]);"),
              "3 " + l + "/a.txt " + l + "/b.txt " + l + "/sub\n");
    // With 2 only the folder "sub" is listed. The trailing slash of path(1) is not doubled when
    // the name is joined.
    EXPECT_EQ(host.run("var r = directory_collect(path(1), 2); print(array_length(r), r[0]);"), "1 " + l + "/sub\n");
    // With 1 the two files are listed, and the backslash prefix is kept as given, with "/" added
    // before the name.
    EXPECT_EQ(host.run("var r = directory_collect(path(2), 1); print(array_length(r), r[0]);"),
              "2 " + dir + "\\list/a.txt\n");
    // 0 and 4 both list nothing. A folder that does not exist gives an empty array, not an error.
    EXPECT_EQ(host.run("print(array_length(directory_collect(path(0), 0)), array_length(directory_collect(path(0), 4)));"),
              "0 0\n");
    EXPECT_EQ(host.run("print(array_length(directory_collect(\"/no/such/folder\")));"), "0\n");
    EXPECT_EQ(host.run("directory_collect(path(0), \"x\");"),
              "error: runtime error: type error, expected i64, found string\n");
}

TEST_F(OsScripts, Buffers) {
    std::ofstream(dir + "/saves/empty.bin");
    set_paths({dir + "/saves/data.bin", dir + "/saves/empty.bin", dir + "/saves/copy.bin"});
    // The buffer holds 4 bytes; only 2 are written, and the position is moved back to 0 before
    // saving.
    EXPECT_EQ(host.run("var b = buffer_create(4, buffer_grow, 1);"
                       "buffer_write(b, buffer_u8, 65); buffer_write(b, buffer_u8, 66);"
                       "buffer_seek(b, buffer_seek_start, 0);"
                       "print(buffer_save(b, path(0)));"),
              "undefined\n");
    EXPECT_EQ(read_file(dir + "/saves/data.bin"), std::string("AB\0\0", 4));  // every byte, whatever the position
    // The loaded buffer has all 4 saved bytes, and reading starts at offset 0. An empty file loads
    // as a 0-byte buffer.
    EXPECT_EQ(host.run("var b = buffer_load(path(0)); print(buffer_get_size(b), buffer_read(b, buffer_u8));"
                       "print(buffer_get_size(buffer_load(path(1))));"),
              "4 65\n0\n");
    // A non-buffer handle and a plain integer are both rejected before anything is written, so
    // copy.bin never appears.
    EXPECT_EQ(host.run("buffer_save(ds_map_create(), path(2));"),
              "error: runtime error: type error, expected DsBuffer, found a different buffer\n");
    EXPECT_EQ(host.run("buffer_save(3, path(2));"),
              "error: runtime error: type error, expected user data, found integer\n");
    EXPECT_FALSE(fs::exists(dir + "/saves/copy.bin"));
    EXPECT_EQ(host.run("buffer_load(path(2));"), "error: runtime error: No such file or directory (os error 2)\n");
}

// A pipe where a file is expected is refused at once: a read that waited on it would hang the game.
TEST_F(OsScripts, PipesAreRefusedNotWaitedOn) {
    // mkfifo makes a named pipe at an inside path. A blocking open or read of it would wait for a
    // writer.
    ASSERT_EQ(::mkfifo((dir + "/saves/pipe").c_str(), 0600), 0);
    set_paths({dir + "/saves/pipe", dir + "/saves/copy"});
    ::alarm(30);  // ends the test instead of hanging it if a builtin waits
    EXPECT_EQ(host.run("buffer_load(path(0));"),
              "error: runtime error: " + dir + "/saves/pipe is not a regular file (a pipe, socket or device), so it is "
              "not read\n");
    // file_copy refuses the pipe with the system's invalid-argument error.
    EXPECT_EQ(host.run("file_copy(path(0), path(1));"), "error: runtime error: Invalid argument (os error 22)\n");
    // The pipe still counts as existing and can be deleted like a file.
    EXPECT_EQ(host.run("print(file_exists(path(0)), file_delete(path(0)), file_exists(path(0)));"),
              "true undefined false\n");
    ::alarm(0);
    EXPECT_FALSE(fs::exists(dir + "/saves/copy"));
}

// Every way out of LOCAL_DIR is refused in each builtin's own form, and nothing outside changes.
TEST_F(OsScripts, SandboxRefusals) {
    // The canaries hold known text, so any write, rename or delete through an outside path shows
    // up in the checks at the end.
    const std::string canary = parent + "/canary_refusals.txt";
    std::ofstream(canary) << "canary";
    std::ofstream(sibling + "/canary.txt") << "canary";
    std::ofstream(elsewhere + "/canary.txt") << "canary";
    std::ofstream(dir + "/saves/in.txt") << "inside";
    std::string upper = local;
    // One letter of the LOCAL_DIR path is changed. The entry built from it differs from the real
    // path by that letter alone and must still be refused.
    upper[upper.size() - 7] = 'v';  // ".../velmora"
    // The ways out are: ".." up to the parent, a walk out of dir to the sibling, the sibling by
    // full path, through link_out, an embedded NUL byte, the altered path, and two relative paths.
    const std::vector<std::string> outside = {
        local + "/../canary_refusals.txt",
        dir + "/saves/../../../" + fs::path(sibling).filename().string() + "/canary.txt",
        sibling + "/canary.txt",
        dir + "/link_out/canary.txt",
        dir + std::string("/saves/in.txt\0/x", 16),
        upper + "/" + fs::path(dir).filename().string() + "/saves/in.txt",
        "saves/in.txt",
        "../canary_refusals.txt",
    };
    for (const std::string& out : outside) {
        SCOPED_TRACE(out);
        set_paths({out, dir + "/saves/in.txt"});
        // Delete, rename from outside and rename onto outside all return the same refusal code
        // instead of raising. The last rename would have moved in.txt out.
        EXPECT_EQ(host.run("print(file_delete(path(0)), file_rename(path(0), path(1)), file_rename(path(1), path(0)));"),
                  "2147483648 2147483648 2147483648\n");
        EXPECT_EQ(host.run("var b = buffer_create(1, buffer_grow, 1); print(buffer_save(b, path(0)));"), "2147483648\n");
        // file_copy and directory_exists raise the assets-or-LOCAL_DIR error in both directions.
        EXPECT_EQ(host.run("file_copy(path(1), path(0));"),
                  "error: runtime error: file access can only be in assets or LOCAL_DIR\n");
        EXPECT_EQ(host.run("file_copy(path(0), path(1));"),
                  "error: runtime error: file access can only be in assets or LOCAL_DIR\n");
        EXPECT_EQ(host.run("directory_exists(path(0));"),
                  "error: runtime error: file access can only be in assets or LOCAL_DIR\n");
        // The folder builtins raise a message that names the offending path and LOCAL_DIR.
        const std::string refused = "error: runtime error: " + out + " was not in the LOCAL_DIR (" + local +
                                    "), which is required\n";
        EXPECT_EQ(host.run("directory_create(path(0));"), refused);
        EXPECT_EQ(host.run("directory_destroy(path(0));"), refused);
    }
    // Destroying the sibling, the folder behind link_out and LOCAL_DIR's own parent must all fail.
    // For the last two only the absence of success is checked.
    set_paths({sibling, dir + "/link_out", local + "/.."});
    EXPECT_EQ(host.run("directory_destroy(path(0));"),
              "error: runtime error: " + g_paths[0] + " was not in the LOCAL_DIR (" + local + "), which is required\n");
    EXPECT_NE(host.run("directory_destroy(path(1));"), "undefined\n");
    EXPECT_NE(host.run("directory_destroy(path(2));"), "undefined\n");
    EXPECT_EQ(read_file(canary), "canary");
    EXPECT_EQ(read_file(sibling + "/canary.txt"), "canary");
    EXPECT_EQ(read_file(elsewhere + "/canary.txt"), "canary");
    EXPECT_EQ(read_file(dir + "/saves/in.txt"), "inside");
}

// A path inside LOCAL_DIR that cannot be walked (links that loop, a name too long, a link that
// dangles, a folder that may not be searched) is inside all the same: each builtin reports the
// system's error in its own form, and a read never falls through to the game's data files.
TEST_F(OsScripts, PathsInsideThatCannotBeReachedAreTheSystemsErrors) {
    // The LentWorld holds data-file assets such as items.json. A failed disk lookup here must not
    // be answered from them.
    kiln::kla::testing::TempDir temp;
    testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp)));
    fs::create_symlink("loop", dir + "/loop");
    fs::create_symlink("missing_items.json", dir + "/dangling");
    // 256 characters is one more than the 255 that WritesTakeNamesUpToTheSystemsLimit shows a
    // single name can have.
    const std::string long_name(256, 'n');
    struct Case {
        std::string path;
        int error;
        bool last_link = false;  // delete, rename and destroy act on the link itself: see the next test
    };
    const Case cases[] = {
        {dir + "/loop/items.json", ELOOP},
        {dir + "/loop", ELOOP, true},
        {dir + "/" + long_name + "/items.json", ENAMETOOLONG},
        {dir + "/" + long_name, ENAMETOOLONG},
        {dir + "/dangling", ENOENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        set_paths({c.path, dir + "/saves/in.txt"});
        // Raised errors carry the system's text for the expected errno.
        const std::string io = "error: runtime error: " + anvil::util::os_error_text(c.error) + "\n";
        // Paths that cannot be walked read as not existing, for files and folders alike.
        EXPECT_EQ(lent.run("print(file_exists(path(0)), directory_exists(path(0)));"), "false false\n");
        EXPECT_EQ(lent.run("buffer_load(path(0));"), io);
        EXPECT_EQ(lent.run("file_copy(path(0), path(1));"), io);
        // The dangling case stops here because a write would create the file the link names; that
        // write is checked after the loop.
        if (c.error == ENOENT) continue;  // a write makes the file a dangling link names (below)
        // Builtins that return codes print the errno of each case as the code.
        const std::string code = std::to_string(c.error) + "\n";
        EXPECT_EQ(lent.run("var b = buffer_create(1, buffer_grow, 1); print(buffer_save(b, path(0)));"), code);
        EXPECT_EQ(lent.run("directory_create(path(0));"), io);
        // For the last-link cases, delete, rename and destroy act on the link itself, so they are
        // not expected to fail with the case's error.
        if (c.last_link) continue;
        EXPECT_EQ(lent.run("print(file_delete(path(0)));"), code);
        EXPECT_EQ(lent.run("print(file_rename(path(1), path(0)));"), code);
        EXPECT_EQ(lent.run("directory_destroy(path(0));"), io);
    }
    // The dangling link leads inside: a write makes the file it names, and the link stays.
    set_paths({dir + "/dangling"});
    // The link's target, missing_items.json, is relative and resolves inside dir, so the save
    // creates that file and leaves the link in place.
    EXPECT_EQ(lent.run("var b = buffer_create(1, buffer_grow, 1); print(buffer_save(b, path(0)), file_exists(path(0)));"),
              "undefined true\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir + "/dangling")));
    EXPECT_TRUE(fs::is_regular_file(dir + "/missing_items.json"));
}

// A last link that loops or dangles inside LOCAL_DIR leads nowhere: a delete, a rename from it and
// a rename onto it act on the link itself, as the system's unlink and rename do, and it is no
// folder to destroy. One that leads out, looping back in or not, is refused and left as it is.
TEST_F(OsScripts, ALastLinkThatLeadsNowhereIsActedOnItself) {
    // A symlink to plant: where it lives and the target text it stores.
    struct Link {
        std::string at, target;
    };
    struct Case {
        const char* what;
        std::vector<Link> links;  // the first is the path the builtins are given
        bool outside;
    };
    const Case cases[] = {
        {"a loop of two", {{dir + "/loop", "loop2"}, {dir + "/loop2", "loop"}}, false},
        {"a loop of one", {{dir + "/self", "self"}}, false},
        {"into a loop", {{dir + "/into", "loop/x"}, {dir + "/loop", "loop2"}, {dir + "/loop2", "loop"}}, false},
        {"dangling", {{dir + "/dangling", "missing"}}, false},
        {"a loop through the outside",
         {{dir + "/loop_out", elsewhere + "/back"}, {elsewhere + "/back", dir + "/loop_out"}},
         true},
        {"dangling outside", {{dir + "/dangling_out", elsewhere + "/missing"}}, true},
    };
    const std::string in = dir + "/saves/in.txt", moved = dir + "/saves/moved";
    // Replants every link, removes whatever an earlier step moved to `moved`, and rewrites in.txt.
    // Each step therefore starts from the same state. fs::remove deletes the link itself, not its
    // target.
    const auto plant = [&](const Case& c) {
        for (const Link& l : c.links) {
            fs::remove(l.at);
            fs::create_symlink(l.target, l.at);
        }
        fs::remove(moved);
        std::ofstream(in) << "in";
    };
    // True only for a symlink at `at` whose stored target text equals `target` exactly.
    const auto is_link_to = [](const std::string& at, const std::string& target) {
        return fs::is_symlink(fs::symlink_status(at)) && fs::read_symlink(at) == target;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Link& link = c.links.front();
        set_paths({link.at, in, moved});
        plant(c);
        // The outside folder is snapshotted so any change made through an outside link is caught
        // at the end.
        const auto outside_before = anvil::test_support::folder_snapshot(elsewhere);
        const std::string done = c.outside ? std::to_string(kOutsideSandboxCode) + "\n" : "undefined\n";

        EXPECT_EQ(host.run("print(file_delete(path(0)));"), done);
        // For inside links, delete removes the link entry itself; outside links are refused and
        // stay.
        EXPECT_EQ(fs::exists(fs::symlink_status(link.at)), c.outside);

        plant(c);
        EXPECT_EQ(host.run("print(file_rename(path(1), path(0)));"), done);
        // Renaming in.txt onto an inside link replaces the link with the file, so reading link.at
        // gives "in". When refused, in.txt keeps its text.
        EXPECT_EQ(read_file(c.outside ? in : link.at), "in");
        EXPECT_EQ(is_link_to(link.at, link.target), c.outside);

        plant(c);
        EXPECT_EQ(host.run("print(file_rename(path(0), path(2)));"), done);
        // Renaming from an inside link moves the link unchanged to `moved`.
        EXPECT_EQ(is_link_to(moved, link.target), !c.outside);
        EXPECT_EQ(is_link_to(link.at, link.target), c.outside);

        plant(c);
        // Destroy is never allowed to remove the link. Inside it fails as not a directory; outside
        // it is refused as not in LOCAL_DIR.
        EXPECT_EQ(host.run("directory_destroy(path(0));"),
                  c.outside ? "error: runtime error: " + link.at + " was not in the LOCAL_DIR (" + local +
                                  "), which is required\n"
                            : "error: runtime error: Not a directory (os error 20)\n");
        EXPECT_TRUE(is_link_to(link.at, link.target));
        EXPECT_EQ(anvil::test_support::folder_snapshot(elsewhere), outside_before);
    }
}

// A folder that may not be searched, looked at by a user for whom modes count: the system's
// "Permission denied", never the outside code and never the data files.
TEST_F(OsScripts, AFolderThatMayNotBeSearchedIsPermissionDenied) {
    kiln::kla::testing::TempDir temp;
    testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp)));
    fs::create_directories(dir + "/locked");
    std::ofstream(dir + "/locked/items.json") << "{}";
    std::ofstream(dir + "/saves/in.txt") << "in";
    // With no permission bits, nothing inside "locked" can be looked up by a user whose
    // permissions are checked.
    fs::permissions(dir + "/locked", fs::perms::none);
    set_paths({dir + "/locked/items.json", dir + "/saves/in.txt"});
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The scripts run in a forked child, so only the child changes user. The printed text comes
    // back through the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // LOCAL_DIR's own folders must still be searchable for the user the test turns into.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        // The expected output is: in.txt exists; the locked file does not; delete and rename print
        // 5, the code os_error_code gives EACCES; save prints 5; buffer_load raises Permission
        // denied.
        const std::string printed =
            lent.run("print(file_exists(path(1)), file_exists(path(0)), file_delete(path(0)), file_rename(path(1), path(0)));"
                     "var b = buffer_create(1, buffer_grow, 1); print(buffer_save(b, path(0)));"
                     "buffer_load(path(0));");
        // _exit skips exit handlers and stdio flushes copied from the parent. The status reports
        // whether the whole text was written.
        const ssize_t written = ::write(out[1], printed.data(), printed.size());
        ::_exit(written == ssize_t(printed.size()) ? 0 : 11);
    }
    ::close(out[1]);
    std::string printed;
    char chunk[512];
    // Reads until end-of-file (0) or an error (-1).
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Permissions are restored before the asserts, which may return early, so the test folder can
    // still be removed later.
    fs::permissions(dir + "/locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed, "true false 5 5\n5\nerror: runtime error: Permission denied (os error 13)\n");
}

// Names up to the system's limit can be written, however long the temporary beside them would be.
TEST_F(OsScripts, WritesTakeNamesUpToTheSystemsLimit) {
    // 255 characters is the longest single name written here; the 245-character one is the target
    // of a copy.
    const std::string longest = dir + "/saves/" + std::string(255, 'l');
    const std::string near = dir + "/saves/" + std::string(245, 'm');
    std::ofstream(dir + "/saves/a.txt") << "alpha";
    set_paths({longest, near, dir + "/saves/a.txt"});
    EXPECT_EQ(host.run("var b = buffer_create(1, buffer_grow, 1); buffer_write(b, buffer_u8, 66);"
                       "print(buffer_save(b, path(0)), file_copy(path(2), path(1)));"),
              "undefined undefined\n");
    EXPECT_EQ(read_file(longest), "B");
    EXPECT_EQ(read_file(near), "alpha");
    // Exactly a.txt and the two written files remain, so neither write left another file in saves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/saves"), fs::directory_iterator()), 3);
}

TEST_F(OsScripts, FileNames) {
    // A trailing separator is ignored, "a/.." has no name, and a backslash splits like "/".
    EXPECT_EQ(host.run(R"(print(filename_name("a/b/"), "[" + filename_name("a/..") + "]", filename_name("x\\y.txt"));)"),
              "b [] y.txt\n");
    // ".profile" has no extension, so the new one is appended. The backslash in "a\\b.txt" is
    // kept.
    EXPECT_EQ(host.run(R"(print(filename_change_ext(".profile", "txt"), filename_change_ext("a\\b.txt", "png"));)"),
              ".profile.txt a\\b.png\n");
    EXPECT_EQ(host.run(R"(filename_change_ext("a", 1);)"),
              "error: runtime error: type error, expected string, found integer\n");
}

TEST_F(OsScripts, EnvironmentIdentityAndErrors) {
    anvil::test_support::ScopedEnv set("VELMORA_OS_TEST_VAR", "value");
    anvil::test_support::ScopedEnv unset("VELMORA_OS_TEST_UNSET", nullptr);
    anvil::test_support::ScopedEnv bad("VELMORA_OS_TEST_BAD", "\xff\xfe");
    // A set variable is returned. An unset one, one whose bytes are not valid UTF-8 and the empty
    // name all give undefined.
    EXPECT_EQ(host.run(R"(print(environment_get_variable("VELMORA_OS_TEST_VAR"),
                               environment_get_variable("VELMORA_OS_TEST_UNSET"),
                               environment_get_variable("VELMORA_OS_TEST_BAD"),
                               environment_get_variable("")))"),
              "value undefined undefined undefined\n");
    EXPECT_EQ(host.run("print(os_get_version(), os_get_sha());"),
              std::string(app::kVersion) + " " + std::string(app::source_revision()) + "\n");
    // show_error always raises, even with an empty message, and the raised error can be caught by
    // the script.
    EXPECT_EQ(host.run(R"(show_error("");)"), "error: runtime error: \n");
    EXPECT_EQ(host.run(R"(try { show_error("boom"); } catch (e) { print("caught"); } print("after");)"), "caught\nafter\n");
}

// ---- Data files, clocks, clipboard, message boxes (the World and the engine lent) ---------

// Outside LOCAL_DIR a path names a data-file asset by its file stem; the disk is not consulted.
TEST_F(OsScripts, DataFilesOutsideLocalDir) {
    // Both asset forms, a folder and an archive, must answer the same way.
    for (const testing::AssetForm form : {testing::AssetForm::Folder, testing::AssetForm::Archive}) {
        SCOPED_TRACE(testing::form_name(form));
        kiln::kla::testing::TempDir temp;
        testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(form, temp)));
        set_paths({dir + "/saves", dir + "/saves/none", "/etc/items.json", local + "/../items.json"});
        // Found by the stem "items" alone: the folder part and extension do not matter, and
        // neither does a path outside LOCAL_DIR.
        EXPECT_EQ(lent.run(R"(print(file_exists("data/items.json"), file_exists("elsewhere\\items.txt"),
                                   file_exists("items"), file_exists(path(2)), file_exists(path(3)));)"),
                  "true true true true true\n");
        // A missing stem, a non-data asset (forest.png), the empty string, "a/.." and a name
        // ending in "/" are all false.
        EXPECT_EQ(lent.run(R"(print(file_exists("missing.json"), file_exists("forest.png"), file_exists(""),
                                   file_exists("a/.."), file_exists("data/"));)"),
                  "false false false false false\n");
        // Inside, the disk answers, for folders too.
        EXPECT_EQ(lent.run("print(file_exists(path(0)), file_exists(path(1)), directory_exists(path(0)));"),
                  "true false true\n");

        // Loading gives a 13-byte buffer. Overwriting its first byte leaves a later load
        // unchanged, and "empty" loads as 0 bytes.
        EXPECT_EQ(lent.run(R"(var b = buffer_load("data/items.json");
                              print(buffer_get_size(b), buffer_read(b, buffer_u8));
                              buffer_seek(b, buffer_seek_start, 0); buffer_write(b, buffer_u8, 0);
                              print(buffer_peek(b, 0, buffer_u8), buffer_peek(buffer_load("items.json"), 0, buffer_u8));
                              print(buffer_get_size(buffer_load("empty")));)"),
                  "13 123\n0 123\n0\n");  // a copy: the asset keeps its bytes
        EXPECT_EQ(lent.run(R"(buffer_load("");)"), "error: runtime error: path provided did not have a file_stem\n");
        EXPECT_EQ(lent.run(R"(buffer_load("a/..");)"), "error: runtime error: path provided did not have a file_stem\n");
        EXPECT_EQ(lent.run(R"(buffer_load("data/nothing.json");)"),
                  "error: runtime error: data/nothing.json did not exist\n");
        EXPECT_EQ(lent.run(R"(buffer_load("tiles/forest.png");)"), "error: runtime error: 6a0 was not a data_file\n");
        EXPECT_EQ(lent.run("file_exists(1);"), "error: runtime error: type error, expected string, found integer\n");
    }
}

TEST_F(OsScripts, ClocksCountFromTheFrameClockStart) {
    kiln::kla::testing::TempDir temp;
    testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp)));
    EXPECT_EQ(lent.run("print(get_timer(), current_time());"), "0 0\n");
    // 2 s plus 500001999 ns: get_timer truncates to whole microseconds (2500001) and current_time
    // to whole milliseconds (2500).
    lent.engine.clock.advance(kiln::kle::Duration(2, 500'001'999));
    EXPECT_EQ(lent.run("print(get_timer(), current_time());"), "2500001 2500\n");
    // 999 ns more makes 2.500002998 s, which is 2500002 µs and still 2500 ms.
    lent.engine.clock.advance(kiln::kle::Duration(0, 999));
    EXPECT_EQ(lent.run("print(get_timer(), current_time());"), "2500002 2500\n");
}

TEST_F(OsScripts, ClipboardAndMessageWithoutADisplay) {
    kiln::kla::testing::TempDir temp;
    testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp)));
    // Only the SDL backend has a clipboard: with any other, reads are empty and writes do nothing.
    EXPECT_EQ(lent.run(R"(clipboard_set_text("copied"); print("[" + clipboard_get_text() + "]");)"), "[]\n");
    EXPECT_EQ(lent.run("clipboard_set_text(undefined);"),
              "error: runtime error: type error, expected string, found undefined\n");
    // show_message needs a string; the type check runs before any display check.
    EXPECT_EQ(lent.run("show_message(1);"), "error: runtime error: type error, expected string, found integer\n");
}

// No box can be shown without a display: the script learns it, with or without CI. With CI set
// and a display, the text is logged instead of a box that would block the run.
TEST_F(OsScripts, ShowMessageFailsWithoutADisplayAndLogsUnderCi) {
    kiln::kla::testing::TempDir temp;
    testing::LentWorld lent(host, testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp)));
    // SDL_VIDEODRIVER and WAYLAND_DISPLAY are cleared for the whole test, so the runner's own
    // environment cannot change a row.
    anvil::test_support::ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    anvil::test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    struct Row {
        const char* ci;
        const char* display;
        const char* driver;
        // Only CI set with DISPLAY set and no driver logs and returns undefined. No DISPLAY, or
        // the offscreen or dummy driver, counts as no display, with or without CI.
        const char* result;
    } rows[] = {
        {"true", nullptr, nullptr, "error: runtime error: no display to show a message box on\n"},
        {nullptr, nullptr, nullptr, "error: runtime error: no display to show a message box on\n"},
        {nullptr, ":4242", "offscreen", "error: runtime error: no display to show a message box on\n"},
        {"true", ":4242", "dummy", "error: runtime error: no display to show a message box on\n"},
        {"true", ":4242", nullptr, "undefined\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "CI " << (row.ci ? row.ci : "unset") << ", DISPLAY "
                                          << (row.display ? row.display : "unset") << ", driver "
                                          << (row.driver ? row.driver : "unset"));
        anvil::test_support::ScopedEnv ci("CI", row.ci);
        anvil::test_support::ScopedEnv display("DISPLAY", row.display);
        anvil::test_support::ScopedEnv video("SDL_VIDEODRIVER", row.driver);
        anvil::test_support::LogCapture log(runner_log());
        EXPECT_EQ(lent.run(R"(print(show_message("hello there"));)"), row.result);
        // In every row, failing or not, the message text reaches the runner log.
        EXPECT_NE(log.text().find("show_message: hello there"), std::string::npos) << log.text();
    }
}

TEST(OsErrorCodes, Mapping) {
    // ENOENT maps to 2; EACCES and EPERM both map to 5; EISDIR passes through unchanged; 0 maps to
    // 2147483647.
    EXPECT_EQ(os_error_code(ENOENT), 2);
    EXPECT_EQ(os_error_code(EACCES), 5);
    EXPECT_EQ(os_error_code(EPERM), 5);
    EXPECT_EQ(os_error_code(EISDIR), EISDIR);
    EXPECT_EQ(os_error_code(0), 2147483647);
}

// ---- Test-suite dump folders ---------------------------------------------------------------

class FakeQuery final : public ProcessQuery {
public:
    // Answers for chosen pids; any pid not in the map is reported as Running.
    std::map<uint32_t, ProcessState> states;
    // Each pid asked is recorded in order; it is mutable because state() is const.
    mutable std::vector<uint32_t> asked;
    ProcessState state(uint32_t pid) const override {
        asked.push_back(pid);
        auto it = states.find(pid);
        return it == states.end() ? ProcessState::Running : it->second;
    }
};

TEST(DumpFolders, PidFromName) {
    // The name is "test_suite_dump_" followed by a decimal that fits in uint32_t. A leading "+" is
    // accepted.
    EXPECT_EQ(dump_folder_pid("test_suite_dump_4242"), 4242u);
    EXPECT_EQ(dump_folder_pid("test_suite_dump_+7"), 7u);
    EXPECT_EQ(dump_folder_pid("test_suite_dump_4294967295"), 4294967295u);
    // Rejected: no digits, non-digits, 4294967296 (one past uint32_t), a minus sign, a lone "+",
    // trailing characters and the wrong prefix.
    for (std::string_view bad : {"test_suite_dump_", "test_suite_dump_abc", "test_suite_dump_4294967296",
                                 "test_suite_dump_-1", "test_suite_dump_+", "test_suite_dump_1x", "dump_1"}) {
        EXPECT_FALSE(dump_folder_pid(bad).has_value()) << bad;
    }
}

TEST_F(OsScripts, OrphanCleanupWithAFakeQuery) {
    const std::string root = dir + "/orphans";
    for (const char* name : {"test_suite_dump_100", "test_suite_dump_200", "test_suite_dump_300", "test_suite_dump_abc",
                             "test_suite_dump_", "test_suite_dump_400"}) {
        fs::create_directories(root + "/" + name + "/inner");
    }
    fs::create_directories(elsewhere + "/keep");
    // A link named like a dump folder and pointing outside, whose pid is marked Gone.
    fs::create_symlink(elsewhere, root + "/test_suite_dump_500");
    FakeQuery query;
    query.states = {{100, ProcessState::Gone}, {200, ProcessState::Unknown}, {400, ProcessState::Gone},
                    {500, ProcessState::Gone}};
    // Success returns no error text. 400 is the caller's own pid, so its folder is skipped without
    // being asked about.
    EXPECT_FALSE(clean_orphan_dumps_in(root, 400, query).has_value());
    EXPECT_FALSE(fs::exists(root + "/test_suite_dump_100"));  // its process is gone
    EXPECT_TRUE(fs::exists(root + "/test_suite_dump_200"));   // the query failed
    EXPECT_TRUE(fs::exists(root + "/test_suite_dump_300"));   // still running
    EXPECT_TRUE(fs::exists(root + "/test_suite_dump_400"));   // the own folder
    EXPECT_TRUE(fs::exists(root + "/test_suite_dump_abc"));
    EXPECT_TRUE(fs::exists(root + "/test_suite_dump_"));
    EXPECT_TRUE(fs::is_symlink(root + "/test_suite_dump_500"));  // links are left alone
    EXPECT_TRUE(fs::exists(elsewhere + "/keep"));
    // Only 100, 200 and 300 are asked about, in that order. Malformed names, the own pid and the
    // link never reach the query.
    EXPECT_EQ(query.asked, (std::vector<uint32_t>{100, 200, 300}));
    // A missing root returns the system's error text instead of raising.
    EXPECT_EQ(clean_orphan_dumps_in(root + "/missing", 1, query).value_or(""),
              "No such file or directory (os error 2)");
}

TEST_F(OsScripts, OrphanCleanupThroughProc) {
    // The child exits at once and is reaped, so its pid serves as one whose process is gone.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);  // reaped: the id names no process now
    const std::string own = local + "/test_suite_dump_" + std::to_string(::getpid());
    const std::string gone = local + "/test_suite_dump_" + std::to_string(child);
    fs::create_directories(own);
    fs::create_directories(gone + "/saves");
    // get_test_suite_dump gives this process's dump folder under LOCAL_DIR. clean_orphan_dumps
    // removes the reaped child's folder and keeps this one.
    EXPECT_EQ(host.run("print(get_test_suite_dump()); print(clean_orphan_dumps());"), own + "\nundefined\n");
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(OsScripts, CopyUpgradeTargets) {
    // VELMORA_PROJECT_DIR points at project/game. The sources are read from tools/upgrade_targets
    // beside it, under project.
    const std::string project = parent + "/project/game";
    fs::remove_all(parent + "/project");
    fs::create_directories(project);
    fs::create_directories(parent + "/project/tools/upgrade_targets/folder");
    std::ofstream(parent + "/project/tools/upgrade_targets/one.sav") << "1";
    std::ofstream(parent + "/project/tools/upgrade_targets/two.sav") << "2";
    const std::string saves = local + "/test_suite_dump_" + std::to_string(::getpid()) + "/saves";
    {
        anvil::test_support::ScopedEnv unset("VELMORA_PROJECT_DIR", nullptr);
        EXPECT_EQ(host.run("copy_upgrade_targets();"), "error: runtime error: VELMORA_PROJECT_DIR is not set\n");
    }
    anvil::test_support::ScopedEnv set("VELMORA_PROJECT_DIR", project.c_str());
    // The files are copied into the own dump folder's saves, whose path is returned; the subfolder
    // "folder" is not copied.
    EXPECT_EQ(host.run("print(copy_upgrade_targets());"), saves + "\n");
    EXPECT_EQ(read_file(saves + "/one.sav"), "1");
    EXPECT_EQ(read_file(saves + "/two.sav"), "2");
    EXPECT_FALSE(fs::exists(saves + "/folder"));
    fs::remove_all(parent + "/project/tools/upgrade_targets");
    fs::create_directories(parent + "/project/tools/upgrade_targets");
    fs::remove_all(saves);
    // An empty source still creates the saves folder and returns its path.
    EXPECT_EQ(host.run("print(copy_upgrade_targets());"), saves + "\n");  // an empty source folder
    EXPECT_TRUE(fs::is_directory(saves));
    fs::remove_all(parent + "/project/tools");
    // Without a source folder, the system's missing-file error is raised.
    EXPECT_EQ(host.run("copy_upgrade_targets();"), "error: runtime error: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace velmora::runner::api::os
