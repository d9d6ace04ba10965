/*
 * Implements the parse_dungeon_room builtin: it reads a room asset into a PrototypeRoom, runs the
 * dungeon generator on its tile kinds, stores the generated layers as data grids and returns an
 * object that describes them. read_prototype_room checks each implementation layer with
 * check_impl, records whether an elevator is present, and maps the Prototype tile layer's stored
 * tile numbers to kinds. parse_dungeon_room_with holds a read borrow of the World while it reads
 * and generates, drops it, and then takes a write borrow to insert the grids. It builds the script
 * object only after both borrows have ended, and it takes its random source as a parameter;
 * parse_dungeon_room supplies a SystemRandom.
 */
#include "velmora/runner/api/dungeon.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "anvil/vm/array.hpp"
#include "anvil/vm/field_table.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kla/asset_id.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/runner/api/dungeon_generator.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/grid_store.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::dungeon {

namespace {

using anvil::unexpected;
using assets::GmRoom;
using assets::GmRoomLayer;
using assets::GmRoomObject;
using assets::GmRoomObjects;
using assets::GmRoomTiles;
using assets::TiledInstance;
using assets::TiledPropertyValue;

// The tile number a cell holds when it has no tile; such cells keep kind 0 from the resize.
constexpr uint32_t kEmptyStoredTile = 0xFFFF;
// The implementation index whose layer check_impl always rejects.
constexpr int64_t kLadderChoice = 3;

// Wraps text in the runtime error that every failure in this file uses.
vm::RuntimeError message(std::string text) { return vm::RuntimeError(MessageError{std::move(text)}); }

// Returns the first layer with exactly this name, or null.
const GmRoomLayer* find_layer(const GmRoom& room, std::string_view name) {
    for (const GmRoomLayer& layer : room.layers)
        if (layer.name == name) return &layer;
    return nullptr;
}

// The objects of an object layer; none for a tile layer.
std::span<const GmRoomObject> objects_of(const GmRoomLayer& layer) {
    if (const auto* objects = std::get_if<GmRoomObjects>(&layer.content)) return objects->objects;
    return {};
}

// Whether the layer holds an object named `name` whose property `key` (when given) passes `test`.
template <class Test>
bool holds(const GmRoomLayer& layer, std::string_view name, std::string_view key, Test&& test) {
    // Only Tiled instances are considered. With no key, the first instance of the class is enough;
    // with a key, an instance whose property is missing or fails the test is skipped and the
    // search goes on.
    for (const GmRoomObject& o : objects_of(layer)) {
        const auto* instance = std::get_if<TiledInstance>(&o.kind);
        if (!instance || instance->class_name != name) continue;
        if (key.empty()) return true;
        auto it = instance->properties.find(std::string(key));
        if (it != instance->properties.end() && test(it->second)) return true;
    }
    return false;
}
bool holds(const GmRoomLayer& layer, std::string_view name) {
    // Checks for the class alone: the empty key means the test is never called.
    return holds(layer, name, {}, [](const TiledPropertyValue&) { return true; });
}

// The check of one implementation's layer: nothing when it passes, else its error.
std::optional<vm::RuntimeError> check_impl(int64_t impl, const GmRoomLayer& layer) {
    // impl is an index into kDungeonImplMembers; an index without a case passes with no
    // requirement.
    switch (impl) {
        case 1: {  // Interact
            // The ladder's state must be the integer 1 or 2; a property of any other type fails
            // the test.
            const bool ladder = holds(layer, "obj_dungeon_ladder_down", "state", [](const TiledPropertyValue& v) {
                const auto* i = std::get_if<int32_t>(&v);
                return i && (*i == 1 || *i == 2);
            });
            if (!ladder) return message("interact layer requires an obj_dungeon_ladder_down in state trapdoor_closed or unspawned!");
            // activates_ladder must be a bool set to true; an integer does not count.
            const bool interactable = holds(layer, "obj_dungeon_interactable", "activates_ladder",
                                            [](const TiledPropertyValue& v) {
                                                const auto* b = std::get_if<bool>(&v);
                                                return b && *b;
                                            });
            if (!interactable) return message("interact layer requires an obj_dungeon_interactable with activates_ladder marked true!");
            return std::nullopt;
        }
        case kLadderChoice: return message("not implemented: we don't use this and im tired of pretending we do");
        case 4:  // Fountain
            if (!holds(layer, "obj_dungeon_fountain")) return message("fountain impl requires a fountain!");
            return std::nullopt;
        case 7:  // Ritual
            if (!holds(layer, "obj_dungeon_ritual_altar")) return message("ritual impl requires a ritual altar!");
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Puts the room's name in front of the reason, so the script error says which room failed.
vm::RuntimeError unusable(std::string_view room_name, std::string_view reason) {
    return message("dungeon room " + std::string(room_name) + " cannot be parsed: " + std::string(reason));
}

// Converts the bytes into integer values in a single array.
vm::Value integer_array(vm::Context& cx, std::span<const uint8_t> values) {
    std::vector<vm::Value> out;
    out.reserve(values.size());
    for (uint8_t v : values) out.push_back(vm::Value::integer(v));
    return vm::Value::array(vm::Array::from_values(cx, std::move(out)));
}

// The room's asset path when the database knows one, otherwise its id in hex, for error messages.
std::string room_name_of(const kiln::kla::AssetDatabase& db, kiln::kla::AssetId id) {
    if (auto path = db.path_for_id(id)) return *path;
    return kiln::kla::to_hex(id);
}

}  // namespace

// Implementation layers are checked first, and a single failing check rejects the whole room;
// impls lists the indices of the layers present, in ascending order.
anvil::Result<PrototypeRoom, vm::RuntimeError> read_prototype_room(const GmRoom& room, std::string_view room_name) {
    PrototypeRoom out;
    for (int64_t impl = 0; impl < int64_t(kDungeonImplMembers.size()); ++impl) {
        const GmRoomLayer* layer = find_layer(room, "Impl_" + std::string(kDungeonImplMembers[size_t(impl)].name));
        if (!layer) continue;
        if (auto failed = check_impl(impl, *layer)) return unexpected(std::move(*failed));
        out.impls.push_back(impl);
    }
    // Without an Instances layer, contains_elevator keeps whatever value PrototypeRoom gives it.
    if (const GmRoomLayer* instances = find_layer(room, "Instances"))
        out.contains_elevator = holds(*instances, "obj_dungeon_elevator");

    const GmRoomLayer* prototype = find_layer(room, "Prototype");
    if (!prototype) return unexpected(unusable(room_name, "it has no \"Prototype\" layer"));
    const auto* tiles = std::get_if<GmRoomTiles>(&prototype->content);
    if (!tiles) return unexpected(unusable(room_name, "its \"Prototype\" layer is not a tile layer"));
    if (!tiles->tilemap) return unexpected(unusable(room_name, "its \"Prototype\" layer has no tileset"));
    const assets::GmRoomTilemap& map = *tiles->tilemap;
    // Both the tileset and its image animation must be present; if either is missing, the same
    // reason is reported.
    if (!map.tileset.first || !map.animation.first)
        return unexpected(unusable(room_name, "its \"Prototype\" layer has no tileset"));
    const uint32_t tile = map.tileset.first->size;
    if (tile == 0) return unexpected(unusable(room_name, "its tileset's tile size is 0"));
    // A 64x48 image with 16-pixel tiles gives 4 columns and 3 rows; an image 10 pixels wide gives
    // 0 columns and is rejected.
    const uint32_t columns = map.animation.first->dimensions.x / tile;
    const uint32_t rows = map.animation.first->dimensions.y / tile;
    if (columns == 0 || rows == 0) return unexpected(unusable(room_name, "its tileset's tiles are larger than its image"));

    out.width = map.grid.width();
    out.height = map.grid.height();
    // Computed in 64 bits so a huge grid cannot wrap before the limit check; the second limit
    // keeps an array four times the cell count within the VM's maximum array length.
    const uint64_t cells = uint64_t(out.width) * out.height;
    if (cells > world::GridStore::kMaxCells || 4 * cells > vm::kMaxArrayLength)
        return unexpected(unusable(room_name, "its \"Prototype\" layer is too large"));
    out.kinds.resize(size_t(cells));
    const auto grid = map.grid.cells();
    for (size_t i = 0; i < grid.size(); ++i) {
        // The tile number is in the upper 16 bits of each stored cell.
        const uint32_t t = grid[i] >> 16;
        if (t == kEmptyStoredTile) continue;
        // The tile's position in the tileset image, counted row by row from the bottom row up.
        const int64_t kind = (int64_t(rows) - 1 - int64_t(t / columns)) * columns + t % columns;
        // With 4 columns and 3 rows, t = 5 gives (3 - 1 - 1) × 4 + 1 = 5 and t = 0 gives 2 × 4 =
        // 8. Kinds outside 0..kMaxKind, including the negatives from numbers past the last row,
        // become 0, the same as an empty cell.
        out.kinds[i] = (kind >= 0 && kind <= kMaxKind) ? uint8_t(kind) : 0;
    }
    return out;
}

anvil::Result<vm::Value, vm::RuntimeError> parse_dungeon_room_with(vm::Context& cx, int64_t room_arg, RandomSource& random) {
    const kiln::kla::AssetId id{uint64_t(room_arg)};
    PrototypeRoom prototype;
    DungeonOutput generated;
    {
        // Held through reading and generation and released at the end of the block, before the
        // write borrow below is taken.
        auto world = borrow<world::World>(cx);
        auto room = world->assets.get_shared<assets::GmRoomAsset>(id);
        // A room id with no asset gives InvalidId("VelmoraRoom").
        if (!room) return unexpected(vm::RuntimeError(InvalidId("VelmoraRoom")));
        // ANVIL_TRY returns early with read_prototype_room's error.
        prototype = ANVIL_TRY(read_prototype_room(*room->first, room_name_of(world->assets, id)));
        generated = generate_dungeon(prototype.kinds, prototype.width, prototype.height, random);
    }
    // The generated arrays are checked against the arena's array limits before any grid is stored,
    // so a failure here leaves the store untouched.
    const size_t quarters = generated.collideable.size();
    ANVIL_TRY(vm::check_array_length(cx.arena(), quarters, quarters * 4, "parse_dungeon_room arrays"));

    // The grids enter the store together or not at all.
    std::array<uint64_t, kDungeonLayerCount> grid_ids{};
    {
        auto world = borrow_mut<world::World>(cx);
        for (size_t i = 0; i < kDungeonLayerCount; ++i) {
            // Each layer's data is moved into its grid, so generated.layers[i] must not be relied
            // on afterwards.
            auto inserted = world->stores->grids.insert(
                world::DataGrid{generated.width, generated.height, std::move(generated.layers[i])});
            if (!inserted) {
                // Destroys the grids already inserted, those with indices 0 to i - 1, before
                // returning the insert's error.
                for (size_t j = 0; j < i; ++j) world->stores->grids.destroy(grid_ids[j]);
                return unexpected(std::move(inserted).error());
            }
            grid_ids[i] = *inserted;
        }
    }

    // Fields are gathered in a table and the object is created once at the end; the reserve covers
    // one id per layer plus the six fixed keys.
    vm::FieldTable fields;
    fields.reserve(kDungeonLayerCount + 6);
    const auto set = [&](std::string_view key, const vm::Value& v) { fields.set(vm::intern_string(cx, key), v); };
    // Each layer name maps to its grid's id in the store.
    for (size_t i = 0; i < kDungeonLayerCount; ++i) set(kDungeonLayerNames[i], vm::Value::integer(int64_t(grid_ids[i])));
    set("contains_elevator", vm::Value::boolean(prototype.contains_elevator));
    std::vector<vm::Value> impls;
    for (int64_t impl : prototype.impls) impls.push_back(vm::Value::integer(impl));
    set("impls", vm::Value::array(vm::Array::from_values(cx, std::move(impls))));
    set("collideable", integer_array(cx, generated.collideable));
    set("can_jump_over", integer_array(cx, generated.can_jump_over));
    std::vector<vm::Value> terrain;
    terrain.reserve(quarters);
    // Cells marked kNoTerrain become a default vm::Value instead of an integer.
    for (uint8_t t : generated.terrain) terrain.push_back(t == kNoTerrain ? vm::Value() : vm::Value::integer(t));
    set("terrain_kind", vm::Value::array(vm::Array::from_values(cx, std::move(terrain))));
    set("ground_kind", integer_array(cx, generated.ground_kind));
    return vm::Value::object(vm::Object::with_fields(cx, std::move(fields)));
}

anvil::Result<vm::Value, vm::RuntimeError> parse_dungeon_room(vm::Context& cx, int64_t room) {
    // Each call uses a fresh SystemRandom.
    SystemRandom random;
    return parse_dungeon_room_with(cx, room, random);
}

namespace {

const BuiltinRow kDungeonBuiltins[] = {
    VELMORA_API_BUILTIN(dungeon, parse_dungeon_room),
};

}  // namespace

std::span<const BuiltinRow> dungeon_builtins() { return kDungeonBuiltins; }

}  // namespace velmora::runner::api::dungeon
