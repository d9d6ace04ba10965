/*
 * Tests how a Vault becomes a zlib-compressed file and back: the encoded bytes, a round trip
 * through disk, a table of broken and odd inputs with the error each must give, the inflation size
 * limit, and File::open_read refusing anything but a regular file. Failures while inflating are
 * expected as ReadSourceBuffer, and failures while parsing the inflated record as
 * DeserializeSourceBuffer. Raw records are built in the layout: entry count, name and text pairs,
 * a valid_tag byte, then two u64 fields.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vault/inflate.hpp"
#include "vault/tests/test_support.hpp"
#include "vault/vault.hpp"

namespace vault {
namespace {

using testing::bytes_of;
using testing::put_str;
using testing::put_u64;
using testing::zlib_compress;

// Fills every part of a Vault, including a non-ASCII name and text and 100000 farm bytes, then
// calls update_checksums once the fields are set.
Vault rich_vault() {
    Vault v;
    v.text_files["player"] = R"({"name":"Wren","gold":120})";
    v.text_files["world"] = std::string(70000, 'w');  // more than one 32 KiB step
    v.text_files["\xC3\xA9t\xC3\xA9"] = "\xE2\x98\x80";
    v.valid_tag = true;
    // The shift applies after the multiplication, and the cast keeps only the low byte, giving a
    // varied byte pattern.
    for (int i = 0; i < 100000; ++i) v.farm.push_back(static_cast<uint8_t>(i * 7919 >> 3));
    v.update_checksums();
    return v;
}

TEST(VaultFile, EmptyVaultStartsWithTheZlibHeaderAndDecodesEqual) {
    const auto file = Vault{}.encode();
    ASSERT_TRUE(file);
    ASSERT_GE(file->size(), 2u);
    // 0x78 0x9C is the zlib header for default compression.
    EXPECT_EQ((*file)[0], 0x78);
    EXPECT_EQ((*file)[1], 0x9C);
    const auto record = inflate_zlib(*file, kMaxRecordBytes);
    ASSERT_TRUE(record);
    // An empty record is 25 bytes: an 8-byte count of zero, the 1-byte valid_tag and two 8-byte
    // zero fields.
    EXPECT_EQ(record->size(), 25u);
    const auto back = Vault::decode_bytes(*file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Vault{});
}

TEST(VaultFile, RoundTripThroughAFile) {
    testing::TempDir dir;
    const Vault v = rich_vault();
    const auto bytes = v.encode();
    ASSERT_TRUE(bytes);
    // Encoding the same vault twice must give identical bytes.
    EXPECT_EQ(*v.encode(), *bytes);  // one vault, one file
    testing::write_bytes(dir / "game.sav", *bytes);
    auto file = File::open_read(dir / "game.sav");
    ASSERT_TRUE(file);
    const auto back = Vault::decode(std::move(*file));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

// Builds a 49-byte record: 8 for the count of one, 12 each for "save" and "text", 1 for the given
// valid_tag, and 16 for two zero u64 fields.
std::vector<uint8_t> record_with_tag(uint8_t tag) {
    std::vector<uint8_t> r;
    put_u64(r, 1);
    put_str(r, "save");
    put_str(r, "text");
    r.push_back(tag);
    put_u64(r, 0);
    put_u64(r, 0);
    return r;
}

TEST(VaultFile, DecodeTable) {
    const auto good = *rich_vault().encode();
    ASSERT_GT(good.size(), 100u);
    auto bad_trailer = good;
    // Flipping the low bit of the last byte breaks the Adler-32 trailer while leaving the deflate
    // data intact.
    bad_trailer[good.size() - 1] = static_cast<uint8_t>(good[good.size() - 1] ^ 0x01);
    auto bad_body = good;
    bad_body[bad_body.size() / 2] ^= 0xFF;
    bad_body[bad_body.size() / 2 + 1] ^= 0xFF;
    auto after_stream = good;
    after_stream.insert(after_stream.end(), {'j', 'u', 'n', 'k'});

    auto truncated_record = record_with_tag(1);
    // Dropping 3 bytes leaves only 5 of the last u64's 8 bytes.
    truncated_record.resize(truncated_record.size() - 3);
    // The name starts at index 16, after the 8-byte entry count and the 8-byte name length;
    // valid_tag 0 is accepted elsewhere, so only the name is wrong here.
    auto non_utf8 = record_with_tag(0);
    non_utf8[8 + 8] = 0xFF;  // first byte of the name
    auto trailing = record_with_tag(1);
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Two entries with the same name; decoding keeps the later text, as checked after the table.
    std::vector<uint8_t> repeated;
    put_u64(repeated, 2);
    put_str(repeated, "save");
    put_str(repeated, "old");
    put_str(repeated, "save");
    put_str(repeated, "new");
    repeated.push_back(0);
    put_u64(repeated, 0);
    put_u64(repeated, 0);

    using E = VaultOpenError;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::optional<E> error;
    };
    // A case with no error must decode: trailing bytes after the stream or the record, a repeated
    // name and a level-9 stream with its different header are all accepted.
    const std::vector<Case> cases = {
        {"not zlib", bytes_of("this is not a save"), E::ReadSourceBuffer},
        {"empty file", {}, E::ReadSourceBuffer},
        {"header only", {0x78, 0x9C}, E::ReadSourceBuffer},
        {"raw deflate without header", std::vector<uint8_t>(good.begin() + 2, good.end()), E::ReadSourceBuffer},
        {"stream cut before its trailer", std::vector<uint8_t>(good.begin(), good.end() - 4), E::ReadSourceBuffer},
        {"stream cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), E::ReadSourceBuffer},
        {"wrong trailing checksum", bad_trailer, E::ReadSourceBuffer},
        {"corrupt deflate data", bad_body, E::ReadSourceBuffer},
        {"record ends inside a field", zlib_compress(truncated_record), E::DeserializeSourceBuffer},
        {"valid_tag 2", zlib_compress(record_with_tag(2)), E::DeserializeSourceBuffer},
        {"name not UTF-8", zlib_compress(non_utf8), E::DeserializeSourceBuffer},
        {"bytes after the stream", after_stream, std::nullopt},
        {"bytes after the record", zlib_compress(trailing), std::nullopt},
        {"repeated name", zlib_compress(repeated), std::nullopt},
        {"other compression level", zlib_compress(record_with_tag(1), 9), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = Vault::decode_bytes(c.file);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            // The streamed message is evaluated only when the expectation fails, so r.error() is
            // read only from a failed result.
            EXPECT_TRUE(r) << c.name << ": " << message(r.error());
        }
    }
    EXPECT_EQ(Vault::decode_bytes(zlib_compress(repeated))->text_files.at("save"), "new");
    // Bytes after the zlib stream are ignored entirely: the vault still decodes equal to the
    // original.
    EXPECT_EQ(*Vault::decode_bytes(after_stream), rich_vault());
}

TEST(VaultFile, DecodingStopsPastTheRecordLimit) {
    const auto empty = *Vault{}.encode();
    // The limit counts inflated record bytes and is inclusive: 25 passes for the 25-byte empty
    // record, and 24 fails.
    EXPECT_TRUE(Vault::decode_bytes(empty, 25));
    const auto over = Vault::decode_bytes(empty, 24);
    ASSERT_FALSE(over);
    // Going over the limit is an inflate failure, so it reports ReadSourceBuffer rather than
    // DeserializeSourceBuffer.
    EXPECT_EQ(over.error(), VaultOpenError::ReadSourceBuffer);

    // A small stream that inflates far past the limit stops there, whatever its record says.
    const auto bomb = zlib_compress(std::vector<uint8_t>(8 << 20, 0), 9);
    const auto inflated = inflate_zlib(bomb, 1 << 20);
    ASSERT_FALSE(inflated);
    EXPECT_EQ(inflated.error().kind, InflateError::Kind::TooLarge);
    EXPECT_EQ(inflated.error().message(), "inflated data is over the limit of 1048576 bytes");
    // 8 << 20 is 8388608 bytes, exactly the inflated size, so a limit equal to the size passes.
    EXPECT_EQ(inflate_zlib(bomb, 8 << 20)->size(), size_t{8} << 20);
}

TEST(VaultFile, UnreadableFileIsReadSourceBuffer) {
    testing::TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // opens, but does not read
    ASSERT_GE(fd, 0);
    // Reading from a directory descriptor fails, and decode reports that as ReadSourceBuffer.
    const auto r = Vault::decode(File(fd));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VaultOpenError::ReadSourceBuffer);
}

// Only a regular file is opened: a pipe in its place is refused at once instead of waited on.
TEST(VaultFile, OnlyRegularFilesOpen) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.sav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.sav");
    // Each rejected path has its own errc: a missing file gives no_such_file_or_directory, a FIFO
    // gives invalid_argument, and a directory gives is_a_directory.
    const struct {
        const char* name;
        std::errc error;
    } cases[] = {
        {"missing.sav", std::errc::no_such_file_or_directory},
        {"pipe.sav", std::errc::invalid_argument},
        {"folder.sav", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = File::open_read(dir / c.name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), std::make_error_code(c.error));
    }
}

TEST(VaultFile, OpenErrorMessages) {
    EXPECT_EQ(message(VaultOpenError::ReadSourceBuffer), "failed to read source buffer");
    EXPECT_EQ(message(VaultOpenError::DeserializeSourceBuffer),
              "failed to deserialize source buffer with the vault record encoding");
    EXPECT_EQ(message(VaultOpenError::OpenFile), "failed to open the file");
    // This check fixes OpenFile at the value 2, so reordering the enum makes it fail.
    EXPECT_EQ(static_cast<int>(VaultOpenError::OpenFile), 2);
}

}  // namespace
}  // namespace vault
