#include "velmora/runner/api/vault.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/buffer.hpp"
#include "anvil/util/generational_arena.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "vault/migration.hpp"
#include "vault/open_vault.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/sandbox.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::vault {

namespace {

using world::World;
using OpenError = TwoWayErr<VaultOpenError, FileAccessOutsideSandbox>;
using SaveError = TwoWayErr<VaultSaveError, FileAccessOutsideSandbox>;

// A vault's path is tested when it is opened or created, and again before each save and move:
// links inside LOCAL_DIR may have moved since. LOCAL_DIR itself is no vault path (its ".new.sav"
// and ".old.sav" would lie outside). The vault keeps its path as the script named it (in normal
// form), and its files are touched only through a file system below LOCAL_DIR's descriptor, which
// walks there once per operation: a folder swapped for a link after the test fails the step
// instead of leading it out.
//
// Whether a path leads out is decided before anything is touched, by a walk to it: a link out on
// the way, or at P itself, refuses the call. The steps then act on P, N and O themselves (a link
// there is replaced, moved or removed, never followed), so nothing after the walk can lead them
// out, and no call that has changed a file reports "outside". A path inside that cannot be
// walked (a folder not made yet) is no refusal: the operation's own failure says what failed.
anvil::Result<host::SandboxedPath, anvil::util::WalkError> vault_path(std::string_view path) {
    return host::local_dir_open(path, host::SandboxScope::Within);
}

// A vault named as a folder's lock file would be taken for the lock where saves use one: the name
// is refused as a path outside is.
bool is_lock_file_name(std::string_view normal) {
    const std::string_view name = normal.substr(normal.find_last_of('/') + 1);
    return name == ::vault::kLockFileName;
}

// Whether the walk to the path meets a link out of LOCAL_DIR; `last` says what a link at the path
// itself is taken for.
bool leads_out(const host::SandboxedPath& inside, anvil::util::LastLink last) {
    auto entry = inside.reach(last);
    return !entry && entry.error().is_outside();
}

enum class PathCheck : uint8_t { Inside, Outside, Unreachable, UnknownVault };
struct CheckedPath {
    PathCheck check;
    std::optional<host::SandboxedPath> inside;
};
CheckedPath still_inside(const World& world, ::vault::VaultId v) {
    const ::vault::OpenVault* open = world.stores->vaults.get(v);
    if (!open) return {PathCheck::UnknownVault, std::nullopt};
    auto inside = vault_path(open->path);
    if (!inside) return {inside.error().is_outside() ? PathCheck::Outside : PathCheck::Unreachable, std::nullopt};
    if (leads_out(*inside, anvil::util::LastLink::Keep)) return {PathCheck::Outside, std::nullopt};
    return {PathCheck::Inside, std::move(*inside)};
}

int64_t id_value(::vault::VaultId id) { return static_cast<int64_t>(id.to_bits()); }

VaultOpenError open_error(::vault::VaultOpenError e) {
    if (e == ::vault::VaultOpenError::OpenFile) return VaultOpenError(tag<"FailOpenFile">);
    return VaultOpenError(vm::RuntimeError(MessageError{std::string(::vault::message(e))}));
}

VaultSaveError save_error(::vault::VaultSaveError e) {
    switch (e) {
        case ::vault::VaultSaveError::UnknownVault: return VaultSaveError(tag<"UnknownVault">);
        case ::vault::VaultSaveError::EncodeVault: return VaultSaveError(tag<"Encode">);
        case ::vault::VaultSaveError::CreateParentDirectory: return VaultSaveError(tag<"CreateParentDir">);
        case ::vault::VaultSaveError::WriteNewSave: return VaultSaveError(tag<"WriteNewSaveFile">);
        case ::vault::VaultSaveError::CopyToOldSave: return VaultSaveError(tag<"CurrentSaveToOldSave">);
        case ::vault::VaultSaveError::RenameNewSave: return VaultSaveError(tag<"RenameNewSave">);
        case ::vault::VaultSaveError::RemoveOldSave: return VaultSaveError(tag<"RemoveOldSave">);
    }
    return VaultSaveError(tag<"UnknownVault">);
}

// ---- Opening and closing -------------------------------------------------------------------

Result<int64_t, OpenError> vault_open_vault(vm::Context& cx, vm::String* path) {
    auto inside = vault_path(path->view());
    if (!inside && inside.error().is_outside()) return unexpected(OpenError(FileAccessOutsideSandbox{}));
    if (!inside) return unexpected(OpenError(open_error(::vault::VaultOpenError::OpenFile)));
    if (is_lock_file_name(inside->normal) || leads_out(*inside, anvil::util::LastLink::Follow))
        return unexpected(OpenError(FileAccessOutsideSandbox{}));
    auto world = borrow_mut<World>(cx);
    const auto files = ::vault::file_system_below(inside->root);
    auto id = ::vault::open_vault_file(world->stores->vaults, inside->normal, *files);
    if (!id) return unexpected(OpenError(open_error(id.error())));
    return id_value(*id);
}

Result<int64_t, FileAccessOutsideSandbox> vault_create_empty_vault(vm::Context& cx, vm::String* path) {
    // Nothing is touched until the first save; a path that leads out is refused now, one that
    // cannot be reached now is kept, and the first save reports what fails.
    auto inside = vault_path(path->view());
    if (!inside && inside.error().is_outside()) return unexpected(FileAccessOutsideSandbox{});
    if (inside && leads_out(*inside, anvil::util::LastLink::Keep)) return unexpected(FileAccessOutsideSandbox{});
    const std::string kept = inside ? inside->normal : *host::normalize_absolute_path(path->view());
    if (is_lock_file_name(kept)) return unexpected(FileAccessOutsideSandbox{});
    auto world = borrow_mut<World>(cx);
    return id_value(::vault::create_empty_vault(world->stores->vaults, kept));
}

Result<void, UnknownVault> vault_close_vault(vm::Context& cx, ::vault::VaultId v) {
    auto world = borrow_mut<World>(cx);
    if (!::vault::remove_vault(world->stores->vaults, v)) return unexpected(UnknownVault{});
    return {};
}

void vault_close_all_vaults(vm::Context& cx) {
    auto world = borrow_mut<World>(cx);
    ::vault::clear_vaults(world->stores->vaults);
}

// ---- Text files and the farm ---------------------------------------------------------------

Result<bool, UnknownVault> vault_has_file(vm::Context& cx, ::vault::VaultId v, vm::String* name) {
    auto world = borrow<World>(cx);
    auto has = ::vault::has_file(world->stores->vaults, v, name->view());
    if (!has) return unexpected(UnknownVault{});
    return *has;
}

Result<vm::Value, UnknownVault> vault_load_file(vm::Context& cx, ::vault::VaultId v, vm::String* name) {
    std::optional<std::string> text;
    {
        auto world = borrow<World>(cx);
        auto loaded = ::vault::load_file(world->stores->vaults, v, name->view());
        if (!loaded) return unexpected(UnknownVault{});
        text = std::move(*loaded);
    }
    if (!text) return vm::Value();
    return vm::Value::string(vm::intern_string(cx, *text));
}

Result<void, UnknownVault> vault_overwrite_file(vm::Context& cx, ::vault::VaultId v, vm::String* name,
                                                vm::String* contents) {
    auto world = borrow_mut<World>(cx);
    if (!::vault::overwrite_file(world->stores->vaults, v, name->view(), contents->view()))
        return unexpected(UnknownVault{});
    return {};
}

Result<vm::Value, UnknownVault> vault_load_farm_buffer(vm::Context& cx, ::vault::VaultId v) {
    std::vector<uint8_t> bytes;
    {
        auto world = borrow<World>(cx);
        auto farm = ::vault::load_farm(world->stores->vaults, v);
        if (!farm) return unexpected(UnknownVault{});
        bytes = std::move(*farm);
    }
    auto buffer = anvil::stdlib::buffer_from_bytes(std::move(bytes), anvil::stdlib::BufferKind::Fixed, 1);
    return vm::Value::user_data(anvil::stdlib::buffer_into_userdata(cx, std::move(buffer)));
}

Result<void, UnknownVault> vault_overwrite_farm_buffer(vm::Context& cx, ::vault::VaultId v, BufferArg buffer) {
    auto world = borrow_mut<World>(cx);
    const anvil::stdlib::DsBuffer::Ref bytes = buffer.buffer->borrow();
    if (!::vault::overwrite_farm(world->stores->vaults, v, bytes.bytes())) return unexpected(UnknownVault{});
    return {};
}

// ---- Checking, saving, invalidating --------------------------------------------------------

Result<bool, UnknownVault> vault_validate(vm::Context& cx, ::vault::VaultId v) {
    auto world = borrow_mut<World>(cx);
    auto valid = ::vault::validate(world->stores->vaults, v);
    if (!valid) return unexpected(UnknownVault{});
    return *valid;
}

Result<void, SaveError> vault_save_vault(vm::Context& cx, ::vault::VaultId v) {
    auto world = borrow_mut<World>(cx);
    CheckedPath path = still_inside(*world, v);
    if (path.check == PathCheck::UnknownVault) return unexpected(SaveError(save_error(::vault::VaultSaveError::UnknownVault)));
    if (path.check == PathCheck::Outside) return unexpected(SaveError(FileAccessOutsideSandbox{}));
    if (path.check == PathCheck::Unreachable) {
        return unexpected(SaveError(save_error(::vault::VaultSaveError::CreateParentDirectory)));
    }
    const auto files = ::vault::file_system_below(path.inside->root);
    if (auto saved = ::vault::save_vault(world->stores->vaults, v, *files); !saved)
        return unexpected(SaveError(save_error(saved.error())));
    return {};
}

Result<void, TwoWayErr<UnknownVault, FileAccessOutsideSandbox>> vault_mark_invalid(vm::Context& cx, ::vault::VaultId v) {
    using MarkError = TwoWayErr<UnknownVault, FileAccessOutsideSandbox>;
    auto world = borrow_mut<World>(cx);
    CheckedPath path = still_inside(*world, v);
    switch (path.check) {
        case PathCheck::UnknownVault: return unexpected(MarkError(UnknownVault{}));
        case PathCheck::Outside: return unexpected(MarkError(FileAccessOutsideSandbox{}));
        case PathCheck::Unreachable: return {};  // as any failed step of the move: silent
        case PathCheck::Inside: break;
    }
    const auto files = ::vault::file_system_below(path.inside->root);
    (void)::vault::mark_vault_invalid(world->stores->vaults, v, *files);
    return {};
}

// ---- The older layout ----------------------------------------------------------------------

Result<vm::Value, FileAccessOutsideSandbox> vault_assemble_vaults(vm::Context& cx, vm::String* root) {
    auto inside = host::local_dir_open(root->view());
    if (!inside && inside.error().is_outside()) return unexpected(FileAccessOutsideSandbox{});
    if (inside && leads_out(*inside, anvil::util::LastLink::Follow)) return unexpected(FileAccessOutsideSandbox{});
    // A LOCAL_DIR that cannot be opened holds nothing to list: the migration's own record says so.
    const anvil::util::RootedFolder none;
    const auto files = ::vault::file_system_below(inside ? inside->root : none);
    const std::string normal = inside ? inside->normal : *host::normalize_absolute_path(root->view());
    const std::vector<::vault::VaultAssembleError> records = ::vault::migrate_save_folders(normal, *files);
    if (records.empty()) return vm::Value();
    return vm::Value::string(vm::intern_string(cx, ::vault::records_to_json(records)));
}

}  // namespace

const BuiltinRow kVaultBuiltins[] = {
    VELMORA_API_BUILTIN(vault, vault_open_vault),
    VELMORA_API_BUILTIN(vault, vault_mark_invalid),
    VELMORA_API_BUILTIN(vault, vault_close_vault),
    VELMORA_API_BUILTIN(vault, vault_close_all_vaults),
    VELMORA_API_BUILTIN(vault, vault_create_empty_vault),
    VELMORA_API_BUILTIN(vault, vault_overwrite_file),
    VELMORA_API_BUILTIN(vault, vault_overwrite_farm_buffer),
    VELMORA_API_BUILTIN(vault, vault_save_vault),
    VELMORA_API_BUILTIN(vault, vault_validate),
    VELMORA_API_BUILTIN(vault, vault_load_file),
    VELMORA_API_BUILTIN(vault, vault_has_file),
    VELMORA_API_BUILTIN(vault, vault_load_farm_buffer),
    VELMORA_API_BUILTIN(vault, vault_assemble_vaults),
};

std::span<const BuiltinRow> vault_builtins() { return kVaultBuiltins; }

}  // namespace velmora::runner::api::vault
