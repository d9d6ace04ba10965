/*
 * Opens a zip archive held either in a memory mapping or in owned bytes, checks its whole
 * structure up front, and reads single entries back out as stored or inflated bytes. Opening finds
 * the end record, follows the ZIP64 locator when its fields are saturated, copies the central
 * directory, validates each entry's name and local header, rejects overlapping entries and builds
 * a name index. Each read of archive bytes goes through copy_guarded, so a file cut while mapped
 * becomes an error instead of a fault. Reading an entry checks bounds, encryption and the caller's
 * size limit before decoding, then checks the length and CRC-32. Damage seen on a mapped file that
 * has changed since it was opened is reported as a cut.
 */
#include "kiln/kla/zip_archive.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "kiln/kla/asset_log.hpp"
#include "kiln/kla/bounded_inflate.hpp"

#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

// Used in error text. An unsupported method keeps its raw number, so method 99 prints as
// "Unsupported(99)".
std::string ZipCompression::text() const {
    switch (kind) {
        case ZipCompressionKind::Stored: return "Stored";
        case ZipCompressionKind::Deflated: return "Deflated";
        case ZipCompressionKind::Unsupported: break;
    }
    return fmt::format("Unsupported({})", method);
}

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
// Fixed sizes of the end record, a central header and a local header, before their variable-length
// name, extra and comment fields.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// Little-endian fields of a byte span; callers check bounds first.
struct Le {
    std::span<const std::uint8_t> b;
    // Assembles the low byte first: bytes 0x34, 0x12 give 0x1234. u32 and u64 are built from two
    // halves in the same way.
    std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
    std::uint32_t u32(std::uint64_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    std::uint64_t u64(std::uint64_t at) const {
        return static_cast<std::uint64_t>(u32(at)) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
    }
    // Whether [at, at + len) lies inside, without overflow.
    bool fits(std::uint64_t at, std::uint64_t len) const { return at <= b.size() && len <= b.size() - at; }
};

// Wraps a message as a structural failure of opening. The path is named only when it is known;
// from_bytes leaves it empty.
ErrorReport structure_error(std::string_view path, std::string message) {
    std::string context = "failed to reopen zip archive over mmap";
    if (!path.empty()) context += fmt::format(" `{}`", path);
    return ErrorReport(std::move(message)).context(std::move(context));
}

ErrorReport entry_error(std::size_t index, std::string message) {
    return ErrorReport(std::move(message)).context(fmt::format("failed to read entry index {}", index));
}

// Names are keys inside the archive, never written anywhere; still, a name that climbs out of
// the archive or is absolute marks a hostile archive.
bool name_leaves_archive(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return true;
    if (name.starts_with('/') || name.starts_with('\\')) return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // a drive letter
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t end = name.find_first_of("/\\", i);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(i, end - i) == "..") return true;
        i = end + 1;
    }
    return false;
}

// Where the central directory lies and how many entries it lists. end_at bounds the directory,
// which must end before it.
struct EndRecord {
    std::uint64_t end_at = 0;  // offset of the end record (or of the ZIP64 one)
    std::uint64_t entries = 0;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;
};

// The parts of the archive that opening reads, copied out of it under guard: the file may be cut
// while it is parsed. Callers check that a range fits before asking for it.
struct Pieces {
    std::span<const std::uint8_t> all;
    std::string_view path;

    // Resizes out to len and fills it through copy_guarded. False means the read faulted, which is
    // taken as the file being cut. The subspan itself is not range-checked here.
    bool copy(std::uint64_t at, std::uint64_t len, std::vector<std::uint8_t>& out) const {
        out.resize(static_cast<std::size_t>(len));
        return copy_guarded(all.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len)), out.data());
    }
    // Reports a cut with the same structural context as other opening failures.
    ErrorReport cut() const { return structure_error(path, ZipArchiveData::archive_cut_error(path).message()); }
};

// Finds the last end-of-central-directory signature, then follows the ZIP64 locator when any
// count, size or offset is saturated. Finally it checks that the directory lies before the end
// record it came from.
KlaResult<EndRecord> find_end_record(const Pieces& in) {
    const std::uint64_t size = in.all.size();
    if (size < kEndSize) return anvil::unexpected(structure_error(in.path, "file is too short to be a zip archive"));
    // The end record ends the file but for its comment, of at most 65,535 bytes.
    const std::uint64_t tail_at = size - std::min<std::uint64_t>(size, kEndSize + 0xFFFF);
    std::vector<std::uint8_t> tail;
    if (!in.copy(tail_at, size - tail_at, tail)) return anvil::unexpected(in.cut());
    const Le t{tail};
    std::optional<std::size_t> found;
    // Scans backwards from the last position where a full record fits, so the candidate nearest
    // the end wins. A candidate is accepted only if its comment length, read at offset 20, also
    // fits inside the tail.
    for (std::size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
        if (t.u32(pos) == kEndSig && pos + kEndSize + t.u16(pos + 20) <= tail.size()) {
            found = pos;
            break;
        }
    }
    if (!found) return anvil::unexpected(structure_error(in.path, "end of central directory not found"));
    const std::size_t at = *found;
    // Both the disk number and the disk where the directory starts must be zero.
    if (t.u16(at + 4) != 0 || t.u16(at + 6) != 0)
        return anvil::unexpected(structure_error(in.path, "archives spanning several disks are not supported"));
    const std::uint64_t pos = tail_at + at;
    EndRecord end{pos, t.u16(at + 10), t.u32(at + 12), t.u32(at + 16)};
    // A 16- or 32-bit field holding its maximum means the real value is in the ZIP64 record.
    const bool zip64 = end.entries == 0xFFFF || end.cd_size == 0xFFFFFFFF || end.cd_offset == 0xFFFFFFFF;
    std::vector<std::uint8_t> locator;
    // The locator is the 20 bytes right before the end record. Without room for it, or with
    // another signature there, the saturated values are kept as read.
    if (zip64 && pos >= 20) {
        if (!in.copy(pos - 20, 20, locator)) return anvil::unexpected(in.cut());
        const Le l{locator};
        if (l.u32(0) == kEnd64LocatorSig) {
            const std::uint64_t at64 = l.u64(8);
            std::vector<std::uint8_t> record;
            const Le whole{in.all};
            // The ZIP64 record must fit in the file and start no later than the locator.
            if (!whole.fits(at64, 56) || at64 > pos - 20)
                return anvil::unexpected(structure_error(in.path, "ZIP64 end of central directory is damaged"));
            if (!in.copy(at64, 56, record)) return anvil::unexpected(in.cut());
            const Le r{record};
            if (r.u32(0) != kEnd64Sig)
                return anvil::unexpected(structure_error(in.path, "ZIP64 end of central directory is damaged"));
            // Takes total entries, directory size and directory offset from the 56-byte record.
            // end_at moves to that record, so the directory must end before it.
            end = EndRecord{at64, r.u64(32), r.u64(40), r.u64(48)};
        }
    }
    // Written as a subtraction so that offset plus size cannot overflow.
    if (end.cd_offset > end.end_at || end.cd_size > end.end_at - end.cd_offset)
        return anvil::unexpected(structure_error(
            in.path, fmt::format("central directory ({} bytes at {}) lies outside the archive", end.cd_size, end.cd_offset)));
    // Each central header is at least 46 bytes, so 460 directory bytes allow at most 10 entries.
    // This bounds the reserve in parse before any header is read.
    if (end.entries > end.cd_size / kCentralHeaderSize)
        return anvil::unexpected(
            structure_error(in.path, fmt::format("central directory is too short for its {} entries", end.entries)));
    return end;
}

// Replaces the 32-bit fields that hold 0xFFFFFFFF by their values from the ZIP64 extra field.
bool apply_zip64_extra(const Le& le, std::uint64_t extra, std::uint64_t extra_len, std::uint64_t& usize,
                       std::uint64_t& csize, std::uint64_t& offset) {
    // Only the saturated fields appear in the extra, 8 bytes each, in the order uncompressed size,
    // compressed size, offset. With only csize saturated, its value is the first 8 bytes.
    const bool need[3] = {usize == 0xFFFFFFFF, csize == 0xFFFFFFFF, offset == 0xFFFFFFFF};
    if (!need[0] && !need[1] && !need[2]) return true;
    std::uint64_t p = extra;
    const std::uint64_t end = extra + extra_len;
    // Walks id/length blocks. Any of these cases fails: a block running past the extra area, an
    // id-1 block too short for the needed fields, or no id-1 block at all.
    while (p + 4 <= end) {
        const std::uint16_t id = le.u16(p);
        const std::uint16_t len = le.u16(p + 2);
        if (p + 4 + len > end) return false;
        if (id == 0x0001) {
            std::uint64_t q = p + 4;
            std::uint64_t* fields[3] = {&usize, &csize, &offset};
            for (int i = 0; i < 3; ++i) {
                if (!need[i]) continue;
                if (q + 8 > p + 4 + len) return false;
                *fields[i] = le.u64(q);
                q += 8;
            }
            return true;
        }
        p += 4 + len;
    }
    return false;
}

// Bytes one entry claims, from its local header to the end of its compressed data. Used only for
// the overlap check.
struct Span {
    std::uint64_t start, end;
    std::size_t index;
    std::string_view name;
};

}  // namespace

// The mapping is moved into storage_ before bytes_ views it, so the view stays valid while the
// shared object lives.
KlaResult<std::shared_ptr<const ZipArchiveData>> ZipArchiveData::open(const std::string& path) {
    auto mapped = MappedFile::open(path);
    if (!mapped) return anvil::unexpected(std::move(mapped).error().context(fmt::format("failed to open archive `{}`", path)));
    auto data = std::shared_ptr<ZipArchiveData>(new ZipArchiveData());
    data->path_ = path;
    data->storage_ = std::move(*mapped);
    data->bytes_ = std::get<MappedFile>(data->storage_).bytes();
    return parse(std::move(data));
}

// path_ stays empty, so structural errors name no file.
KlaResult<std::shared_ptr<const ZipArchiveData>> ZipArchiveData::from_bytes(Bytes bytes) {
    auto data = std::shared_ptr<ZipArchiveData>(new ZipArchiveData());
    data->storage_ = std::move(bytes);
    data->bytes_ = std::get<Bytes>(data->storage_);
    return parse(std::move(data));
}

// Only logs the notice; it reads nothing itself.
void ZipArchiveData::say_read_again() const {
    anvil::log_info(asset_database_log(),
                    "the times of `{}` moved while it was read whole (a write, or only its mode, a link or a touch): "
                    "reading it again to see whether its bytes changed",
                    path_);
}

// Static, so reads outside parse can report a cut with the same wording.
ErrorReport ZipArchiveData::archive_cut_error(std::string_view archive_path) {
    return ErrorReport(fmt::format("`{}` was cut or changed while it was read", archive_path));
}

// On failure the half-built object is simply dropped. On success it is handed out behind a const
// pointer and is not changed again.
KlaResult<std::shared_ptr<const ZipArchiveData>> ZipArchiveData::parse(std::shared_ptr<ZipArchiveData> data) {
    const Pieces in{data->bytes_, data->path_};
    const Le whole{data->bytes_};
    auto end = find_end_record(in);
    if (!end) return anvil::unexpected(std::move(end).error());

    // The directory, read from a copy: offsets below are relative to its start.
    std::vector<std::uint8_t> directory;
    // A fault while copying is reported as a cut rather than as bad structure.
    if (!in.copy(end->cd_offset, end->cd_size, directory)) return anvil::unexpected(in.cut());
    const Le le{directory};
    std::vector<std::uint8_t> local_header;

    std::vector<Span> spans;  // every entry's local header and data, directories included
    spans.reserve(end->entries);
    std::uint64_t p = 0;
    const std::uint64_t cd_end = end->cd_size;
    for (std::uint64_t i = 0; i < end->entries; ++i) {
        // A header must fit whole before any of its fixed fields are read. Later headers are found
        // by summing lengths, never by scanning for signatures.
        if (p + kCentralHeaderSize > cd_end || le.u32(p) != kCentralHeaderSig)
            return anvil::unexpected(entry_error(i, "bad central directory header"));
        const std::uint16_t flags = le.u16(p + 8);
        const std::uint16_t method = le.u16(p + 10);
        const std::uint32_t crc = le.u32(p + 16);
        std::uint64_t csize = le.u32(p + 20);
        std::uint64_t usize = le.u32(p + 24);
        const std::uint64_t name_len = le.u16(p + 28);
        const std::uint64_t extra_len = le.u16(p + 30);
        const std::uint64_t comment_len = le.u16(p + 32);
        std::uint64_t local = le.u32(p + 42);
        const std::uint64_t name_at = p + kCentralHeaderSize;
        const std::uint64_t next = name_at + name_len + extra_len + comment_len;
        // Checked before the name and extra are read, so every read below stays inside the copy.
        if (next > cd_end) return anvil::unexpected(entry_error(i, "central directory header runs past the directory"));
        // local is passed too, so a saturated local-header offset is also replaced.
        if (!apply_zip64_extra(le, name_at + name_len, extra_len, usize, csize, local))
            return anvil::unexpected(entry_error(i, "ZIP64 extra field is missing or damaged"));

        std::string name(reinterpret_cast<const char*>(directory.data() + name_at), name_len);
        // check_utf8 yields a truthy value when the name is not valid UTF-8.
        if (check_utf8(name)) return anvil::unexpected(entry_error(i, "entry name is not valid UTF-8"));
        if (name_leaves_archive(name))
            return anvil::unexpected(entry_error(i, fmt::format("entry name {} leaves the archive", debug_quoted(name))));

        // The local header is read from the archive itself, since it lies outside the directory
        // copy.
        if (!whole.fits(local, kLocalHeaderSize))
            return anvil::unexpected(entry_error(i, fmt::format("local header of entry `{}` is missing", name)));
        if (!in.copy(local, kLocalHeaderSize, local_header)) return anvil::unexpected(in.cut());
        const Le lh{local_header};
        if (lh.u32(0) != kLocalHeaderSig)
            return anvil::unexpected(entry_error(i, fmt::format("local header of entry `{}` is missing", name)));
        // Uses the local header's own name and extra lengths at offsets 26 and 28, which may
        // differ from the central ones. A header at 0 with a 5-byte name and no extra puts data at
        // 35.
        const std::uint64_t data_start = local + kLocalHeaderSize + lh.u16(26) + lh.u16(28);
        if (data_start > data->bytes_.size())
            return anvil::unexpected(entry_error(i, fmt::format("local header of entry `{}` runs past the archive", name)));

        // Saturates instead of wrapping, so a huge declared csize still counts as reaching the
        // end.
        const std::uint64_t data_end =
            csize > std::numeric_limits<std::uint64_t>::max() - data_start ? std::numeric_limits<std::uint64_t>::max()
                                                                           : data_start + csize;
        // Folder entries take part in the overlap check even though they get no ZipEntry.
        spans.push_back(Span{local, data_end, static_cast<std::size_t>(i), {}});
        // Names ending in / are folders and are not listed.
        if (!name.ends_with('/')) {
            ZipCompression compression{ZipCompressionKind::Unsupported, method};
            if (method == 0) compression.kind = ZipCompressionKind::Stored;
            else if (method == 8) compression.kind = ZipCompressionKind::Deflated;
            // General-purpose flag bit 0 is kept as encrypted, and reading refuses such entries.
            data->entries_.push_back(ZipEntry{std::move(name), data_start, csize, usize, compression, crc, (flags & 1) != 0});
        }
        p = next;
    }

    // Entries that share bytes (one local header listed twice, data running into the next entry)
    // only occur in archives built to multiply their size when unpacked.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // Comparing neighbours is enough: after sorting by start, each span ends past its start, so
    // any overlap shows between two adjacent spans. Equal starts, from one header listed twice,
    // fail here too.
    for (std::size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].start < spans[k - 1].end)
            return anvil::unexpected(entry_error(
                spans[k].index, fmt::format("entry overlaps entry index {} in the archive", spans[k - 1].index)));
    }

    data->index_.reserve(data->entries_.size());
    // With duplicate names the later entry wins the index, while both stay in entries_.
    for (std::size_t k = 0; k < data->entries_.size(); ++k) data->index_.insert_or_assign(data->entries_[k].name, k);
    return std::shared_ptr<const ZipArchiveData>(std::move(data));
}

const ZipEntry* ZipArchiveData::find(std::string_view name) const {
    // Builds a std::string key for the lookup. The returned pointer points into entries_ and is
    // valid while this object lives.
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

// Normalises the folder to forward slashes with exactly one trailing slash: "tex\\" and "tex//"
// both become "tex/". An empty folder matches every entry. Entry names are compared exactly as
// stored.
std::vector<const ZipEntry*> ZipArchiveData::entries_below(std::string_view folder) const {
    std::string prefix(folder);
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty()) prefix.push_back('/');
    std::vector<const ZipEntry*> out;
    for (const ZipEntry& entry : entries_)
        if (entry.name.starts_with(prefix)) out.push_back(&entry);
    return out;
}

// Copies the path only when it holds a backslash. A miss becomes a file report carrying ENOENT.
KlaResult<const ZipEntry*> ZipArchiveData::lookup(std::string_view path) const {
    std::string normalised;
    if (path.find('\\') != std::string_view::npos) {
        normalised = path;
        std::replace(normalised.begin(), normalised.end(), '\\', '/');
        path = normalised;
    }
    const ZipEntry* entry = find(path);
    if (!entry)
        return anvil::unexpected(
            file_report({std::string(path), ENOENT, fmt::format("entry {} not found in archive", debug_quoted(path))}));
    return entry;
}

// max_size caps the declared uncompressed size; the checks are in read_entry_from.
KlaResult<Bytes> ZipArchiveData::read(std::string_view path, std::uint64_t max_size) const {
    auto entry = lookup(path);
    if (!entry) return anvil::unexpected(std::move(entry).error());
    return read_entry(**entry, max_size);
}

// Reads the bytes first, so the size and CRC checks run before the UTF-8 check.
KlaResult<std::string> ZipArchiveData::read_entry_text(const ZipEntry& entry, std::uint64_t max_size) const {
    auto bytes = read_entry(entry, max_size);
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    std::string text(bytes->begin(), bytes->end());
    if (check_utf8(text)) return anvil::unexpected(ErrorReport(fmt::format("entry `{}` was not valid UTF-8", entry.name)));
    return text;
}

namespace {

// An entry's compressed data in chunks copied out of the mapping under guard, so that the inflater
// never reads the mapping itself; a cut ends the input with a read error.
struct GuardedSource final : InflateSource {
    // Compressed bytes not yet handed out. Each next() moves it forward by one chunk.
    std::span<const std::uint8_t> rest;
    bool cut = false;
    // The span that next() returns points into this buffer, so it holds only until the following
    // call.
    std::array<std::uint8_t, kInflateStep> chunk;

    explicit GuardedSource(std::span<const std::uint8_t> input) : rest(input) {}
    anvil::Result<std::span<const std::uint8_t>, InflateError> next() override {
        const std::size_t n = std::min(rest.size(), chunk.size());
        if (!copy_guarded(rest.first(n), chunk.data())) {
            cut = true;
            return anvil::unexpected(InflateError{InflateError::Kind::Read, EIO, 0});
        }
        rest = rest.subspan(n);
        return std::span<const std::uint8_t>(chunk.data(), n);
    }
};

// `cut` tells a cut archive from a broken stream.
KlaResult<Bytes> inflate_entry(std::span<const std::uint8_t> input, const ZipEntry& entry, bool& cut) {
    Bytes out;
    GuardedSource source(input);
    auto inflated = inflate_bounded_from(source, Compression::RawDeflate,
                                         InflateLimit{entry.uncompressed_size, InflateLimit::Past::Fail, false}, out);
    if (inflated) return out;
    // Set only on failure. The caller checks it before the error itself.
    cut = source.cut;
    switch (inflated.error().kind) {
        case InflateError::Kind::TooLarge:
            return anvil::unexpected(ErrorReport(
                fmt::format("entry `{}` inflates past its declared size of {} bytes", entry.name, entry.uncompressed_size)));
        case InflateError::Kind::Truncated:
            return anvil::unexpected(ErrorReport(fmt::format("entry `{}` deflate stream is truncated", entry.name)));
        default:
            return anvil::unexpected(ErrorReport(fmt::format("entry `{}`: {}", entry.name, inflated.error().message())));
    }
}

}  // namespace

// Checks run before any data byte is touched, in this order: offset overflow, bounds against the
// archive span, encryption, then declared size against max_size.
KlaResult<Bytes> ZipArchiveData::read_entry_from(std::span<const std::uint8_t> archive, const ZipEntry& entry,
                                                 std::string_view archive_path, std::uint64_t max_size,
                                                 std::atomic<bool>* cut_seen, const MappedFile* file) {
    auto cut = [&] {
        // A relaxed store, because the flag only records that some read saw a cut and orders
        // nothing else.
        if (cut_seen) cut_seen->store(true, std::memory_order_relaxed);
        return anvil::unexpected(archive_cut_error(archive_path));
    };
    // Bytes that came back damaged without a fault: the file may have been cut inside the last
    // page still mapped (which then reads as zeros) or rewritten under the mapping. When it has
    // changed since it was opened, that is what is said, not the damage it caused.
    auto damaged = [&](ErrorReport report) -> KlaResult<Bytes> {
        // Without a MappedFile, or when the file is unchanged, the damage itself is reported.
        if (file && file->changed()) return cut();
        return anvil::unexpected(std::move(report));
    };
    if (entry.compressed_size > std::numeric_limits<std::uint64_t>::max() - entry.data_start)
        return anvil::unexpected(ErrorReport(fmt::format("entry `{}` size overflow", entry.name)));
    const std::uint64_t end = entry.data_start + entry.compressed_size;
    if (end > archive.size())
        return anvil::unexpected(ErrorReport(
            fmt::format("entry `{}` data extends past archive end ({} > {})", entry.name, end, archive.size())));
    if (entry.encrypted) return anvil::unexpected(ErrorReport(fmt::format("entry `{}` is encrypted", entry.name)));
    // Rejects by declared size before decoding. Inflation then enforces that same size, so
    // max_size also bounds the inflated output.
    if (entry.uncompressed_size > max_size)
        return anvil::unexpected(ErrorReport(fmt::format("entry `{}` declares {} bytes, more than the limit of {}",
                                                         entry.name, entry.uncompressed_size, max_size)));
    const auto data = archive.subspan(static_cast<std::size_t>(entry.data_start), static_cast<std::size_t>(entry.compressed_size));
    Bytes out;
    switch (entry.compression.kind) {
        case ZipCompressionKind::Stored:
            out.resize(data.size());
            // A stored entry is copied as is. Its length is checked against uncompressed_size
            // below.
            if (!copy_guarded(data, out.data())) return cut();
            break;
        case ZipCompressionKind::Deflated: {
            bool was_cut = false;
            auto inflated = inflate_entry(data, entry, was_cut);
            // A cut takes precedence over whatever error the inflater reported.
            if (was_cut) return cut();
            if (!inflated) return damaged(std::move(inflated).error());
            out = std::move(*inflated);
            break;
        }
        case ZipCompressionKind::Unsupported:
            return anvil::unexpected(ErrorReport(
                fmt::format("entry `{}` uses unsupported compression method {}", entry.name, entry.compression.text())));
    }
    // Catches a stored entry whose two sizes disagree, and a deflate stream that ends short of its
    // declared size.
    if (out.size() != entry.uncompressed_size)
        return damaged(ErrorReport(
            fmt::format("entry `{}` holds {} bytes, not its declared {}", entry.name, out.size(), entry.uncompressed_size)));
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < out.size()) {
        // zlib's crc32 takes a uInt length, so large outputs are fed 1 GiB at a time; a 3 GiB
        // entry takes three calls.
        const std::size_t n = std::min<std::size_t>(out.size() - done, 1u << 30);
        crc = ::crc32(crc, out.data() + done, static_cast<uInt>(n));
        done += n;
    }
    if (static_cast<std::uint32_t>(crc) != entry.crc32)
        return damaged(ErrorReport(fmt::format("entry `{}` fails its CRC-32 check ({:08x} != {:08x})", entry.name,
                                               static_cast<std::uint32_t>(crc), entry.crc32)));
    return out;
}

}  // namespace kiln::kla
