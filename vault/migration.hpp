#pragma once
// The migration of the older save layout, where each save was a folder of loose files inside a
// per-game folder under a root R:
//
//   R/game-…/                 a game folder (a directory whose stem begins "game-"; its stem is G)
//   R/G/autosave/             the autosave (stem exactly "autosave")
//   R/G/manual-N/             manual save N (stem begins "manual" with its first "-" at byte 6)
//     X.json                  text file X
//     checksums.json          the checksum table (names to u64)
//     farm.bin                the farm bytes (required)
//     game_stats.bin          zlib-compressed UTF-8 text, the text file "game_stats"
//
// Each save folder becomes the vault file R/G-S.sav (S "autosave" or N) and is removed; a folder
// that cannot be packed stays, marked with "is_corrupt.txt". Symbolic links are neither game nor
// save folders, and nothing is packed or removed through one.
//
// Another copy of the game may migrate the same root at the same time. Each save folder is
// migrated under the root's lock, which saves there take too; a folder whose lock was not had,
// or was lost while it was packed, is busy, not corrupt: it gets a record but no marker, and the
// next run packs it. A game folder gone when it is listed was migrated by the other copy, and
// gets no record. Under the lock, the temporaries of a vault file that a stopped migration left
// are removed before that file is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/file_system.hpp"
#include "vault/vault.hpp"

namespace vault {

// Written into a save folder that could not be packed (exactly 179 bytes, no line break).
inline constexpr std::string_view kCorruptMarkerName = "is_corrupt.txt";
inline constexpr std::string_view kCorruptMarker =
    "# this is a marker file to indicate a save is corrupted. inclusion of this file prevents the popup in the "
    "main menu, but the system will try to incorporate this save continuously.";

// One failure of the migration; serialized as JSON with the variant's name.
struct VaultAssembleError {
    enum class Kind : uint8_t { FailedToReadGameDirectories, FailedToReadSaveDirectory, PackDirFailure, EncodeVaultErr, WriteVault };
    Kind kind;
    std::string game_file;  // FailedToReadSaveDirectory
    std::string save_file;  // the others but the first
    std::string reason;     // PackDirFailure, EncodeVaultErr, WriteVault

    // Compact JSON: "FailedToReadGameDirectories", or {"Variant":{fields in order}}.
    void serialize(std::string& out) const;
    friend bool operator==(const VaultAssembleError&, const VaultAssembleError&) = default;
};

// The JSON array of the records, compact.
std::string records_to_json(const std::vector<VaultAssembleError>& records);

// Migrates every save folder under `root` (used exactly as given). Returns the failures in the
// order they happened, empty when there were none.
std::vector<VaultAssembleError> migrate_save_folders(const std::filesystem::path& root,
                                                     FileSystem& fs);
// The same, as the scripts' builtin wants it: none when nothing failed, else the records' JSON.
std::optional<std::string> assemble_vaults(std::string_view root, FileSystem& fs);

}  // namespace vault
