/*
 * Implements the room_data builtins, which read a room's static record by asset id and translate
 * its special tile layers into the scripts' grid of 8-pixel cells. Each builtin resolves the room
 * through `room_of` and finds a layer by name with `find_tile_layer`. It then checks that layer
 * with `check_layer_readable` and either reads cells through `room_data_tile_at` or walks the
 * layer's cell words directly. `room_data_initialize_grid` validates everything first, then fills
 * ten script arrays cell by cell while holding mutable borrows of all of them, and releases those
 * borrows before it builds any new script object. The argument readers convert script values into
 * objects, arrays, `CellDataRequest` and `TileRule` before the builtins run.
 */
#include "velmora/runner/api/room_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/room_records.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::room_data {

using terrain_enums::GroundKind;
using terrain_enums::kTileRuleCount;
using terrain_enums::kTileRuleFlags;
using terrain_enums::TerrainKind;
using terrain_enums::TileRule;

// Callers turn the empty result for an unknown value into `UnexpectedCollisionData`. A missing
// collision layer reads as 0, which lands in the open-ground case.
std::optional<CollisionClass> classify_collision(uint32_t value) {
    switch (value) {
        case 0: case 1: case 0xFFFF: return CollisionClass{};
        case 2: return CollisionClass{false, true, true};
        case 3: return CollisionClass{false, true, false};
        case 4: case 5: return CollisionClass{true, false, false};
        case 6: return CollisionClass{true, true, false};
        default: return std::nullopt;
    }
}

// Masking with 0xFFFC checks that only the two low bits may be set. For example, 2 passes and
// indexes cost 3, while 5 has bit 2 set and so costs 10. The sitting value therefore always walks
// at cost 10.
uint32_t pathfinding_cost(uint32_t value) {
    static constexpr uint32_t kCosts[4] = {5, 1, 3, 5};
    return (value & 0xFFFCu) == 0 ? kCosts[value & 3u] : 10;
}

// Only the first layer with a matching name is examined, so a later tilemap of the same name is
// never reached. A missing tileset or animation gives a tile size or image size of 0, which makes
// columns and rows 0. For example, tile size 16 with a 128 × 64 image gives 8 columns and 4 rows.
LayerLookup find_tile_layer(const assets::GmRoom& room, std::string_view name) {
    for (const assets::GmRoomLayer& layer : room.layers) {
        if (layer.name != name) continue;
        LayerLookup out;
        out.name = &layer.name;
        const auto* tiles = std::get_if<assets::GmRoomTiles>(&layer.content);
        if (!tiles || !tiles->tilemap) {
            out.state = LayerLookup::State::NotTilemap;
            return out;
        }
        const assets::GmRoomTilemap& map = *tiles->tilemap;
        const uint32_t size = map.tileset.first ? map.tileset.first->size : 0;
        const kiln::kla::UVec2 image = map.animation.first ? map.animation.first->dimensions : kiln::kla::UVec2{};
        out.state = LayerLookup::State::Found;
        out.view.cells = map.grid.cells();
        out.view.width = map.grid.width();
        out.view.height = map.grid.height();
        out.view.tile_size = size;
        // The division truncates, so an image narrower than one tile gives 0 columns, which
        // `check_layer_readable` then rejects.
        out.view.columns = size ? image.x / size : 0;
        out.view.rows = size ? image.y / size : 0;
        return out;
    }
    // A default lookup is `Absent`.
    return {};
}

// The 8-pixel minimum matters for grid reads because `room_data_tile_at` divides by `tile_size >>
// 3`. A tile size of 4 would make that divisor 0.
Result<void, RoomDataErr> check_layer_readable(const TileLayerView& layer, std::string_view layer_name,
                                               const kiln::kla::MetaPath& room, bool through_grid) {
    std::string why;
    if (layer.columns == 0 || layer.rows == 0) {
        why = "its tileset image is smaller than one tile";
    } else if (through_grid && layer.tile_size < 8) {
        why = fmt::format("its tiles are {} pixels, and the grid reads tiles of 8 pixels or more", layer.tile_size);
    } else {
        return {};
    }
    return unexpected(RoomDataErr(tag<"UnreadableLayer">, std::string(layer_name), std::string(room.asset_name()),
                                  std::move(why)));
}

// Here k is the number of grid cells per tile edge. With tile size 16, k = 2, so grid cell (5, 3)
// reads tile column 2, row 1, at index 1 × width + 2. A tile size of 12 gives k = 1. The index is
// computed in 64 bits so that row × width cannot wrap before it is compared with the cell count.
Result<uint32_t, LayerFindErr> room_data_tile_at(const TileLayerView& layer, uint32_t x, uint32_t y) {
    const uint32_t k = layer.tile_size >> 3;
    const uint32_t column = x / k;
    const uint32_t row = y / k;
    const uint64_t index = uint64_t(row) * layer.width + column;
    if (column >= layer.width || row >= layer.height || index >= layer.cells.size()) [[unlikely]]
        return unexpected(LayerFindErr(tag<"OutsideOfGrid">));
    // The tile index sits in the high 16 bits of each cell word. A stored 0 and a stored 0xFFFF
    // both read as empty and skip the row flip.
    const uint32_t stored = layer.cells[index] >> 16;
    if (stored == 0 || stored == 0xFFFF) return 0u;
    return flip_tile_rows(stored, layer.columns, layer.rows);
}

// Reads only the digits immediately after the prefix and stops at the first non-digit. So
// "Level_12_Trees" gives 12, "Level_007" gives 7, and "Level_x" gives nothing. The value
// accumulates in 64 bits and is rejected as soon as it passes the 32-bit range, so
// "Level_4294967296" gives nothing rather than wrapping.
std::optional<uint32_t> level_number(std::string_view name) {
    constexpr std::string_view kPrefix = "Level_";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = name.substr(kPrefix.size());
    uint64_t n = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        n = n * 10 + uint64_t(rest[digits] - '0');
        if (n > UINT32_MAX) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return uint32_t(n);
}

namespace {

namespace kla = kiln::kla;

// ---- Arguments -------------------------------------------------------------------------------

struct ObjectArg {
    // The wrapper gives the argument reader a distinct type to specialize on, so a builtin taking
    // it receives a value already checked to be an object.
    vm::Object* object;
};
struct ArrayArg {
    // Holds an array already checked by its reader.
    vm::Array* array;
};

}  // namespace
}  // namespace velmora::runner::api::room_data

namespace velmora::host {

template <>
struct ArgReader<runner::api::room_data::ObjectArg> {
    // A missing argument reads as undefined and fails here, with the value's kind named in the
    // error.
    static Result<runner::api::room_data::ObjectArg, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_object()) return unexpected(vm::TypeError{"Object", std::string(v.kind_name())});
        return runner::api::room_data::ObjectArg{v.as_object()};
    }
};
template <>
struct ArgReader<runner::api::room_data::ArrayArg> {
    static Result<runner::api::room_data::ArrayArg, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_array()) return unexpected(vm::TypeError{"Array", std::string(v.kind_name())});
        return runner::api::room_data::ArrayArg{v.as_array()};
    }
};
template <>
struct ArgReader<runner::api::room_data::CellDataRequest> {
    // Casting to unsigned turns a negative value into a huge one, so a single comparison rejects
    // negatives and anything above 2. For example, −1 becomes 2^64 − 1.
    static Result<runner::api::room_data::CellDataRequest, vm::TypeError> read(ArgCursor& args) {
        auto v = vm::from_value_i64(args.next_or_undefined());
        if (!v) return unexpected(std::move(v).error());
        if (uint64_t(*v) > 2)
            return unexpected(vm::TypeError{"an integer of CellDataRequest size", "an integer too big or negative"});
        return runner::api::room_data::CellDataRequest(*v);
    }
};
template <>
struct ArgReader<runner::api::terrain_enums::TileRule> {
    // The same unsigned trick limits rules to 0 through 17.
    static Result<runner::api::terrain_enums::TileRule, vm::TypeError> read(ArgCursor& args) {
        auto v = vm::from_value_i64(args.next_or_undefined());
        if (!v) return unexpected(std::move(v).error());
        if (uint64_t(*v) >= runner::api::terrain_enums::kTileRuleCount)
            return unexpected(vm::TypeError{"a TileRule compat integer", "an integer not within TileRule"});
        return runner::api::terrain_enums::TileRule(*v);
    }
};

}  // namespace velmora::host

namespace velmora::runner::api::room_data {

namespace {

RoomDataErr bad_room_id() { return RoomDataErr(InvalidId(std::string(kRoomKind))); }
// Any failure of `room_data_tile_at` is reported as `OutsideOfGrid`.
RoomDataErr outside_of_grid() { return RoomDataErr(LayerFindErr(tag<"OutsideOfGrid">)); }
RoomDataErr bad_grid_data(std::string_view key, std::string why) {
    return RoomDataErr(tag<"BadGridData">, std::string(key), std::move(why));
}

// A special layer of the grid: absent, or readable.
struct SpecialLayer {
    // Empty when the room has no layer of that name. The layer then reads 0 at every cell, so the
    // grid treats it as all-empty.
    std::optional<TileLayerView> view;
    // The layer's value at a cell: 0 when absent.
    Result<uint32_t, RoomDataErr> at(uint32_t x, uint32_t y) const {
        if (!view) return 0u;
        auto v = room_data_tile_at(*view, x, y);
        if (!v) [[unlikely]]
            return unexpected(outside_of_grid());
        return *v;
    }
};

// The first layer of `name` for reading through the grid: absent, or found and readable;
// `IsNotTilemap` or `UnreadableLayer` otherwise.
Result<SpecialLayer, RoomDataErr> special_layer(const RoomEntry& entry, std::string_view name) {
    // A non-tilemap layer of the name is an error here, not absence. A found layer must also pass
    // the 8-pixel grid check.
    const LayerLookup found = find_tile_layer(*entry.payload.room, name);
    switch (found.state) {
        case LayerLookup::State::Absent: return SpecialLayer{};
        case LayerLookup::State::NotTilemap: return unexpected(RoomDataErr(LayerFindErr(tag<"IsNotTilemap">)));
        case LayerLookup::State::Found: break;
    }
    ANVIL_TRY(check_layer_readable(found.view, name, entry.meta_path, true));
    return SpecialLayer{found.view};
}

Result<const RoomEntry*, RoomDataErr> room_of(const world::World& world, int64_t id) {
    const RoomEntry* entry = find_room(world.assets, id);
    // An id with no entry and an entry with no room payload both give `InvalidId` for the room
    // kind.
    if (!entry || !entry->payload.room) return unexpected(bad_room_id());
    return entry;
}

// The grid size of a room: W × H cells of 8 × 8 pixels.
struct GridSize {
    uint32_t width, height;
    // The product is taken in 64 bits so that large rooms cannot wrap 32 bits.
    uint64_t cells() const { return uint64_t(width) * height; }
};
// The division truncates: a room 100 pixels wide has 12 columns, and its last 4 pixels fall
// outside the grid.
GridSize grid_size(const assets::GmRoom& room) { return {room.width_px / 8, room.height_px / 8}; }

// The ten arrays of a grid data object, checked: each an own field holding an array of its own
// with at least `cells` elements.
Result<std::array<vm::Array*, 10>, RoomDataErr> grid_arrays(vm::Context& cx, const vm::Object& data, uint64_t cells) {
    std::array<vm::Array*, 10> arrays{};
    // Keys are taken in `kGridKeys` order, so `arrays[i]` is output slot i of the fill below.
    for (size_t i = 0; i < kGridKeys.size(); ++i) {
        const std::string_view key = kGridKeys[i];
        vm::String* name = vm::intern_string(cx, key);
        const std::optional<vm::Value> value = data.get_own(name);
        // `get_own` misses inherited fields. `get_field` is consulted only to tell an inherited
        // field apart from a missing one in the error.
        if (!value) {
            return unexpected(bad_grid_data(key, data.get_field(name) ? "is inherited from a parent, not the object's own"
                                                                      : "is missing"));
        }
        if (!value->is_array())
            return unexpected(bad_grid_data(key, fmt::format("holds {}, not an array", value->kind_name())));
        vm::Array* array = value->as_array();
        // Arrays are compared by pointer with those already accepted. All ten are borrowed mutably
        // at once below, and a shared array would have its cells overwritten by later slots.
        for (size_t j = 0; j < i; ++j) {
            if (arrays[j] == array)
                return unexpected(bad_grid_data(key, "holds the same array as " + debug_text(kGridKeys[j])));
        }
        // Longer arrays are allowed; only the first `cells` elements are written.
        if (array->size() < cells) {
            return unexpected(bad_grid_data(
                key, fmt::format("holds {} elements, but the room's grid has {} cells", array->size(), cells)));
        }
        arrays[i] = array;
    }
    return arrays;
}

vm::Array* integer_array(vm::Context& cx, const std::vector<int64_t>& values) {
    // Capacity equals the count, and each value is pushed as a script integer in the vector's
    // order.
    vm::Array* array = vm::Array::with_capacity(cx, values.size());
    auto out = array->borrow_mut(cx);
    for (int64_t v : values) out.values().push_back(vm::Value::integer(v));
    return array;
}

// ---- room_data_initialize_grid ---------------------------------------------------------------

Result<vm::Value, RoomDataErr> room_data_initialize_grid(vm::Context& cx, int64_t room_id, ObjectArg data) {
    // The room, all ten arrays and all six special layers are validated before anything is
    // written, so any error leaves the arrays untouched.
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = ANVIL_TRY(room_of(*world, room_id));
    const assets::GmRoom& room = *entry->payload.room;
    const GridSize size = grid_size(room);
    const uint64_t n = size.cells();

    const std::array<vm::Array*, 10> arrays = ANVIL_TRY(grid_arrays(cx, *data.object, n));

    const SpecialLayer footsteps = ANVIL_TRY(special_layer(*entry, kFootstepLayer));
    const SpecialLayer rules = ANVIL_TRY(special_layer(*entry, kRulesLayer));
    const SpecialLayer forces = ANVIL_TRY(special_layer(*entry, kForcesLayer));
    const SpecialLayer collision = ANVIL_TRY(special_layer(*entry, kCollisionLayer));
    const SpecialLayer grass = ANVIL_TRY(special_layer(*entry, kGrassLayer));
    const SpecialLayer pathfinding = ANVIL_TRY(special_layer(*entry, kPathfindingLayer));
    // A room under 8 pixels in either dimension has no cells. It returns the default value after
    // validation and writes nothing.
    if (n == 0) return vm::Value();

    // The borrows are kept in optionals so they can be released explicitly after the fill.
    // `out[i]` points into element storage and is used only while the borrows are held.
    std::array<std::optional<vm::Array::RefMut>, 10> refs;
    std::array<vm::Value*, 10> out{};
    for (size_t i = 0; i < arrays.size(); ++i) {
        refs[i].emplace(arrays[i]->borrow_mut(cx));
        out[i] = refs[i]->values().data();
    }
    std::vector<int64_t> dig_generic, dig_special, forageables;
    const bool farm = room.has_player_farm_terrain;

    // The lambda keeps every early error return inside it, so the borrow release after it always
    // runs.
    auto fill = [&]() -> Result<void, RoomDataErr> {
        for (uint64_t i = 0; i < n; ++i) {
            // Cell i maps to x = i mod W and y = i / W. For example, with W = 40, cell 85 is (5,
            // 2).
            const uint32_t x = uint32_t(i % size.width);
            const uint32_t y = uint32_t(i / size.width);

            const uint32_t collision_value = ANVIL_TRY(collision.at(x, y));
            const std::optional<CollisionClass> cls = classify_collision(collision_value);
            if (!cls) [[unlikely]]
                return unexpected(RoomDataErr(tag<"UnexpectedCollisionData">));
            out[0][i] = vm::Value::integer(int64_t(cls->water ? TerrainKind::Water : TerrainKind::Ground));

            // Cells default to grass. On a farm room, land cells are dirt unless the grass layer
            // has a tile there. With no grass layer, every land cell of a farm is dirt. Water
            // cells always keep the grass kind.
            GroundKind ground = GroundKind::Grass;
            if (!cls->water && farm) {
                if (grass.view) {
                    const uint32_t g = ANVIL_TRY(grass.at(x, y));
                    ground = g == 0 ? GroundKind::Dirt : GroundKind::Grass;
                } else {
                    ground = GroundKind::Dirt;
                }
            }
            out[1][i] = vm::Value::integer(int64_t(ground));

            const uint32_t footstep = ANVIL_TRY(footsteps.at(x, y));
            out[2][i] = vm::Value::integer(footstep);

            const uint32_t rule = ANVIL_TRY(rules.at(x, y));
            // This bound check keeps the `kTileRuleFlags` index in range; one bad rule value fails
            // the whole fill.
            if (rule >= kTileRuleCount) [[unlikely]]
                return unexpected(RoomDataErr(tag<"UnexpectedTileRule">));
            out[3][i] = vm::Value::integer(kTileRuleFlags[rule]);
            // The three lists collect cell indices in increasing order because the loop walks i
            // upward.
            switch (TileRule(rule)) {
                case TileRule::Forageable: forageables.push_back(int64_t(i)); break;
                case TileRule::DigSite: dig_generic.push_back(int64_t(i)); break;
                case TileRule::DigSiteSpecial: dig_special.push_back(int64_t(i)); break;
                default: break;
            }

            const uint32_t force = ANVIL_TRY(forces.at(x, y));
            out[4][i] = vm::Value::integer(force);

            out[5][i] = vm::Value::boolean(cls->collideable);
            // Slot 6 always mirrors the collideable value of slot 5.
            out[6][i] = out[5][i];
            out[7][i] = vm::Value::boolean(cls->can_jump_over);

            // With no pathfinding layer, every cell costs 5 and is not a sitting place. With the
            // layer, an empty cell reads 0, which also costs 5.
            uint32_t cost = kMissingPathfindingCost;
            bool sitting = false;
            if (pathfinding.view) {
                const uint32_t p = ANVIL_TRY(pathfinding.at(x, y));
                cost = pathfinding_cost(p);
                sitting = p == kSittingValue;
            }
            out[8][i] = vm::Value::integer(cost);
            out[9][i] = vm::Value::boolean(sitting);
        }
        return {};
    };
    auto filled = fill();
    // The borrows are dropped on both paths before the error is returned or any new script object
    // is created.
    for (auto& r : refs) r.reset();
    if (!filled) return unexpected(std::move(filled).error());

    // When no cell fell into any of the three lists, the result is the default value. Otherwise
    // both dig-site lists are always arrays, possibly empty, while `forageables` is the default
    // value when it has no cells.
    if (dig_generic.empty() && dig_special.empty() && forageables.empty()) return vm::Value();
    vm::Object* result = vm::Object::create(cx);
    result->set_field(cx, vm::intern_string(cx, "dig_site_list_generic"),
                      vm::Value::array(integer_array(cx, dig_generic)));
    result->set_field(cx, vm::intern_string(cx, "dig_site_list_special"),
                      vm::Value::array(integer_array(cx, dig_special)));
    result->set_field(cx, vm::intern_string(cx, "forageables"),
                      forageables.empty() ? vm::Value() : vm::Value::array(integer_array(cx, forageables)));
    return vm::Value::object(result);
}

// ---- room_data_initialize_post_init_flags ----------------------------------------------------

Result<void, RoomDataErr> room_data_initialize_post_init_flags(vm::Context& cx, int64_t room_id, ArrayArg flags) {
    // The post-init layer is read straight from its own cell words, one flag entry per layer cell
    // rather than per grid cell. That is why it is checked without the 8-pixel grid rule.
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = ANVIL_TRY(room_of(*world, room_id));
    const LayerLookup found = find_tile_layer(*entry->payload.room, kPostInitRulesLayer);
    // An absent or non-tilemap layer does nothing here, unlike `special_layer`, which reports a
    // non-tilemap layer as an error.
    if (found.state != LayerLookup::State::Found) return {};
    const TileLayerView& layer = found.view;
    ANVIL_TRY(check_layer_readable(layer, kPostInitRulesLayer, entry->meta_path, false));

    // Empty cells and rule values of 18 or more both count as 0, so they are skipped instead of
    // failing.
    auto rule_at = [&](size_t j) -> uint32_t {
        const uint32_t stored = layer.cells[j] >> 16;
        if (stored == 0 || stored == 0xFFFF) return 0;
        const uint32_t v = flip_tile_rows(stored, layer.columns, layer.rows);
        return v < kTileRuleCount ? v : 0;
    };
    std::optional<size_t> last;
    // Scans backwards for the last cell with a rule, so the single length check covers every write
    // below. For example, a last rule at cell 99 needs at least 100 elements.
    for (size_t j = layer.cells.size(); j-- > 0;) {
        if (rule_at(j) != 0) {
            last = j;
            break;
        }
    }
    if (!last) return {};
    const size_t length = flags.array->size();
    if (*last >= length) return unexpected(RoomDataErr(tag<"FlagsArrayTooShort">, uint64_t(length), uint64_t(*last)));

    auto out = flags.array->borrow_mut(cx);
    std::vector<vm::Value>& values = out.values();
    for (size_t j = 0; j <= *last; ++j) {
        const uint32_t rule = rule_at(j);
        if (rule == 0) continue;
        const int64_t bits = kTileRuleFlags[rule];
        vm::Value& v = values[j];
        // The rule's flags are OR-ed into an existing integer, and any non-integer element is
        // replaced by the flags alone. For example, 1 (Placeable) with FarmingTile (Placeable |
        // Wilderness = 3) gives 3.
        v = v.is_integer() ? vm::Value::integer(v.as_integer() | bits) : vm::Value::integer(bits);
    }
    return {};
}

// ---- room_data_read_cell ---------------------------------------------------------------------

Result<bool, RoomDataErr> room_data_read_cell(vm::Context& cx, int64_t room_id, Xy<uint32_t> cell,
                                              CellDataRequest request) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = ANVIL_TRY(room_of(*world, room_id));
    const bool sitting = request == CellDataRequest::PathfindingSitting;
    // `PathfindingSitting` reads the pathfinding layer; the other two requests read the collision
    // layer.
    const SpecialLayer layer = ANVIL_TRY(special_layer(*entry, sitting ? kPathfindingLayer : kCollisionLayer));
    // With the layer absent, every cell answers false without any bounds check.
    if (!layer.view) return false;
    const uint32_t value = ANVIL_TRY(layer.at(cell.x, cell.y));
    if (sitting) return value == kSittingValue;
    const std::optional<CollisionClass> cls = classify_collision(value);
    if (!cls) return unexpected(RoomDataErr(tag<"UnexpectedCollisionData">));
    // `CanJumpOver` is the only other request left at this point.
    return request == CellDataRequest::Collideable ? cls->collideable : cls->can_jump_over;
}

// ---- tile_rule_to_tile_flag ------------------------------------------------------------------

int64_t tile_rule_to_tile_flag(TileRule rule) { return kTileRuleFlags[size_t(rule)]; }

// ---- Single layers ---------------------------------------------------------------------------

Result<std::optional<int64_t>, RoomDataErr> room_data_read_tile(vm::Context& cx, int64_t room_id, vm::String* name,
                                                                Xy<uint32_t> cell) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = ANVIL_TRY(room_of(*world, room_id));
    // Any named layer can be read. An absent or non-tilemap layer and an empty cell all give
    // nothing rather than an error.
    const LayerLookup found = find_tile_layer(*entry->payload.room, name->view());
    if (found.state != LayerLookup::State::Found) return std::nullopt;
    ANVIL_TRY(check_layer_readable(found.view, name->view(), entry->meta_path, true));
    auto value = room_data_tile_at(found.view, cell.x, cell.y);
    if (!value) return unexpected(outside_of_grid());
    if (*value == 0) return std::nullopt;
    return int64_t(*value);
}

Result<vm::Value, vm::RuntimeError> room_data_read_tilemap(vm::Context& cx, int64_t room_id, vm::String* name) {
    auto world = borrow<world::World>(cx);
    // Errors are widened to `RuntimeError` because the array length check below returns that type.
    auto entry = room_of(*world, room_id);
    if (!entry) return unexpected(vm::RuntimeError(std::move(entry).error()));
    const LayerLookup found = find_tile_layer(*(*entry)->payload.room, name->view());
    // An absent or non-tilemap layer yields a fresh empty array.
    if (found.state != LayerLookup::State::Found) return vm::Value::array(vm::Array::create(cx));
    const TileLayerView& layer = found.view;
    if (auto ok = check_layer_readable(layer, name->view(), (*entry)->meta_path, true); !ok)
        return unexpected(vm::RuntimeError(std::move(ok).error()));

    // Non-0xFFFF cells are counted first so that the length can be checked against the arena's
    // limit before allocating. Cells storing 0 are included, unlike in the single-cell reads.
    const uint64_t count = uint64_t(std::count_if(layer.cells.begin(), layer.cells.end(),
                                                  [](uint32_t c) { return (c >> 16) != 0xFFFF; }));
    if (auto ok = vm::check_array_length(cx.arena(), 0, count, "tile list"); !ok) return unexpected(std::move(ok).error());
    vm::Array* array = vm::Array::with_capacity(cx, count);
    {
        auto out = array->borrow_mut(cx);
        std::vector<vm::Value>& values = out.values();
        const uint32_t k = layer.tile_size >> 3;
        const uint32_t width = layer.width;
        uint32_t x = 0, y = 0;
        for (const uint32_t cell : layer.cells) {
            const uint32_t stored = cell >> 16;
            if (stored != 0xFFFF) {
                // The index is the grid cell at the tile's top-left corner in a grid k × width
                // cells wide. For example, with k = 2, width 10 and tile (3, 1), the index is 2 ×
                // (3 + 1 × 2 × 10) = 46, which is grid row 2 × 20 + column 6.
                const uint32_t index = k * (x + y * k * width);
                const uint32_t tile = flip_tile_rows(stored, layer.columns, layer.rows);
                // Packs the tile number into the high 32 bits and the index into the low 32 bits.
                // For example, tile 7 at index 46 gives 7 × 2^32 + 46.
                values.push_back(vm::Value::integer(int64_t((uint64_t(tile) << 32) | index)));
            }
            // x and y follow the tile position because the cells run row by row.
            if (++x == width) x = 0, ++y;
        }
    }
    return vm::Value::array(array);
}

Result<std::optional<int64_t>, RoomDataErr> room_data_layer_depth(vm::Context& cx, int64_t room_id, vm::String* name) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = ANVIL_TRY(room_of(*world, room_id));
    const std::string_view wanted = name->view();
    // Only names starting with "Level_" and digits have a depth.
    const std::optional<uint32_t> level = level_number(wanted);
    if (!level) return std::nullopt;
    const assets::GmRoom& room = *entry->payload.room;
    uint32_t c = 0;
    for (const assets::GmRoomLayer& layer : room.layers) {
        // Layers whose names parse to the same number count together, such as "Level_2_A" and
        // "Level_02". Names that do not parse never match.
        if (level_number(layer.name) != level) continue;
        // The c-th same-level layer in room order, counting from 0, gets −(room height × level +
        // c). For example, height 720, level 2 and the second such layer give −1441.
        if (layer.name == wanted) return -int64_t(uint32_t(room.height_px * *level + c));
        ++c;
    }
    return std::nullopt;
}

// Builtins are registered in this table's order.
constexpr BuiltinRow kRoomDataBuiltins[] = {
    VELMORA_API_BUILTIN(room_data, room_data_initialize_grid),
    VELMORA_API_BUILTIN(room_data, room_data_read_cell),
    VELMORA_API_BUILTIN(room_data, tile_rule_to_tile_flag),
    VELMORA_API_BUILTIN(room_data, room_data_layer_depth),
    VELMORA_API_BUILTIN(room_data, room_data_initialize_post_init_flags),
    VELMORA_API_BUILTIN(room_data, room_data_read_tile),
    VELMORA_API_BUILTIN(room_data, room_data_read_tilemap),
};

}  // namespace

std::span<const BuiltinRow> room_data_builtins() { return kRoomDataBuiltins; }

}  // namespace velmora::runner::api::room_data
