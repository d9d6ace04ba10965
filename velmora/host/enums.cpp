/*
 * Defines the member lists of the host's native enums and the `EnumTable` into which the bootstrap
 * collects magic and native enums before handing them to the compiler. Magic enums take their
 * members from the keys of tunable values: sorted, numbered from 0 and closed by `LEN`.
 * `define_magic_enums` interns those names into the table. `register_script_enums` then appends
 * the native enums and refuses any name the table already holds, which keeps native enums from
 * silently replacing magic ones. `to_enum_set` copies the table, in insertion order, into the
 * compiler's set.
 */
#include "velmora/host/enums.hpp"

#include <algorithm>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/host/log.hpp"

namespace velmora::host {

// ---- Member tables -------------------------------------------------------------------------

const std::array<EnumMember, 8> kDungeonImplMembers = {{
    {"Standard", 0}, {"Interact", 1}, {"Offering", 2}, {"LadderChoice", 3},
    {"Fountain", 4}, {"Enemy", 5}, {"Treasure", 6}, {"Ritual", 7},
}};

// Registered with `with_len`, so scripts also see `LEN` = 10.
const std::array<EnumMember, 10> kShadowCasterFieldMembers = {{
    {"Id", 0}, {"WorldX", 1}, {"WorldY", 2}, {"SpriteIndex", 3}, {"ImageIndex", 4},
    {"ImageXScale", 5}, {"ImageYScale", 6}, {"ImageAlpha", 7}, {"OverSized", 8}, {"Grid", 9},
}};

const std::array<EnumMember, 18> kTileRuleMembers = {{
    {"AutoFail", 0}, {"FarmingTile", 1}, {"PlayerDecoration", 2}, {"ChickenFeed", 3}, {"Hay", 4},
    {"Forageable", 5}, {"PlaceableWall", 6}, {"River", 7}, {"Lake", 8}, {"Pond", 9}, {"Ocean", 10},
    {"RiverNoDiveSpot", 11}, {"NpcFarm", 12}, {"DigSite", 13}, {"DigSiteSpecial", 14},
    {"ResistsReset", 15}, {"Unbreakable", 16}, {"GrassSeed", 17},
}};

// Apart from `None` (0), each value is a distinct power of two, from 1 up to 2097152 (2^21).
const std::array<EnumMember, 23> kTileFlagMembers = {{
    {"None", 0}, {"Placeable", 1}, {"Wilderness", 2}, {"Soil", 4}, {"Grass", 8},
    {"ChickenFeed", 16}, {"Hay", 32}, {"FreeOfCollisions", 64}, {"FreeOfAnyObject", 128},
    {"Forageable", 256}, {"PlaceableWall", 512}, {"FreeOfNonSurfaceObject", 1024}, {"River", 2048},
    {"Lake", 4096}, {"Pond", 8192}, {"Ocean", 16384}, {"RiverNoDiveSpot", 32768}, {"NpcFarm", 65536},
    {"DigSite", 131072}, {"DigSiteSpecial", 262144}, {"ResistsReset", 524288},
    {"Unbreakable", 1048576}, {"GrassSeed", 2097152},
}};

namespace {

// These lists are reachable only through `kNativeEnums`; none of them gets a `LEN`.
constexpr EnumMember kLayerAssetProperty[] = {
    {"Sprite", 0}, {"ImageIndex", 1}, {"ImageAlpha", 2}, {"ImageBlend", 3}, {"XPos", 4}, {"YPos", 5},
    {"XScale", 6}, {"YScale", 7}, {"ImageSpeed", 8}, {"ImageAngle", 9}, {"HTiled", 10}, {"DepthOffset", 11},
};
// Values start at 1; no member has the value 0.
constexpr EnumMember kFileSystemKind[] = {{"FILE", 1}, {"FOLDER", 2}};
constexpr EnumMember kTangoPlaybackState[] = {
    {"Playing", 0}, {"Sustaining", 1}, {"Stopped", 2}, {"Starting", 3}, {"Stopping", 4},
};
constexpr EnumMember kTangoBus[] = {{"Music", 0}, {"Ambience", 1}, {"SoundEffects", 2}};
constexpr EnumMember kObjectEvent[] = {
    {"Create", 0}, {"Destroy", 1}, {"Cleanup", 2}, {"RoomStart", 3}, {"RoomEnd", 4}, {"StepBegin", 5},
    {"Step", 6}, {"StepEnd", 7}, {"DrawBegin", 8}, {"Draw", 9}, {"DrawEnd", 10}, {"AnimationEnd", 11},
};
constexpr EnumMember kAssetType[] = {{"Sprite", 0}, {"Room", 1}, {"Font", 2}};
constexpr EnumMember kRoomClass[] = {{"Normal", 0}, {"Dungeon", 1}, {"DungeonSpecial", 2}};
// Listed out of value order and with non-contiguous values, so a member's value is not its
// position.
constexpr EnumMember kStencilOperation[] = {
    {"Keep", 7680}, {"Zero", 0}, {"Replace", 7681}, {"Increment", 7682},
    {"IncrementWrap", 34055}, {"Decrement", 7683}, {"DecrementWrap", 34056}, {"Invert", 5386},
};
constexpr EnumMember kSurfaceId[] = {{"Staging", 0}, {"Rotation", 1}, {"Date", 2}, {"PlayerAnimationRuntime", 3}};
constexpr EnumMember kHorizontalOffset[] = {{"Left", 0}, {"Middle", 1}, {"Right", 2}};
constexpr EnumMember kVerticalOffset[] = {{"Top", 0}, {"Middle", 1}, {"Bottom", 2}};
constexpr EnumMember kCellDataRequest[] = {{"Collideable", 0}, {"CanJumpOver", 1}, {"PathfindingSitting", 2}};
constexpr EnumMember kTerrainKind[] = {{"Ground", 0}, {"Water", 1}, {"Lava", 2}};
constexpr EnumMember kGroundKind[] = {{"Grass", 0}, {"Dirt", 1}, {"Soil", 2}, {"RiverBank", 3}};
// Each value is a distinct power of two, from 1 to 16.
constexpr EnumMember kTrellisPointDataRequest[] = {
    {"ROOM_ID", 1}, {"DIRECTION", 2}, {"OBJECT_INDEX", 4}, {"PROP_NAME", 8}, {"NAME", 16},
};
constexpr EnumMember kPathfindErr[] = {
    {"NoAvailablePath", 0}, {"InvalidEndUnit", 1}, {"OutOfBounds", 2}, {"UnknownPoint", 3},
};
constexpr EnumMember kInfusionOrder[] = {{"Adjective", 0}, {"Noun", 1}};
constexpr EnumMember kLocalInfoRequest[] = {
    {"InfusionOrder", 0}, {"AutomaticLinebreaks", 1}, {"PronounDisplayOrder", 2}, {"DisplayName", 3},
    {"TextInputCharacterLimit", 4},
};

}  // namespace

// Registration order. Exactly two entries are named by text, and only `DungeonImpl` and
// `ShadowCasterField` set `with_len`, so they get `LEN` = 8 and `LEN` = 10.
const std::array<NativeEnum, 22> kNativeEnums = {{
    {"velmora::runner::api::layers::LayerAssetProperty", false, kLayerAssetProperty},
    {"FileSystemKind", true, kFileSystemKind},
    {"velmora::runner::api::audio::TangoPlaybackState", false, kTangoPlaybackState},
    {"velmora::runner::api::audio::TangoBus", false, kTangoBus},
    {"velmora::utils::object_events::ObjectEvent", false, kObjectEvent},
    {"velmora::runner::api::asset::AssetType", false, kAssetType},
    {"RoomClass", true, kRoomClass},
    {"klr::utils::stencil_operations::StencilOperation", false, kStencilOperation},
    {"velmora::world::surfaces::SurfaceId", false, kSurfaceId},
    {"kla::offset::HorizontalOffset", false, kHorizontalOffset},
    {"kla::offset::VerticalOffset", false, kVerticalOffset},
    {"velmora::runner::api::room_data::CellDataRequest", false, kCellDataRequest},
    {"velmora::runner::api::terrain_enums::TileRule", false, kTileRuleMembers},
    {"velmora::runner::api::terrain_enums::TileFlag", false, kTileFlagMembers},
    {"velmora::runner::api::terrain_enums::TerrainKind", false, kTerrainKind},
    {"velmora::runner::api::terrain_enums::GroundKind", false, kGroundKind},
    {"velmora::runner::api::trellis_points::TrellisPointDataRequest", false, kTrellisPointDataRequest},
    {"velmora::runner::api::dungeon::DungeonImpl", false, kDungeonImplMembers, true},
    {"hyperpath::pathfind::PathfindErr", false, kPathfindErr},
    {"velmora::assets::l10n::InfusionOrder", false, kInfusionOrder},
    {"velmora::runner::api::local::LocalInfoRequest", false, kLocalInfoRequest},
    {"velmora::runner::api::shadows::ShadowCasterField", false, kShadowCasterFieldMembers, true},
}};

// E.g. "kla::offset::HorizontalOffset" gives "HorizontalOffset"; an enum named by text returns its
// `type_name` unchanged.
std::string_view native_enum_name(const NativeEnum& e) {
    if (e.named_by_text) return e.type_name;
    const size_t at = e.type_name.rfind("::");
    if (at == std::string_view::npos) anvil::fatal("enum did not have a `::` in it");
    return e.type_name.substr(at + 2);
}

// ---- The enum table ------------------------------------------------------------------------

EnumTable::EnumTable(vm::Context& cx) : names_(cx) {}

// Compares text rather than interned pointers, so a name need not be interned before it is
// checked.
bool EnumTable::contains(std::string_view name) const {
    return std::any_of(enums_.begin(), enums_.end(), [&](const Enum& e) { return e.name->view() == name; });
}

void EnumTable::define(vm::String* name, std::vector<std::pair<vm::String*, int64_t>> members) {
    // A repeated member keeps its first place and its last value.
    std::vector<std::pair<vm::String*, int64_t>> unique;
    unique.reserve(members.size());
    // Keyed by the `String` pointer, so members count as repeats only when they are the same
    // pointer. E.g. {A=1, B=2, A=3} becomes {A=3, B=2}.
    std::unordered_map<const vm::String*, size_t> at;
    for (const auto& [member, value] : members) {
        auto [it, added] = at.emplace(member, unique.size());
        if (added) unique.emplace_back(member, value);
        else unique[it->second].second = value;
    }
    // `index_` is keyed by the same pointers; a replaced enum keeps its slot in `enums_`, so the
    // table order does not change.
    auto [it, added] = index_.emplace(name, enums_.size());
    if (added) enums_.push_back({name, std::move(unique)});
    else enums_[it->second].members = std::move(unique);
}

// Searches only the first enum with that name; a missing member gives nothing without looking at
// later enums.
std::optional<int64_t> EnumTable::value(std::string_view enum_name, std::string_view member) const {
    for (const Enum& e : enums_) {
        if (e.name->view() != enum_name) continue;
        for (const auto& [m, v] : e.members)
            if (m->view() == member) return v;
        return std::nullopt;
    }
    return std::nullopt;
}

anvil::compiler::EnumSet EnumTable::to_enum_set() const {
    anvil::compiler::EnumSet set;
    // Hands the pinned interner to the set, so the name strings the evaluated enums point to stay
    // alive with the set.
    set.keep_names(names_.pin());
    for (const Enum& e : enums_) {
        anvil::compiler::EvaluatedEnum evaluated;
        evaluated.name.inner = e.name;
        evaluated.variants.reserve(e.members.size());
        // Each variant carries the interned name, an empty second field and the member's value.
        for (const auto& [member, value] : e.members) evaluated.variants.push_back({{member, {}}, value});
        set.insert(std::move(evaluated));
    }
    return set;
}

// `contains` is checked before `define` because `define` would silently replace the same-named
// enum. E.g. a magic enum named "RoomClass" makes this fail with "RoomClass", and the native enums
// entered before it stay in the table.
Result<void, DuplicateMagicName> register_script_enums(EnumTable& table) {
    for (const NativeEnum& e : kNativeEnums) {
        const std::string_view name = native_enum_name(e);
        if (table.contains(name)) return unexpected(DuplicateMagicName(std::string(name)));
        std::vector<std::pair<vm::String*, int64_t>> members;
        members.reserve(e.members.size() + 1);
        for (const EnumMember& m : e.members) members.emplace_back(table.intern(m.name), m.value);
        // `LEN` is the count before it is appended, e.g. 8 for `DungeonImpl`, one past its highest
        // value.
        if (e.with_len) members.emplace_back(table.intern("LEN"), int64_t(e.members.size()));
        table.define(table.intern(name), std::move(members));
    }
    return {};
}

// ---- Magic enums ---------------------------------------------------------------------------

std::vector<MagicEnumNames> magic_enum_function_names(std::span<const std::string> enum_to_string) {
    std::vector<MagicEnumNames> out;
    out.reserve(enum_to_string.size());
    // E.g. "Crop" gives "Crop_to_string" and "string_to_Crop".
    for (const std::string& name : enum_to_string) out.push_back({name, name + "_to_string", "string_to_" + name});
    return out;
}

namespace {

// The candidate member names of one entry, "default" left out.
std::vector<std::string> magic_enum_keys(const EnumToGenerate& entry, const TunableValues& values) {
    constexpr std::string_view kToml = ".toml";
    std::vector<std::string> keys;
    const std::string_view path = entry.path;
    // A path ending in ".toml" names one table, and its keys are read at the path without the
    // suffix ("items/crops.toml" reads "items/crops"). Any other path is a prefix, and the keys of
    // every top-level table whose key starts with it are joined in document order.
    if (path.size() >= kToml.size() && path.substr(path.size() - kToml.size()) == kToml) {
        if (auto found = values.table_keys_at(path.substr(0, path.size() - kToml.size()))) keys = std::move(*found);
    } else {
        for (TunableValues::Document& doc : values.documents()) {
            if (!doc.table_keys || !std::string_view(doc.key).starts_with(path)) continue;
            for (std::string& k : *doc.table_keys) keys.push_back(std::move(k));
        }
    }
    // Every "default" key is dropped, wherever it came from.
    std::erase(keys, "default");
    return keys;
}

}  // namespace

std::vector<MagicEnum> build_magic_enums(std::span<const EnumToGenerate> entries, const TunableValues& values) {
    std::vector<MagicEnum> out;
    for (const EnumToGenerate& entry : entries) {
        std::vector<std::string> keys = magic_enum_keys(entry, values);
        // Byte-order sorting fixes the numbering independently of the order in which the tunable
        // values list the keys.
        std::sort(keys.begin(), keys.end());
        if (keys.empty()) runner_log().error("magic_enum {} did not correspond to any Fiddle files!", entry.name);
        MagicEnum built{entry.name, {}};
        built.members.reserve(keys.size() + 1);
        // Equal names are adjacent once sorted: a repeated one keeps its later index.
        for (size_t i = 0; i < keys.size(); ++i) {
            // The index is the sorted position. E.g. ["a", "a", "b"] gives a=1 and b=2, while
            // `LEN` below is 3, the key count with repeats included.
            if (!built.members.empty() && built.members.back().first == keys[i]) built.members.back().second = int64_t(i);
            else built.members.emplace_back(std::move(keys[i]), int64_t(i));
        }
        built.members.emplace_back("LEN", int64_t(keys.size()));
        // A later entry of the same name replaces the earlier one in place, so the first one's
        // position is kept.
        auto same = std::find_if(out.begin(), out.end(), [&](const MagicEnum& e) { return e.name == built.name; });
        if (same != out.end()) *same = std::move(built);
        else out.push_back(std::move(built));
    }
    return out;
}

// Goes through `EnumTable::define`, so an enum already in the table under the same name is
// replaced where it stands, and repeated member pointers are merged there.
void define_magic_enums(std::vector<MagicEnum> built, EnumTable& table) {
    for (MagicEnum& e : built) {
        std::vector<std::pair<vm::String*, int64_t>> members;
        members.reserve(e.members.size());
        for (const auto& [name, value] : e.members) members.emplace_back(table.intern(name), value);
        table.define(table.intern(e.name), std::move(members));
    }
}

}  // namespace velmora::host
