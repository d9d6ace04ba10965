#include "vault/migration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/stdlib/json_reader.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/file_bytes.hpp"
#include "vault/file.hpp"
#include "vault/inflate.hpp"
#include "vault/log.hpp"

namespace vault {

namespace fs_std = std::filesystem;

namespace {

// Folders are taken in name order, so the migration does the same work in the same order on every
// machine (the order in which file systems list folders is arbitrary).
anvil::Result<DirListing, std::error_code> list_sorted(FileSystem& fs, const fs_std::path& dir) {
    auto listing = fs.list(dir);
    if (listing)
        std::sort(listing->entries.begin(), listing->entries.end(),
                  [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return listing;
}

// Whether listing failed because nothing at the path is a folder (missing, a file, links that
// dangle or loop), as opposed to a folder that could not be read.
bool is_no_folder(const std::error_code& ec) {
    return ec == std::errc::not_a_directory || ec == std::errc::no_such_file_or_directory ||
           ec == std::errc::too_many_symbolic_link_levels;
}

std::string stem_of(const std::string& name) { return fs_std::path(name).stem().native(); }

// "autosave" for the autosave, N for "manual-N"; none for anything else.
std::optional<std::string> save_name(std::string_view stem) {
    if (stem == "autosave") return std::string(stem);
    if (stem.starts_with("manual") && stem.find('-') == 6) return std::string(stem.substr(7));
    return std::nullopt;
}

anvil::Result<std::vector<uint8_t>, std::string> read_whole_file(FileSystem& fs, const fs_std::path& path) {
    auto file = fs.open_read(path);
    if (!file) return anvil::unexpected(file.error().message());
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return anvil::unexpected(std::error_code(errno, std::generic_category()).message());
    if (static_cast<uint64_t>(st.st_size) > kMaxRecordBytes)
        return anvil::unexpected(fmt::format("`{}` holds {} bytes, over the limit of {} bytes", path.native(),
                                             st.st_size, kMaxRecordBytes));
    auto bytes = anvil::util::read_all<std::vector<uint8_t>>(file->fd(), kMaxRecordBytes);
    if (bytes) return std::move(*bytes);
    // Within the limit when it was opened: it grew while it was read.
    if (bytes.error() == EFBIG)
        return anvil::unexpected(fmt::format("`{}` is over the limit of {} bytes", path.native(), kMaxRecordBytes));
    return anvil::unexpected(std::error_code(bytes.error(), std::generic_category()).message());
}

anvil::Result<std::string, std::string> utf8_text(std::vector<uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (anvil::stdlib::utf8::validate(text)) return anvil::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

anvil::Result<std::string, std::string> read_text(FileSystem& fs, const fs_std::path& path) {
    auto bytes = read_whole_file(fs, path);
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    return utf8_text(std::move(*bytes));
}

anvil::Result<std::string, std::string> read_compressed_text(FileSystem& fs, const fs_std::path& path) {
    auto file = fs.open_read(path);
    if (!file) return anvil::unexpected(file.error().message());
    auto bytes = inflate_zlib_fd(file->fd(), kMaxRecordBytes);
    if (!bytes) return anvil::unexpected(bytes.error().message());
    return utf8_text(std::move(*bytes));
}

// How the checksum table's reader names what it found.
std::string json_kind(const anvil::stdlib::JsonValue& v) {
    using Kind = anvil::stdlib::JsonValue::Kind;
    std::string quoted;
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Boolean: return fmt::format("boolean `{}`", v.as_boolean());
        case Kind::Unsigned: return fmt::format("integer `{}`", v.as_unsigned());
        case Kind::Signed: return fmt::format("integer `{}`", v.as_signed());
        case Kind::Float: return fmt::format("floating point `{}`", v.as_float());
        case Kind::String: anvil::stdlib::write_json_string(quoted, v.as_string()); return "string " + quoted;
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return {};
}

// checksums.json: a JSON object of names to non-negative integers that fit in 64 bits.
anvil::Result<Vault::Checksums, std::string> parse_checksums(std::string_view text) {
    using anvil::stdlib::JsonValue;
    auto doc = anvil::stdlib::read_json(text);
    if (!doc) return anvil::unexpected(doc.error().to_string());
    if (doc->kind() != JsonValue::Kind::Object)
        return anvil::unexpected("invalid type: " + json_kind(*doc) + ", expected a map");
    Vault::Checksums checksums;
    for (const auto& member : doc->as_object()) {
        const JsonValue& v = member.value;
        uint64_t value;
        if (v.kind() == JsonValue::Kind::Unsigned) {
            value = v.as_unsigned();
        } else if (v.kind() == JsonValue::Kind::Signed && v.as_signed() >= 0) {
            value = static_cast<uint64_t>(v.as_signed());
        } else if (v.kind() == JsonValue::Kind::Signed) {
            return anvil::unexpected("invalid value: " + json_kind(v) + ", expected u64");
        } else {
            return anvil::unexpected("invalid type: " + json_kind(v) + ", expected u64");
        }
        checksums.insert_or_assign(member.key, value);
    }
    return checksums;
}

// Paths are bytes on this system; JSON text must be UTF-8, so bad sequences become U+FFFD.
void write_path_string(std::string& out, std::string_view s) {
    namespace utf8 = anvil::stdlib::utf8;
    if (!utf8::validate(s)) {
        anvil::stdlib::write_json_string(out, s);
        return;
    }
    std::string clean;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8::sequence_length(s.substr(i));
        if (n == 0) {
            clean += "\xEF\xBF\xBD";
            ++i;
        } else {
            clean.append(s.substr(i, n));
            i += n;
        }
    }
    anvil::stdlib::write_json_string(out, clean);
}

std::string_view kind_name(VaultAssembleError::Kind kind) {
    using Kind = VaultAssembleError::Kind;
    switch (kind) {
        case Kind::FailedToReadGameDirectories: return "FailedToReadGameDirectories";
        case Kind::FailedToReadSaveDirectory: return "FailedToReadSaveDirectory";
        case Kind::PackDirFailure: return "PackDirFailure";
        case Kind::EncodeVaultErr: return "EncodeVaultErr";
        case Kind::WriteVault: return "WriteVault";
    }
    return {};
}

// Writes T through a temporary of this process's own in the root, which the caller holds locked:
// the vault file appears under its own name only once complete and on the device, so a stop never
// leaves a partial T that a later run would take as migrated, and only the temporary written here
// ever goes over T.
FsResult write_vault_file(SaveFolder& root, const fs_std::path& target, std::span<const uint8_t> bytes) {
    const std::string name = target.filename().native();
    auto written = root.write_temporary(name, bytes);
    if (!written) return anvil::unexpected(written.error());
    if (auto placed = put_in_place(root, *written, name); !placed) return placed;
    return root.sync_folder();
}

// The reason of the record of a save folder the migration could not lock, or whose lock it lost.
std::string lock_failure(const std::error_code& ec) {
    if (ec == lock_held_error())
        return "another process held the save root's lock for longer than the migration waits (another copy of the "
               "game migrating or saving the same saves?)";
    if (ec == lock_lost_error())
        return "another process took the save root's lock file away while the migration packed the folder, judging "
               "it stopped (another copy of the game migrating or saving the same saves?)";
    return "could not lock the save root: " + ec.message();
}

// How packing a save folder ended.
struct Attempt {
    std::optional<VaultAssembleError> failure;
    // Whether it was packed, or failed to be, under the lock to the end: only then is the folder
    // marked. One whose lock was lost on the way was busy, not corrupt.
    bool tried = false;
};

class Migration {
public:
    Migration(const fs_std::path& root, FileSystem& fs) : root_(root), fs_(fs) {}

    std::vector<VaultAssembleError> run() {
        auto listing = list_sorted(fs_, root_);
        if (!listing) {
            vault_log().warn("cannot list the save root {}: {}", root_.native(), listing.error().message());
            return {{VaultAssembleError::Kind::FailedToReadGameDirectories, {}, {}, {}}};
        }
        for (const DirEntry& entry : listing->entries) {
            if (entry.type != fs_std::file_type::directory) continue;
            const std::string game = stem_of(entry.name);
            if (!game.starts_with("game-")) continue;
            migrate_game_folder(entry.path, game);
        }
        return std::move(records_);
    }

private:
    void migrate_game_folder(const fs_std::path& game_path, const std::string& game) {
        auto listing = list_sorted(fs_, game_path);
        if (!listing) {
            // Gone since the root was listed: another copy of the game packed it and removed it.
            if (listing.error() == std::errc::no_such_file_or_directory || listing.error() == std::errc::not_a_directory)
                return;
            fail({VaultAssembleError::Kind::FailedToReadSaveDirectory, game_path.native(), {}, {}});
            return;
        }
        bool all_packed = true;
        for (const DirEntry& entry : listing->entries) {
            if (entry.type != fs_std::file_type::directory) continue;
            const std::optional<std::string> save = save_name(stem_of(entry.name));
            if (!save) continue;
            if (!migrate_save_folder(entry.path, root_ / fmt::format("{}-{}.sav", game, *save))) all_packed = false;
        }
        // Removes it only when empty: anything that is not a migrated save keeps it.
        if (all_packed) (void)fs_.remove(game_path);
    }

    // False when the attempt failed.
    bool migrate_save_folder(const fs_std::path& save_path, const fs_std::path& target) {
        std::optional<VaultAssembleError> failure = attempt_save_folder(save_path, target);
        if (failure) fail(std::move(*failure));
        return !failure;
    }

    // One game at a time migrates a save folder: the root's lock (which saves there take too) is
    // held from the look for T to the folder's removal or marking, so a second game waits, then
    // finds T and packs nothing again; it never lists a folder that the first is removing and
    // writes a smaller vault over the first one's.
    std::optional<VaultAssembleError> attempt_save_folder(const fs_std::path& save_path, const fs_std::path& target) {
        using Kind = VaultAssembleError::Kind;
        auto opened = fs_.open_folder(root_, FolderMode::Reach);
        if (!opened) return VaultAssembleError{Kind::WriteVault, {}, save_path.native(), opened.error().message()};
        SaveFolder& root = **opened;
        // A folder that could not be locked was not tried: it is busy, not corrupt, and gets no
        // marker. The next run tries it again.
        if (auto locked = lock_folder(root, LockFor::Migration); !locked)
            return VaultAssembleError{Kind::WriteVault, {}, save_path.native(), lock_failure(locked.error())};
        if (fs_.exists(target)) {
            // Migrated before; the vault file wins. Only an empty leftover folder goes.
            (void)fs_.remove(save_path);
            return std::nullopt;
        }
        // A migration stopped while it wrote T left its temporary; under the lock none is being
        // written.
        if (auto removed = root.remove_leftovers(target.filename().native()); !removed)
            vault_log().warn("could not remove what an earlier migration left beside {}: {}", target.native(),
                             removed.error().message());
        Attempt attempt = pack(save_path, target, root);
        // After a successful attempt the folder has normally been removed, so nothing is written.
        if (attempt.tried) {
            const fs_std::path marker = save_path / kCorruptMarkerName;
            if (!fs_.exists(marker)) {
                const auto* text = reinterpret_cast<const uint8_t*>(kCorruptMarker.data());
                (void)fs_.write_file(marker, std::span<const uint8_t>(text, kCorruptMarker.size()));
            }
        }
        return std::move(attempt.failure);
    }

    Attempt pack(const fs_std::path& save_path, const fs_std::path& target, SaveFolder& root) {
        using Kind = VaultAssembleError::Kind;
        auto vault = Vault::from_dir(save_path, true, fs_);
        if (!vault) return {VaultAssembleError{Kind::PackDirFailure, {}, save_path.native(), vault.error().message}, true};
        auto bytes = vault->encode();
        if (!bytes)
            return {VaultAssembleError{Kind::EncodeVaultErr, {}, save_path.native(), bytes.error().message()}, true};
        if (auto written = write_vault_file(root, target, *bytes); !written) {
            // A pack that outlasted the lock file's life (a large save on a slow mount) lost the
            // lock to a game that took it for stopped: the folder is as intact as before.
            if (written.error() == lock_lost_error())
                return {VaultAssembleError{Kind::WriteVault, {}, save_path.native(), lock_failure(written.error())}};
            return {VaultAssembleError{Kind::WriteVault, {}, save_path.native(), written.error().message()}, true};
        }
        vault_log().info("packed save folder {} into {}", save_path.native(), target.native());
        (void)fs_.remove_all(save_path);
        return {std::nullopt, true};
    }

    void fail(VaultAssembleError record) {
        std::string text;
        record.serialize(text);
        vault_log().warn("save migration: {}", text);
        records_.push_back(std::move(record));
    }

    fs_std::path root_;
    FileSystem& fs_;
    std::vector<VaultAssembleError> records_;
};

}  // namespace

anvil::Result<Vault, PackError> Vault::from_dir(const fs_std::path& dir, bool valid_tag, FileSystem& fs) {
    // The listing, walked as every other step is, decides whether `dir` is a folder: its path text
    // is not asked again of the system, which would read it otherwise (a link then "..").
    auto listing = list_sorted(fs, dir);
    if (!listing && is_no_folder(listing.error()))
        return anvil::unexpected(PackError{fmt::format("`{}` is not a directory, so cannot be packed!", dir.native())});
    if (!listing) return anvil::unexpected(PackError{listing.error().message()});
    if (listing->entry_failed)
        return anvil::unexpected(PackError{fmt::format("direction to pack was `{}`", dir.native())});

    Vault vault;
    vault.valid_tag = valid_tag;
    bool have_farm = false;
    for (const DirEntry& entry : listing->entries) {
        if (entry.type != fs_std::file_type::regular) continue;
        const fs_std::path name(entry.name);
        const std::string stem = name.stem().native();
        const std::string extension = name.extension().native();
        if (extension == ".json") {
            auto text = read_text(fs, entry.path);
            if (!text) return anvil::unexpected(PackError{std::move(text).error()});
            vault.text_files.insert_or_assign(stem, std::move(*text));
        } else if (extension == ".bin" && stem == "farm") {
            auto bytes = read_whole_file(fs, entry.path);
            if (!bytes) return anvil::unexpected(PackError{std::move(bytes).error()});
            vault.farm = std::move(*bytes);
            have_farm = true;
        } else if (extension == ".bin" && stem == "game_stats") {
            auto text = read_compressed_text(fs, entry.path);
            if (!text) return anvil::unexpected(PackError{std::move(text).error()});
            vault.text_files.insert_or_assign("game_stats", std::move(*text));
        }
    }
    if (!have_farm) return anvil::unexpected(PackError{"No farm.bin found!"});

    if (auto node = vault.text_files.extract("checksums")) {
        auto checksums = parse_checksums(node.mapped());
        if (!checksums) return anvil::unexpected(PackError{std::move(checksums).error()});
        vault.checksums = std::move(*checksums);
    }
    return vault;
}

void VaultAssembleError::serialize(std::string& out) const {
    out += kind == Kind::FailedToReadGameDirectories ? "" : "{";
    anvil::stdlib::write_json_string(out, kind_name(kind));
    switch (kind) {
        case Kind::FailedToReadGameDirectories: return;
        case Kind::FailedToReadSaveDirectory:
            out += ":{\"game_file\":";
            write_path_string(out, game_file);
            break;
        case Kind::PackDirFailure:
        case Kind::EncodeVaultErr:
        case Kind::WriteVault:
            out += ":{\"save_file\":";
            write_path_string(out, save_file);
            out += ",\"reason\":";
            write_path_string(out, reason);
            break;
    }
    out += "}}";
}

std::string records_to_json(const std::vector<VaultAssembleError>& records) {
    std::string out;
    out.reserve(128);
    out += '[';
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ',';
        records[i].serialize(out);
    }
    out += ']';
    return out;
}

std::vector<VaultAssembleError> migrate_save_folders(const fs_std::path& root, FileSystem& fs) {
    return Migration(root, fs).run();
}

std::optional<std::string> assemble_vaults(std::string_view root, FileSystem& fs) {
    const std::vector<VaultAssembleError> records = migrate_save_folders(fs_std::path(root), fs);
    if (records.empty()) return std::nullopt;
    return records_to_json(records);
}

}  // namespace vault
