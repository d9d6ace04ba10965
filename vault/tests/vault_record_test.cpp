/*
 * Checks the vault record against bytes laid out by hand with the shared put_u64 and put_str
 * helpers. It covers exact sizes and bytes, independence from insertion order, the length limit
 * and the round trip through deserialize. Malformed records come from RawRecord, which writes
 * fields the writer never emits, and each reader failure is matched to its RecordError. The last
 * tests pin checksums to byte lengths and show which mismatches checksums_match rejects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/tests/test_support.hpp"
#include "vault/vault.hpp"

namespace vault {
namespace {

using testing::put_str;
using testing::put_u64;

// Two text files, a set tag, a three-byte farm and two checksums, one of them ("gone") naming no
// text file; "b" is inserted before "a", so name order can show in the bytes.
Vault sample_vault() {
    Vault v;
    v.text_files["b"] = "xy";
    v.text_files["a"] = "\xC3\xA9";  // é
    v.valid_tag = true;
    v.farm = {1, 2, 3};
    v.checksums["a"] = 2;
    v.checksums["gone"] = 7;
    return v;
}

TEST(VaultRecord, EmptyVaultIsTwentyFiveBytes) {
    const Vault empty;
    const auto bytes = empty.to_record_bytes();
    ASSERT_TRUE(bytes);
    // The text file count, farm length and checksum count are three u64 zeros (24 bytes), and the
    // valid tag adds one zero byte.
    EXPECT_EQ(*bytes, std::vector<uint8_t>(25, 0));
    const auto back = Vault::deserialize(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, empty);
    EXPECT_FALSE(back->valid_tag);
}

TEST(VaultRecord, FieldsInOrderAndMapsInNameOrder) {
    std::vector<uint8_t> expected;
    // The entries are laid out as "a" then "b", although sample_vault inserts "b" first.
    put_u64(expected, 2);
    put_str(expected, "a");
    put_str(expected, "\xC3\xA9");
    put_str(expected, "b");
    put_str(expected, "xy");
    // The valid tag byte sits between the text files and the farm.
    expected.push_back(1);
    put_str(expected, "\x01\x02\x03");
    put_u64(expected, 2);
    put_str(expected, "a");
    put_u64(expected, 2);
    put_str(expected, "gone");
    put_u64(expected, 7);

    const Vault v = sample_vault();
    EXPECT_EQ(v.record_length(), expected.size());
    // Each text entry costs 16 bytes of length prefixes plus its name and text, and each checksum
    // costs 16 bytes (name length and value) plus its name; 25 is the fixed part and 3 is the
    // farm.
    EXPECT_EQ(v.record_length(), 25u + 3 + (16 + 1 + 2) + (16 + 1 + 2) + (16 + 1) + (16 + 4));
    const auto bytes = v.to_record_bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expected);

    // Built in another order, the same vault gives the same bytes.
    Vault again;
    again.checksums["gone"] = 7;
    again.checksums["a"] = 2;
    again.farm = {1, 2, 3};
    again.valid_tag = true;
    again.text_files["b"] = "xy";
    again.text_files["a"] = "\xC3\xA9";
    EXPECT_EQ(*again.to_record_bytes(), expected);
    EXPECT_EQ(*Vault::deserialize(expected), v);
}

TEST(VaultRecord, WriterRefusesRecordsOverTheLimit) {
    Vault v;
    v.farm.resize(100);
    const auto refused = v.to_record_bytes(124);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, EncodeError::Kind::RecordTooLarge);
    // 25 fixed bytes plus a 100-byte farm make 125, one over the limit of 124, so the writer
    // refuses and reports both numbers; a limit of exactly 125 is accepted.
    EXPECT_EQ(refused.error().record_length, 125u);
    EXPECT_EQ(refused.error().message(), "the vault record would be 125 bytes, over the limit of 124 bytes");
    EXPECT_TRUE(v.to_record_bytes(125));
    EXPECT_EQ(kMaxRecordBytes, uint64_t{64} << 20);
}

TEST(VaultRecord, EveryTruncationFailsAndTrailingBytesAreIgnored) {
    const auto full = *sample_vault().to_record_bytes();
    // Every prefix, from empty to one byte short, ends inside some field, so each must fail with
    // UnexpectedEnd rather than decode part of a vault.
    for (size_t n = 0; n < full.size(); ++n) {
        const auto r = Vault::deserialize(std::span(full).first(n));
        ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
        EXPECT_EQ(r.error(), RecordError::UnexpectedEnd);
    }
    // Bytes after the last checksum are never read, so the result still equals the sample.
    auto longer = full;
    longer.insert(longer.end(), {0xFF, 0xFE, 0x00, 0x01});
    const auto r = Vault::deserialize(longer);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, sample_vault());
}

// A record built field by field, for the cases the writer never produces.
struct RawRecord {
    std::vector<std::pair<std::string, std::string>> texts;
    uint8_t tag = 0;
    std::string farm;
    std::vector<std::pair<std::string, uint64_t>> checksums;

    // Lays the fields out in the record's order with the same helpers. It takes the tag as a raw
    // byte and keeps repeated names, which Vault's maps cannot hold.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        put_u64(out, texts.size());
        for (const auto& [n, t] : texts) {
            put_str(out, n);
            put_str(out, t);
        }
        out.push_back(tag);
        put_str(out, farm);
        put_u64(out, checksums.size());
        for (const auto& [n, c] : checksums) {
            put_str(out, n);
            put_u64(out, c);
        }
        return out;
    }
};

TEST(VaultRecord, ReaderErrors) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        RecordError error;
    };
    // A text file count of 2^64 - 1 followed by nothing, so the first name's length cannot be
    // read.
    std::vector<uint8_t> huge_count;
    put_u64(huge_count, ~uint64_t{0});
    // Zero text files and tag 0, then a farm length of 2^62 with only 64 bytes after it, so the
    // length check refuses the run before anything is allocated.
    std::vector<uint8_t> huge_farm;
    put_u64(huge_farm, 0);
    huge_farm.push_back(0);
    put_u64(huge_farm, uint64_t{1} << 62);
    huge_farm.resize(huge_farm.size() + 64);
    // One text file whose name length, 2^64 - 5, is far beyond the empty remainder.
    std::vector<uint8_t> huge_name;
    put_u64(huge_name, 1);
    put_u64(huge_name, ~uint64_t{0} - 4);

    const std::vector<Case> cases = {
        {"valid_tag 2", RawRecord{{}, 2, "", {}}.bytes(), RecordError::InvalidBool},
        {"valid_tag 255", RawRecord{{}, 255, "", {}}.bytes(), RecordError::InvalidBool},
        {"name not UTF-8", RawRecord{{{"\xFF", "x"}}, 0, "", {}}.bytes(), RecordError::InvalidUtf8},
        {"text not UTF-8", RawRecord{{{"a", "ok\xC3"}}, 0, "", {}}.bytes(), RecordError::InvalidUtf8},
        {"surrogate in text", RawRecord{{{"a", "\xED\xA0\x80"}}, 0, "", {}}.bytes(), RecordError::InvalidUtf8},
        {"checksum name not UTF-8", RawRecord{{}, 0, "", {{"\xC0\xAF", 1}}}.bytes(), RecordError::InvalidUtf8},
        {"huge text count", huge_count, RecordError::UnexpectedEnd},
        {"huge farm length", huge_farm, RecordError::UnexpectedEnd},
        {"huge name length", huge_name, RecordError::UnexpectedEnd},
    };
    for (const Case& c : cases) {
        const auto r = Vault::deserialize(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(VaultRecord, RepeatedNamesKeepTheLaterValue) {
    // "save" appears twice among the texts and twice among the checksums; the maps should end with
    // two texts and one checksum, each holding the later value.
    const RawRecord raw{{{"save", "first"}, {"other", "x"}, {"save", "second"}}, 1, "farm", {{"save", 5}, {"save", 6}}};
    const auto r = Vault::deserialize(raw.bytes());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text_files.size(), 2u);
    EXPECT_EQ(r->text_files.at("save"), "second");
    EXPECT_EQ(r->checksums.size(), 1u);
    EXPECT_EQ(r->checksums.at("save"), 6u);
    EXPECT_TRUE(r->valid_tag);
    EXPECT_EQ(r->farm, testing::bytes_of("farm"));
}

TEST(VaultChecksums, AreByteLengths) {
    Vault v;
    v.text_files["accent"] = "\xC3\xA9";  // é: one character, two bytes
    v.text_files["empty"] = "";
    v.checksums["stale"] = 1;
    v.update_checksums();
    // update_checksums rebuilds the table from the text files alone, so "stale" is dropped, the
    // two-byte accent records 2 and the empty text records 0.
    EXPECT_EQ(v.checksums, (Vault::Checksums{{"accent", 2}, {"empty", 0}}));
    EXPECT_TRUE(v.checksums_match());
}

TEST(VaultChecksums, MatchTable) {
    struct Case {
        const char* name;
        Vault::TextFiles texts;
        Vault::Checksums checksums;
        bool match;
    };
    // A text file with no checksum entry fails even when its text is empty, while checksums that
    // name no text file never matter.
    const std::vector<Case> cases = {
        {"no text files, no checksums", {}, {}, true},
        {"no text files, extra checksums", {}, {{"x", 3}}, true},
        {"extra names are ignored", {{"a", "abc"}}, {{"a", 3}, {"b", 9}}, true},
        {"one byte longer", {{"a", "abcd"}}, {{"a", 3}}, false},
        {"one byte shorter", {{"a", "ab"}}, {{"a", 3}}, false},
        {"missing entry", {{"a", "abc"}, {"b", ""}}, {{"a", 3}}, false},
        {"empty checksums", {{"a", ""}}, {}, false},
    };
    for (const Case& c : cases) {
        Vault v;
        v.text_files = c.texts;
        v.checksums = c.checksums;
        EXPECT_EQ(v.checksums_match(), c.match) << c.name;
    }
}

}  // namespace
}  // namespace vault
