#include "vault/open_vault.hpp"

#include <utility>

#include <fmt/format.h>

#include "vault/log.hpp"

namespace vault {

std::string_view message(VaultSaveError e) {
    switch (e) {
        case VaultSaveError::UnknownVault: return "unknown vault given";
        case VaultSaveError::EncodeVault: return "failed to encode vault";
        case VaultSaveError::CreateParentDirectory: return "failed to create parent directory";
        case VaultSaveError::WriteNewSave: return "failed to write new save file";
        case VaultSaveError::CopyToOldSave: return "failed to copy current save to old save";
        case VaultSaveError::RenameNewSave: return "failed to rename new save";
        case VaultSaveError::RemoveOldSave: return "failed to remove old save";
    }
    return {};
}

namespace {

constexpr size_t kKeptSaveBytes = size_t{64} << 20;

std::filesystem::path with_extension(std::string_view path, const char* extension) {
    std::filesystem::path p(path);
    p.replace_extension(extension);
    return p;
}

}  // namespace

std::filesystem::path new_save_path(std::string_view path) { return with_extension(path, "new.sav"); }
std::filesystem::path old_save_path(std::string_view path) { return with_extension(path, "old.sav"); }

namespace {

// The folder whose entries a rename in `path`'s folder changes.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Why the folder's lock could not be taken, for the log.
std::string lock_failure(const std::filesystem::path& folder, const std::error_code& ec) {
    if (ec == lock_held_error())
        return "another process held the lock of its folder " + folder.native() +
               " for longer than a save waits (another copy of the game using the same saves?)";
    return "could not lock its folder " + folder.native() + ": " + ec.message();
}

// Takes the folder's lock for the rest of the caller's work; false (with the cause in the log,
// after `what`) when it cannot be had.
bool lock_folder_or_say(SaveFolder& folder, const std::string& what) {
    auto locked = lock_folder(folder, LockFor::Save);
    if (locked) return true;
    vault_log().warn("{}: {}", what, lock_failure(folder.path(), locked.error()));
    return false;
}

anvil::Unexpected<VaultSaveError> save_failed(VaultSaveError code, const std::filesystem::path& path,
                                              const std::error_code& ec) {
    vault_log().warn("{}: {}: {}", message(code), path.native(), ec.message());
    return anvil::unexpected(code);
}

// Copies P to O, replacing O. The copy is made under a name of its own and goes over O only
// once whole and on the device, so that at every moment O is either what it was or a whole copy
// of P: for an autosave, O is the save before, and a stop in the middle of the copy must not take
// it away.
FsResult copy_to_old_save(SaveFolder& folder, const std::string& name, const std::string& old_name) {
    auto copied = folder.copy_to_temporary(name, old_name);
    if (!copied) return anvil::unexpected(copied.error());
    return put_in_place(folder, *copied, old_name);
}

// The save's file steps, in order; see `save_open_vault`.
anvil::Result<void, VaultSaveError> write_save_files(const OpenVault& open, FileSystem& fs,
                                                     std::span<const uint8_t> bytes) {
    const std::filesystem::path path(open.path);
    const std::filesystem::path new_path = new_save_path(open.path);
    const std::filesystem::path old_path = old_save_path(open.path);
    const std::string name = path.filename().native();
    const std::string new_name = new_path.filename().native();
    const std::string old_name = old_path.filename().native();

    // One walk reaches the folder, making what is missing, and every step after acts on what it
    // reached: the folder locked is the folder written, whatever is renamed meanwhile.
    auto opened = fs.open_folder(folder_of(path), FolderMode::Create);
    if (!opened) return save_failed(VaultSaveError::CreateParentDirectory, folder_of(path), opened.error());
    SaveFolder& folder = **opened;
    // Another process saving into the same folder (a second copy of the game on the same data)
    // would share N and O with this one: it waits, or this save fails before writing anything.
    if (!lock_folder_or_say(folder, fmt::format("{}: {}", message(VaultSaveError::WriteNewSave), path.native())))
        return anvil::unexpected(VaultSaveError::WriteNewSave);

    // A save stopped between its copy and the rename of the copy (killed, or the machine lost
    // power) left the copy under a name of its own. Under the lock no live game writes one.
    if (auto removed = folder.remove_leftovers(old_name); !removed)
        vault_log().warn("could not remove what an earlier save left beside {}: {}", old_path.native(),
                         removed.error().message());

    // N must be on the device before it can replace P: otherwise a stop right after the rename
    // could leave P empty or partly written.
    auto written = folder.write_file(new_name, bytes);
    if (!written) return save_failed(VaultSaveError::WriteNewSave, new_path, written.error());
    if (auto synced = folder.sync(*written); !synced)
        return save_failed(VaultSaveError::WriteNewSave, new_path, synced.error());

    // A link at P that leads nowhere holds no save to keep: O stays as it is (for an autosave, the
    // save before). A link that leads somewhere is copied as the link.
    if (folder.exists(name, SaveFolder::Look::ThroughLink)) {
        if (auto copied = copy_to_old_save(folder, name, old_name); !copied)
            return save_failed(VaultSaveError::CopyToOldSave, old_path, copied.error());
    }

    // Only the file written above goes over P: if anything else took N's name since (another
    // process's file, a pipe), the save fails here with P and O as they are.
    if (auto renamed = folder.replace(*written, name); !renamed)
        return save_failed(VaultSaveError::RenameNewSave, path, renamed.error());
    // From here P holds the new save and the save has succeeded. O may go only once the rename is
    // on the device; until then it is the save a stop falls back to. A folder that cannot be
    // synced (a failing device, or a file system that does not sync folders) leaves O in place
    // and is said as what it is, not as a failed save: the save is written, only its durability
    // is not assured.
    if (auto synced = folder.sync_folder(); !synced) {
        vault_log().warn("saved {}, but its folder {} could not be synced ({}): the save is written, its durability "
                         "is not assured{}",
                         path.native(), folder.path().native(), synced.error().message(),
                         folder.exists(old_name) ? "; the previous save stays beside it as " + old_path.native() : "");
        return {};
    }

    // An autosave keeps the previous save beside it.
    if (path.stem() == "autosave") return {};
    if (folder.exists(old_name)) {
        if (auto removed = folder.remove(old_name); !removed)
            return save_failed(VaultSaveError::RemoveOldSave, old_path, removed.error());
    }
    return {};
}

}  // namespace

anvil::Result<VaultId, VaultOpenError> open_vault_file(VaultArena& vaults, std::string_view path, FileSystem& fs) {
    // No lock: a save changes P only by renaming a whole N over it, so P is always a whole save.
    auto file = fs.open_read(std::filesystem::path(path));
    if (!file) {
        if (file.error() == std::errc::invalid_argument)
            vault_log().warn("{}: {}: not a regular file (a pipe, socket or device)", message(VaultOpenError::OpenFile),
                             path);
        else if (file.error() != std::errc::no_such_file_or_directory)
            vault_log().warn("{}: {}: {}", message(VaultOpenError::OpenFile), path, file.error().message());
        return anvil::unexpected(VaultOpenError::OpenFile);
    }
    std::string reason;
    auto vault = Vault::decode(std::move(*file), kMaxRecordBytes, &reason);
    if (!vault) {
        vault_log().warn("{}: {}: {}", message(vault.error()), path, reason);
        return anvil::unexpected(vault.error());
    }
    return vaults.insert(OpenVault{std::move(*vault), std::string(path)});
}

VaultId create_empty_vault(VaultArena& vaults, std::string_view path) {
    return vaults.insert(OpenVault{Vault{}, std::string(path)});
}

anvil::Result<void, UnknownVaultId> remove_vault(VaultArena& vaults, VaultId id) {
    if (!vaults.remove(id)) return anvil::unexpected(UnknownVaultId{});
    return {};
}

void clear_vaults(VaultArena& vaults) { vaults.clear(); }

anvil::Result<bool, UnknownVaultId> has_file(const VaultArena& vaults, VaultId id, std::string_view name) {
    const OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    return open->vault.text_files.find(name) != open->vault.text_files.end();
}

anvil::Result<std::optional<std::string>, UnknownVaultId> load_file(const VaultArena& vaults, VaultId id,
                                                                     std::string_view name) {
    const OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    const auto it = open->vault.text_files.find(name);
    if (it == open->vault.text_files.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

anvil::Result<void, UnknownVaultId> overwrite_file(VaultArena& vaults, VaultId id, std::string_view name,
                                                   std::string_view text) {
    OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    auto& files = open->vault.text_files;
    const auto it = files.find(name);
    if (it != files.end()) it->second.assign(text);
    else files.emplace(std::string(name), std::string(text));
    return {};
}

anvil::Result<std::vector<uint8_t>, UnknownVaultId> load_farm(const VaultArena& vaults, VaultId id) {
    const OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    return open->vault.farm;
}

anvil::Result<void, UnknownVaultId> overwrite_farm(VaultArena& vaults, VaultId id, std::span<const uint8_t> bytes) {
    OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    open->vault.farm.assign(bytes.begin(), bytes.end());
    return {};
}

anvil::Result<bool, UnknownVaultId> validate(VaultArena& vaults, VaultId id) {
    OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    const bool valid = open->vault.checksums_match() && open->vault.valid_tag;
    if (!valid) open->vault.valid_tag = false;
    return valid;
}

anvil::Result<void, VaultSaveError> save_vault(VaultArena& vaults, VaultId id, FileSystem& fs,
                                               uint64_t max_record_bytes) {
    OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(VaultSaveError::UnknownVault);
    return save_open_vault(*open, fs, max_record_bytes);
}

anvil::Result<void, VaultSaveError> save_open_vault(OpenVault& open, FileSystem& fs, uint64_t max_record_bytes) {
    open.vault.update_checksums();
    // The file's bytes, in a buffer the thread keeps for its next save.
    thread_local std::vector<uint8_t> bytes;
    if (auto encoded = open.vault.encode_into(bytes, max_record_bytes); !encoded) {
        vault_log().warn("{}: {}: {}", message(VaultSaveError::EncodeVault), open.path, encoded.error().message());
        return anvil::unexpected(VaultSaveError::EncodeVault);
    }
    auto result = write_save_files(open, fs, bytes);
    // The memory of an unusually large save is not kept for the rest of the run.
    if (bytes.capacity() > kKeptSaveBytes) std::vector<uint8_t>().swap(bytes);
    return result;
}

anvil::Result<void, UnknownVaultId> mark_vault_invalid(VaultArena& vaults, VaultId id, FileSystem& fs) {
    OpenVault* open = vaults.get(id);
    if (!open) return anvil::unexpected(UnknownVaultId{});
    mark_open_vault_invalid(*open, fs);
    return {};
}

void mark_open_vault_invalid(OpenVault& open, FileSystem& fs) {
    const std::filesystem::path path(open.path);
    const std::filesystem::path old_path = old_save_path(open.path);
    const std::string name = path.filename().native();
    const std::string old_name = old_path.filename().native();
    auto opened = fs.open_folder(folder_of(path), FolderMode::Reach);
    if (!opened) {
        // No folder holds no file to move.
        if (opened.error() != std::errc::no_such_file_or_directory && opened.error() != std::errc::not_a_directory)
            vault_log().warn("failed to mark {} invalid: could not reach its folder {}: {}", open.path,
                             folder_of(path).native(), opened.error().message());
        return;
    }
    SaveFolder& folder = **opened;
    if (!lock_folder_or_say(folder, fmt::format("failed to mark {} invalid", open.path))) return;
    if (folder.exists(old_name)) {
        if (auto removed = folder.remove(old_name); !removed)
            vault_log().warn("failed to remove {} while marking a vault invalid: {}", old_path.native(),
                             removed.error().message());
    }
    if (folder.exists(name)) {
        if (auto renamed = folder.rename(name, old_name); !renamed) {
            vault_log().warn("failed to rename {} to {} while marking a vault invalid: {}", open.path,
                             old_path.native(), renamed.error().message());
            return;
        }
        open.path = old_path.native();
    }
}

}  // namespace vault
