#pragma once
// Our reader of zip archives: the end-of-central-directory record (ZIP64 included), the central
// directory and each entry's local header, over a memory-mapped archive file.
//
// The archive is untrusted content. Opening refuses archives whose entries overlap one another,
// whose names leave the archive (absolute, "..", NUL) or are not UTF-8, and any structure that
// points outside the file. Reading an entry inflates it no further than its declared size and
// checks its length and CRC-32.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/mapped_file.hpp"

namespace kiln::kla {

enum class ZipCompressionKind : std::uint8_t { Stored, Deflated, Unsupported };

struct ZipCompression {
    ZipCompressionKind kind = ZipCompressionKind::Stored;
    std::uint16_t method = 0;  // the zip method number
    // "Stored", "Deflated", "Unsupported(12)"
    std::string text() const;
};

struct ZipEntry {
    std::string name;  // "/"-separated, relative to the archive
    std::uint64_t data_start = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    ZipCompression compression;
    std::uint32_t crc32 = 0;
    bool encrypted = false;
};

class ZipArchiveData {
public:
    // Maps and opens the archive file. Errors: "failed to open archive `{}`", "failed to reopen
    // zip archive over mmap", "failed to read entry index {}", each over its cause.
    static KlaResult<std::shared_ptr<const ZipArchiveData>> open(const std::string& path);
    // The same over bytes in memory.
    static KlaResult<std::shared_ptr<const ZipArchiveData>> from_bytes(Bytes bytes);

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // File entries in central-directory order; directories ("name/") are left out.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The last entry of that exact name, or null.
    const ZipEntry* find(std::string_view name) const;
    // The entries inside `folder` and its subfolders, in archive order. The folder matches whole
    // components only: "sprites" holds "sprites/a.png", not "sprites2/a.png"; "" holds everything.
    std::vector<const ZipEntry*> entries_below(std::string_view folder) const;

    KlaResult<Bytes> read_entry(const ZipEntry& entry) const { return read_entry_from(bytes_, entry); }
    KlaResult<std::string> read_entry_text(const ZipEntry& entry) const;
    // The entry at `path` ("\" read as "/"): "entry {} not found in archive" when there is none.
    KlaResult<Bytes> read(std::string_view path) const;
    // The entry named by `path` ("\" read as "/"), or the not-found error.
    KlaResult<const ZipEntry*> lookup(std::string_view path) const;

    static KlaResult<Bytes> read_entry_from(std::span<const std::uint8_t> archive, const ZipEntry& entry);

private:
    ZipArchiveData() = default;
    static KlaResult<std::shared_ptr<const ZipArchiveData>> parse(std::shared_ptr<ZipArchiveData> data);

    std::variant<std::monostate, MappedFile, Bytes> storage_;
    std::span<const std::uint8_t> bytes_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace kiln::kla
