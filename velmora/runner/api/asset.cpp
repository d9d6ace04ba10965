/*
 * Backs the script `asset` module: it turns asset names into integer ids through the World's
 * file-name index and lists the ids of every sprite, room or font. It also reads a room's class,
 * maps an animation to its collision shape and converts a stored zell tree into a script value.
 * Every function borrows the World from the context only for its own call. Ids cross to scripts as
 * `int64_t` made from the asset id's 64-bit value. The builtin table fixes the module's
 * registration order.
 */
#include "velmora/runner/api/asset.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "anvil/stdlib/json.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/font.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/zell_asset.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/room_records.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::asset {

namespace {

namespace kla = kiln::kla;

// The id of the asset named `name` among the five kinds of the file-name index.
std::optional<kla::AssetId> find_name(vm::Context& cx, std::string_view name) {
    auto world = borrow<world::World>(cx);
    return world->files_by_name.find(name);
}

// The error names the expected kind "string" and the actual value's kind name.
vm::TypeError not_a_string(const vm::Value& v) { return vm::TypeError{"string", std::string(v.kind_name())}; }

// A missing or undefined name is the asset "undefined", which does not exist.
Result<int64_t, vm::RuntimeError> string_to_asset(vm::Context& cx, vm::Value name) {
    // The strict lookup: an undefined name, a non-string or an unknown name all fail.
    if (name.is_undefined()) return unexpected(vm::RuntimeError(AssetDoesNotExist("undefined")));
    if (!name.is_string()) [[unlikely]]
        return unexpected(vm::RuntimeError(not_a_string(name)));
    const std::string_view text = name.as_string()->view();
    const std::optional<kla::AssetId> id = find_name(cx, text);
    if (!id) return unexpected(vm::RuntimeError(AssetDoesNotExist(std::string(text))));
    return int64_t(kla::to_u64(*id));
}

Result<std::optional<int64_t>, vm::TypeError> try_string_to_asset(vm::Context& cx, vm::Value name) {
    // The lenient lookup: an undefined or unknown name gives no id, and only a non-string is an
    // error.
    if (name.is_undefined()) return std::nullopt;
    if (!name.is_string()) return unexpected(not_a_string(name));
    const std::optional<kla::AssetId> id = find_name(cx, name.as_string()->view());
    if (!id) return std::nullopt;
    return int64_t(kla::to_u64(*id));
}

Result<int64_t, InvalidId> room_class(vm::Context& cx, int64_t room) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = find_room(world->assets, room);
    // An id with no entry, or an entry without a room payload, fails with the room kind's name.
    if (!entry || !entry->payload.room) return unexpected(InvalidId(std::string(kRoomKind)));
    return int64_t(entry->payload.room->room_class);
}

template <class Kind>
void push_ids(vm::Context& cx, const kla::AssetDatabase& db, vm::Array& out) {
    const kla::AssetContainer<Kind>& container = db.container<Kind>();
    auto values = out.borrow_mut(cx);
    // Reserving the container's size first lets each id be pushed without regrowth, in the
    // container's `for_each` order.
    values.values().reserve(container.size());
    container.for_each([&](const kla::AssetEntry<Kind>& entry) {
        values.values().push_back(vm::Value::integer(int64_t(kla::to_u64(entry.meta.id))));
    });
}

Result<vm::Value, vm::TypeError> asset_get_ids(vm::Context& cx, Usize type) {
    // Values above `Font` are rejected before the cast, so the switch always sees one of its three
    // cases.
    if (type.value > uint64_t(AssetType::Font))
        return unexpected(vm::TypeError{"an integer of a valid AssetType", "an invalid integer"});
    auto world = borrow<world::World>(cx);
    vm::Array* ids = vm::Array::create(cx);
    switch (AssetType(type.value)) {
        case AssetType::Sprite: push_ids<kla::AnimationAsset>(cx, world->assets, *ids); break;
        case AssetType::Room: push_ids<assets::GmRoomAsset>(cx, world->assets, *ids); break;
        case AssetType::Font: push_ids<kla::FontAsset>(cx, world->assets, *ids); break;
    }
    return vm::Value::array(ids);
}

std::optional<int64_t> animation_to_shape(vm::Context& cx, int64_t animation) {
    auto world = borrow<world::World>(cx);
    // The script integer is reinterpreted as `uint64_t`, so a negative value becomes a large id
    // that normally misses the map.
    auto it = world->shapes.find(kla::AssetId(uint64_t(animation)));
    if (it == world->shapes.end()) return std::nullopt;
    return int64_t(kla::to_u64(it->second));
}

// Each call converts the stored tree afresh, so scripts may change what they get.
vm::Value read_zell_file(vm::Context& cx, vm::String* name) {
    auto world = borrow<world::World>(cx);
    const std::string_view wanted = name->view();
    const anvil::stdlib::JsonValue* tree = nullptr;
    world->assets.container<assets::Zell>().for_each([&](const kla::AssetEntry<assets::Zell>& entry) {
        // The `!tree` guard keeps the first entry whose asset name matches and that has a tree;
        // entries without a tree are passed over.
        if (!tree && entry.payload.tree && entry.meta_path.asset_name() == wanted) tree = entry.payload.tree.get();
    });
    // Without a match the script gets a default `vm::Value`.
    return tree ? anvil::stdlib::json_to_value(cx, *tree) : vm::Value();
}

constexpr BuiltinRow kAssetBuiltins[] = {
    VELMORA_API_BUILTIN(asset, try_string_to_asset),
    VELMORA_API_BUILTIN(asset, string_to_asset),
    VELMORA_API_BUILTIN(asset, room_class),
    VELMORA_API_BUILTIN(asset, asset_get_ids),
    VELMORA_API_BUILTIN(asset, read_zell_file),
    VELMORA_API_BUILTIN(asset, animation_to_shape),
};

}  // namespace

std::span<const BuiltinRow> asset_builtins() { return kAssetBuiltins; }

}  // namespace velmora::runner::api::asset
