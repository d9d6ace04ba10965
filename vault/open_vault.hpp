#pragma once
// Open vaults: a decoded `Vault` with the path it was opened from or created for, held in a
// generational arena whose ids scripts see, and the operations on them. Saving follows a fixed
// order of file steps (new file, copy of the current file, rename, cleanup) that leaves a readable
// save on disk whenever the machine stops; see `save_open_vault`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/generational_arena.hpp"
#include "anvil/util/result.hpp"
#include "vault/file_system.hpp"
#include "vault/vault.hpp"

namespace vault {

struct OpenVault {
    Vault vault;
    // As the caller gave it; a relative path resolves against the working directory.
    std::string path;
};

using VaultId = anvil::util::GenerationalIndex;
using VaultArena = anvil::util::GenerationalArena<OpenVault>;

// Every operation on one vault except saving reports an id that names no open vault this way.
struct UnknownVaultId {
    static constexpr std::string_view message = "unknown vault id";
    friend bool operator==(UnknownVaultId, UnknownVaultId) { return true; }
};

// The result of saving; the numbers are the codes scripts may see.
enum class VaultSaveError : uint8_t {
    UnknownVault = 0,
    EncodeVault = 1,
    CreateParentDirectory = 2,
    WriteNewSave = 3,
    CopyToOldSave = 4,
    RenameNewSave = 5,
    RemoveOldSave = 6,
};
std::string_view message(VaultSaveError e);

// The file names a save uses beside the vault's path P: P with its last extension replaced by
// "new.sav" (N) and by "old.sav" (O); a path without an extension gets it appended.
std::filesystem::path new_save_path(std::string_view path);
std::filesystem::path old_save_path(std::string_view path);

// Opens and decodes the file, then keeps it open under a new id. Nothing is kept on failure. It
// takes no lock and never waits: a save replaces the file only by renaming a whole new one over
// it (see `save_open_vault`), so what is read is always one whole save.
anvil::Result<VaultId, VaultOpenError> open_vault_file(VaultArena& vaults, std::string_view path,
                                                       FileSystem& fs);
// An empty vault (flag false) for a file that comes into being at its first save.
VaultId create_empty_vault(VaultArena& vaults, std::string_view path);
// Forgets the vault without saving; files are not touched.
anvil::Result<void, UnknownVaultId> remove_vault(VaultArena& vaults, VaultId id);
// Forgets every open vault, in slot order, without saving.
void clear_vaults(VaultArena& vaults);

anvil::Result<bool, UnknownVaultId> has_file(const VaultArena& vaults, VaultId id, std::string_view name);
// A copy of the named text; none when the vault has no such file.
anvil::Result<std::optional<std::string>, UnknownVaultId> load_file(const VaultArena& vaults, VaultId id,
                                                                     std::string_view name);
// Sets the text file, creating it if needed; checksums and flag are left alone.
anvil::Result<void, UnknownVaultId> overwrite_file(VaultArena& vaults, VaultId id, std::string_view name,
                                                   std::string_view text);
// A copy of the farm bytes.
anvil::Result<std::vector<uint8_t>, UnknownVaultId> load_farm(const VaultArena& vaults, VaultId id);
anvil::Result<void, UnknownVaultId> overwrite_farm(VaultArena& vaults, VaultId id, std::span<const uint8_t> bytes);
// Checksums match and the flag is set; when not, the flag is cleared (and stays cleared).
anvil::Result<bool, UnknownVaultId> validate(VaultArena& vaults, VaultId id);

// Saves the vault of `id` (see `save_open_vault`); an id that names no open vault is
// `VaultSaveError::UnknownVault` and touches nothing.
anvil::Result<void, VaultSaveError> save_vault(VaultArena& vaults, VaultId id, FileSystem& fs,
                                               uint64_t max_record_bytes = kMaxRecordBytes);

// Saving, in this order; the first failing step ends the save with its code:
//   1. rebuild the checksums (kept even when a later step fails);
//   2. encode (EncodeVault);
//   3. reach P's folder, creating what is missing on the way (CreateParentDirectory); every step
//      below acts on the folder this one walk reached, by descriptor;
//   4. lock the folder exclusively, waiting a bounded time (about a second, once) for another
//      process's save to end (WriteNewSave, with the cause in the log); held to the end of the
//      save. Where the file system offers no flock, the lock is a lock file in the folder (said
//      once per folder). Remove what stopped saves left of O's temporaries (a failure is only
//      logged). Write N and fsync it by the descriptor that wrote it (WriteNewSave);
//   5. if P exists, copy it to a temporary of this process's own beside O, fsync that, and rename
//      it over O once sure that its name still holds it (CopyToOldSave; a temporary that does not
//      go over O is removed);
//   6. rename N to P, once sure that N's name still holds the file written in 4 (RenameNewSave),
//      then fsync the folder;
//   7. unless P's stem is exactly "autosave", remove O if it exists (RemoveOldSave).
// Whenever the process or machine stops, P and O each hold a complete save (or O none): N is
// durable before it replaces P, O is only ever replaced whole, so an autosave's earlier save is
// never lost, and O is removed only once the rename is durable. After the rename the save has
// succeeded: a folder that cannot be synced is a warning in the log (the save is written, its
// durability not assured), and O stays. The lock is what keeps two processes saving into one
// folder from sharing N and O; the check before the rename is what keeps anything but this save's
// own N from ever going over P.
//
// P, N and O are entries of the folder, acted on themselves: a link at P is not followed. It
// exists wherever it leads, is copied to O as the same link, and is replaced by the rename; the
// file it leads to is never read or changed.
anvil::Result<void, VaultSaveError> save_open_vault(OpenVault& open, FileSystem& fs,
                                                    uint64_t max_record_bytes = kMaxRecordBytes);

// Moves the vault's file out of the way, keeping its bytes, in its folder reached once and under
// that folder's exclusive lock (taken as a save takes it): removes O if it exists, then renames P
// to O and makes O the vault's path. As in a save, a link at P or O is the entry itself: it is
// removed or moved, never followed. Failed steps are ignored (and logged).
anvil::Result<void, UnknownVaultId> mark_vault_invalid(VaultArena& vaults, VaultId id,
                                                       FileSystem& fs);
void mark_open_vault_invalid(OpenVault& open, FileSystem& fs);

}  // namespace vault
