#pragma once
// Our reader of zip archives: the end-of-central-directory record (ZIP64 included), the central
// directory and each entry's local header, over a memory-mapped archive file.
//
// The archive is untrusted content. Opening refuses archives whose entries overlap one another,
// whose names leave the archive (absolute, "..", NUL) or are not UTF-8, and any structure that
// points outside the file. Reading an entry inflates it no further than its declared size and
// checks its length and CRC-32.
//
// The file may also be cut or rewritten while the game runs. Every read out of the mapping (the
// opening parse, entries, the whole archive) is guarded (`mapped_file.hpp`), so a cut archive
// gives "`assets.zip` was cut or changed while it was read" rather than SIGBUS. A cut inside the
// last page still mapped faults nowhere (that page reads as zeros), and a rewrite in place puts
// other bytes under the mapping; either fails the entry's checks. An entry that fails them while
// the file has changed since it was opened (`MappedFile::changed`) gives the same error, and so
// does a read of the whole archive that ends over a file cut or grown, or whose bytes changed
// under that read (`read_whole`). The file is asked only then, so reading an entry costs no system
// call: one that passes its checks is taken as written.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
    // zip archive over mmap `{}`" (with the path), "failed to read entry index {}", each over its
    // cause.
    static KlaResult<std::shared_ptr<const ZipArchiveData>> open(const std::string& path);
    // The same over bytes in memory; its errors name no path.
    static KlaResult<std::shared_ptr<const ZipArchiveData>> from_bytes(Bytes bytes);

    std::uint64_t size() const { return bytes_.size(); }
    // Runs `read(bytes)` over the whole archive under guard and returns what it returns. `read`
    // follows `run_guarded`'s rule (it holds nothing that needs undoing) and gives a value that
    // two reads of the same bytes give alike, a digest, say. A cut archive abandons it, and one cut
    // or grown by the time it ends gives `cut_error`. One whose size held but whose times moved
    // since the open is read once more: a write in place moves them, but so do a chmod, a hard
    // link and a touch, which leave every byte as it was. Only a second value unlike the first
    // says that the bytes changed, and gives `cut_error`.
    //
    // So a rewrite of the same size is refused only when it lands under this read, behind its
    // position. One that has wholly landed before the read reaches it, at any moment from the
    // open on (at start-up, that is the whole asset load), gives both reads the new bytes, and
    // their value is returned without an error. Entries read after it are still checked against
    // the directory read at the open.
    template <class Read>
    auto read_whole(Read&& read) const -> KlaResult<std::invoke_result_t<Read&, std::span<const std::uint8_t>>> {
        using Value = std::invoke_result_t<Read&, std::span<const std::uint8_t>>;
        static_assert(std::is_trivially_copyable_v<Value>, "a read abandoned by a jump must leave nothing to undo");
        struct Call {
            std::remove_reference_t<Read>& read;
            std::span<const std::uint8_t> bytes;
            Value value;
        };
        auto once = [&](Value& out) {
            Call call{read, bytes_, Value{}};
            const bool whole = run_guarded(
                bytes_, [](void* p) { auto* c = static_cast<Call*>(p); c->value = c->read(c->bytes); }, &call);
            out = call.value;
            return whole;
        };
        Value first{};
        if (once(first)) {
            switch (file_change()) {
                case MappedFile::Change::None: return first;
                case MappedFile::Change::Resized: break;
                case MappedFile::Change::TimesOnly: {
                    say_read_again();
                    Value second{};
                    if (once(second) && second == first && file_change() != MappedFile::Change::Resized) return first;
                    break;
                }
            }
        }
        cut_seen_.store(true, std::memory_order_relaxed);
        return anvil::unexpected(cut_error());
    }
    // "`assets.zip` was cut or changed while it was read".
    anvil::util::ErrorReport cut_error() const { return archive_cut_error(path_); }
    // Whether any read has met the archive cut. Readers that pass over a file they cannot read
    // (the listings, the parallel load) pass over such a one too; their caller asks this after.
    bool was_cut() const { return cut_seen_.load(std::memory_order_relaxed); }
    // File entries in central-directory order; directories ("name/") are left out.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The last entry of that exact name, or null.
    const ZipEntry* find(std::string_view name) const;
    // The entries inside `folder` and its subfolders, in archive order. The folder matches whole
    // components only: "sprites" holds "sprites/a.png", not "sprites2/a.png"; "" holds everything.
    std::vector<const ZipEntry*> entries_below(std::string_view folder) const;

    // An entry's bytes; one that declares more than `max_size` bytes is refused before any is read.
    KlaResult<Bytes> read_entry(const ZipEntry& entry, std::uint64_t max_size = kMaxDataFileSize) const {
        return read_entry_from(bytes_, entry, path_, max_size, &cut_seen_, std::get_if<MappedFile>(&storage_));
    }
    KlaResult<std::string> read_entry_text(const ZipEntry& entry, std::uint64_t max_size = kMaxDataFileSize) const;
    // The entry at `path` ("\" read as "/"): "entry {} not found in archive" when there is none.
    KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size = kMaxDataFileSize) const;
    // The entry named by `path` ("\" read as "/"), or the not-found error.
    KlaResult<const ZipEntry*> lookup(std::string_view path) const;

    // An entry of the archive `archive`, which lies at `archive_path` (named when it was cut, and
    // then `cut_seen` set). `file`, when `archive` is its mapping, is asked whether it changed
    // when the entry fails its checks.
    static KlaResult<Bytes> read_entry_from(std::span<const std::uint8_t> archive, const ZipEntry& entry,
                                            std::string_view archive_path, std::uint64_t max_size = kMaxDataFileSize,
                                            std::atomic<bool>* cut_seen = nullptr, const MappedFile* file = nullptr);
    static anvil::util::ErrorReport archive_cut_error(std::string_view archive_path);

private:
    ZipArchiveData() = default;
    static KlaResult<std::shared_ptr<const ZipArchiveData>> parse(std::shared_ptr<ZipArchiveData> data);
    // What has happened to the mapped file since it was opened; nothing for bytes in memory.
    MappedFile::Change file_change() const {
        const auto* file = std::get_if<MappedFile>(&storage_);
        return file ? file->change() : MappedFile::Change::None;
    }
    // Logs that the archive is read whole again because its times moved.
    void say_read_again() const;

    std::string path_;
    std::variant<std::monostate, MappedFile, Bytes> storage_;
    std::span<const std::uint8_t> bytes_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    mutable std::atomic<bool> cut_seen_{false};
};

}  // namespace kiln::kla
