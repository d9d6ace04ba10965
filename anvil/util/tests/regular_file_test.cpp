/*
 * Tests read_regular_file and open_regular_file against real entries in a fresh temporary folder.
 * Regular files, also reached through a symlink, are read whole into any byte buffer. Missing
 * paths, directories, FIFOs, sockets and character devices come back as a FileError carrying the
 * path, an errno and a reason. Calls that could wait on a FIFO run through call_beside_fifo, and
 * an empty result there means the call waited. The size limit is checked for files whose size is
 * known up front and for /proc files that are counted as they are read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "anvil/util/regular_file.hpp"
#include "anvil/util/testing/fifo.hpp"

namespace {

namespace fs = std::filesystem;
using anvil::test_support::call_beside_fifo;
using anvil::test_support::make_fifo;
using anvil::util::FileError;
using anvil::util::open_regular_file;
using anvil::util::read_regular_file;

// Each test gets its own folder from mkdtemp, removed whole in TearDown. The socket descriptor is
// closed by the destructor, which gtest runs after TearDown.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so `pattern` holds the created folder's path
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "regular_file_XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    // A socket bound at `name`, open for the test's length.
    std::string bind_socket(const std::string& name) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string at = path(name);
        // Copying at most size-1 bytes leaves the value-initialised zero at the end of sun_path,
        // so the path stays terminated.
        at.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
        return at;
    }
    ~RegularFileTest() override {
        if (socket_ >= 0) ::close(socket_);
    }

private:
    std::string dir_;
    // -1 marks that no socket was bound, so the destructor closes nothing.
    int socket_ = -1;
};

TEST_F(RegularFileTest, ReadsRegularFilesWholeAndRefusesEverythingElse) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL; building from a plain char pointer would stop
    // there.
    const std::string text = "{\"settings\": {}}\n\0\xff tail"s;  // any bytes, a NUL among them
    write("plain.json", text);
    write("empty.json", "");
    fs::create_directory(path("folder.json"));
    make_fifo(path("fifo.json"));
    bind_socket("socket.json");
    fs::create_symlink(path("plain.json"), path("link_to_plain.json"));
    fs::create_symlink(path("fifo.json"), path("link_to_fifo.json"));

    // A case with bytes must read back exactly those bytes. One without must fail with the given
    // errno and reason.
    struct Case {
        std::string path;
        std::optional<std::string> bytes;  // none: refused as below
        int os_error = 0;
        std::string reason;
    };
    // Missing, not-a-directory and is-a-directory failures carry the system's errno and its text.
    // The other kinds are refused by file type with EINVAL and a reason naming the kind, and a
    // symlink reports the kind of its target.
    const Case cases[] = {
        {path("plain.json"), text, 0, ""},
        {path("empty.json"), "", 0, ""},
        {path("link_to_plain.json"), text, 0, ""},
        {path("missing.json"), std::nullopt, ENOENT, "No such file or directory (os error 2)"},
        {path("plain.json/below"), std::nullopt, ENOTDIR, "Not a directory (os error 20)"},
        {path("folder.json"), std::nullopt, EISDIR, "Is a directory (os error 21)"},
        {path("fifo.json"), std::nullopt, EINVAL, "it is a FIFO, not a regular file"},
        {path("link_to_fifo.json"), std::nullopt, EINVAL, "it is a FIFO, not a regular file"},
        {path("socket.json"), std::nullopt, EINVAL, "it is a socket, not a regular file"},
        {"/dev/zero", std::nullopt, EINVAL, "it is a character device, not a regular file"},
        {"/dev/null", std::nullopt, EINVAL, "it is a character device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each call is bounded: a FIFO that is waited on fails the case instead of hanging.
        auto read = call_beside_fifo(path("fifo.json"), [&] { return read_regular_file<std::string>(c.path, 1 << 20); });
        // The outer optional is empty only when the call waited on the FIFO. The inner result is
        // the read itself.
        ASSERT_TRUE(read.has_value()) << "the read waited on a FIFO";
        if (c.bytes) {
            ASSERT_TRUE(read->has_value()) << read->error().message();
            EXPECT_EQ(**read, *c.bytes);
            continue;
        }
        ASSERT_FALSE(read->has_value());
        const FileError& error = read->error();
        EXPECT_EQ(error.path, c.path);
        EXPECT_EQ(error.os_error, c.os_error);
        EXPECT_EQ(error.reason, c.reason);
        // The message is the path in backquotes, a colon and the reason.
        EXPECT_EQ(error.message(), "`" + c.path + "`: " + c.reason);
    }
}

TEST_F(RegularFileTest, EveryBufferKindHoldsTheSameBytes) {
    // At 70000 bytes the file is larger than 64 KiB. Because i*7 is cut to a char and 7 shares no
    // factor with 256, every byte value appears, NULs included.
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string file = write("big.bin", bytes);
    EXPECT_EQ(read_regular_file<std::string>(file, bytes.size()).value(), bytes);
    EXPECT_EQ(read_regular_file<std::vector<char>>(file, bytes.size()).value(),
              std::vector<char>(bytes.begin(), bytes.end()));
    EXPECT_EQ(read_regular_file<std::vector<std::uint8_t>>(file, bytes.size()).value(),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Ten bytes pass at a limit of 10. At 9 the known size fails up front with EFBIG and a reason
// naming both numbers.
TEST_F(RegularFileTest, SizeLimitHoldsForFilesThatSayTheirSizeAndThoseThatDoNot) {
    const std::string file = write("ten.txt", "0123456789");
    EXPECT_EQ(read_regular_file<std::string>(file, 10).value(), "0123456789");
    auto over = read_regular_file<std::string>(file, 9);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().os_error, EFBIG);
    EXPECT_EQ(over.error().reason, "file of 10 bytes is larger than the limit of 9");

    // The files of /proc say they are empty; their bytes are counted as they come.
    auto smaps = read_regular_file<std::string>("/proc/self/smaps", 64 << 20);
    ASSERT_TRUE(smaps.has_value()) << smaps.error().message();
    EXPECT_GT(smaps->size(), 4096u);  // past the first step of the buffer
    EXPECT_NE(smaps->find("\nRss:"), std::string::npos);
    EXPECT_EQ(smaps->back(), '\n');
    // /proc/self/status reports no size, so the overflow is found while reading and the reason has
    // no file size in it.
    auto grown = read_regular_file<std::string>("/proc/self/status", 16);
    ASSERT_FALSE(grown.has_value());
    EXPECT_EQ(grown.error().os_error, EFBIG);
    EXPECT_EQ(grown.error().reason, "file is larger than the limit of 16");
}

// The returned descriptor must be in blocking mode and close-on-exec; the one-byte read shows it
// reads from the start.
TEST_F(RegularFileTest, AnOpenedFileReadsBlockingAndIsNotInherited) {
    const std::string file = write("a.txt", "abc");
    auto opened = open_regular_file(file);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC, 0);
    char c = 0;
    EXPECT_EQ(::read(opened->get(), &c, 1), 1);
    EXPECT_EQ(c, 'a');

    // The open must fail with the FIFO reason instead of blocking until a writer appears.
    auto fifo = call_beside_fifo(make_fifo(path("p")), [&] { return open_regular_file(path("p")); });
    ASSERT_TRUE(fifo.has_value()) << "the open waited on a FIFO";
    ASSERT_FALSE(fifo->has_value());
    EXPECT_EQ(fifo->error().message(), "`" + path("p") + "`: it is a FIFO, not a regular file");
}

}  // namespace
