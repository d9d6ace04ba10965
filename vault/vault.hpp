#pragma once
// A save game in memory: named text files, a validity flag, the farm buffer's bytes and a table of
// checksums, with the fixed-width little-endian record that vault files hold (compressed, see
// vault_file.hpp). Both maps iterate in name order, so one vault always gives the same bytes.
//
// The record, all integers u64 little-endian unless said otherwise, no padding:
//   text file count, then per entry: name length, name, text length, text
//   valid_tag (one byte, 0 or 1)
//   farm length, farm bytes
//   checksum count, then per entry: name length, name, value

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "vault/file.hpp"

namespace vault {

class FileSystem;

// The most record bytes a vault may have: 64 MiB. The writer refuses to make more and the reader
// stops inflating past it, so a file of a few KiB that claims gigabytes costs at most this much
// memory to refuse. A save of a game well under way (a 1 MiB farm and fifty texts of 20 KiB, the
// vault benchmark's) is about 2 MiB of record, so real saves stay far below the bound.
inline constexpr uint64_t kMaxRecordBytes = uint64_t{64} << 20;

// Failure of `Vault::to_record_bytes` and `Vault::encode`.
struct EncodeError {
    enum class Kind : uint8_t { RecordTooLarge, Compress };
    Kind kind;
    uint64_t record_length = 0;  // RecordTooLarge (saturated at 2^64 - 1)
    uint64_t limit = 0;          // RecordTooLarge
    std::string detail;          // Compress: the compressor's message
    std::string message() const;
};

// Why a record did not decode. `Vault::decode` reports all of them as one `VaultOpenError`.
enum class RecordError : uint8_t { UnexpectedEnd, InvalidBool, InvalidUtf8 };
std::string_view record_error_message(RecordError e);

// Failure of reading a vault file; the numbers are the codes scripts may see.
enum class VaultOpenError : uint8_t { ReadSourceBuffer = 0, DeserializeSourceBuffer = 1, OpenFile = 2 };
std::string_view message(VaultOpenError e);

// Failure of `Vault::from_dir`: the reason text of the migration's records.
struct PackError {
    std::string message;
};

struct Vault {
    using TextFiles = std::map<std::string, std::string, std::less<>>;
    using Checksums = std::map<std::string, uint64_t, std::less<>>;

    TextFiles text_files;
    bool valid_tag = false;
    std::vector<uint8_t> farm;
    // Per file name, the byte length its text had when the checksums were last recorded.
    Checksums checksums;

    // 25 + farm length + Σ (16 + name + text) over text files + Σ (16 + name) over checksums,
    // in checked 64-bit arithmetic; none when it does not fit in 64 bits.
    std::optional<uint64_t> record_length() const;
    // The record in one allocation of its exact length; refused beyond `max_record_bytes`.
    anvil::Result<std::vector<uint8_t>, EncodeError> to_record_bytes(uint64_t max_record_bytes = kMaxRecordBytes) const;
    // Reads a record. Trailing bytes are ignored; a name read twice keeps the later value. Never
    // allocates more than the bytes present can fill, whatever a stored count or length says.
    static anvil::Result<Vault, RecordError> deserialize(std::span<const uint8_t> record);

    // The whole content of a vault file: the record as one zlib stream at level 6.
    anvil::Result<std::vector<uint8_t>, EncodeError> encode(uint64_t max_record_bytes = kMaxRecordBytes) const;
    // The same into `file`, whose storage is reused; the record passes through a buffer that the
    // calling thread keeps, so a warm save allocates nothing.
    anvil::Result<void, EncodeError> encode_into(std::vector<uint8_t>& file,
                                                 uint64_t max_record_bytes = kMaxRecordBytes) const;
    // Reads a vault file from the start of `file` (closed when this returns): the zlib stream is
    // read in 32 KiB steps and inflated, at most `max_record_bytes` of it, then the record decoded.
    // A vault is decoded whole or not at all. On failure `reason`, when given, receives the cause
    // for the log (the error itself is only the code scripts see).
    static anvil::Result<Vault, VaultOpenError> decode(File file, uint64_t max_record_bytes = kMaxRecordBytes,
                                                       std::string* reason = nullptr);
    // The same over the bytes of a vault file in memory.
    static anvil::Result<Vault, VaultOpenError> decode_bytes(std::span<const uint8_t> file_bytes,
                                                             uint64_t max_record_bytes = kMaxRecordBytes,
                                                             std::string* reason = nullptr);

    // Rebuilds `checksums` from the text files: one entry each, its text's byte length.
    void update_checksums();
    // True when every text file has a checksum entry equal to its text's byte length (extra
    // entries are ignored).
    bool checksums_match() const;

    // Packs a save folder of the older layout (see migration.hpp): its regular files in name
    // order, links ignored. The folder is listed and read through `fs`.
    static anvil::Result<Vault, PackError> from_dir(const std::filesystem::path& dir, bool valid_tag, FileSystem& fs);

    friend bool operator==(const Vault&, const Vault&) = default;

private:
    anvil::Result<uint64_t, EncodeError> checked_record_length(uint64_t max_record_bytes) const;
    // Writes the record into exactly record_length() bytes.
    void write_record(std::span<uint8_t> out) const;
};

}  // namespace vault
