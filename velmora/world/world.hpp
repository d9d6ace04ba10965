#pragma once
// The World: the game state scripts act on, lent to them around every host call. It holds
// directly what the frame and the hot builtins touch: the objects, the instances, the current
// room's layers and layer assets, the spatial index of instance shapes, the assets and the start
// tables, with what creates, runs and removes instances. The rest is grouped by owner into
// records of their own headers (`Screen`, `RunSetup`, `GameData`, `ScriptStores`), so that a
// builtin module reaches what it needs through one member and includes only that record's header.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anvil/util/id_map.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/collision_detection/quadtree.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/world/draw_events.hpp"
#include "velmora/world/instance.hpp"
#include "velmora/world/instance_shape.hpp"
#include "velmora/world/layer.hpp"
#include "velmora/world/object_event.hpp"
#include "velmora/world/script_call.hpp"
#include "velmora/world/slot_table.hpp"
#include "velmora/world/sprite_lookup.hpp"
#include "velmora/world/start_tables.hpp"

namespace kiln::kle {
class Engine;
}
namespace velmora::assets {
struct GmRoom;
}

namespace velmora::world {

class WorldHost;
struct Screen;
struct RunSetup;
struct GameData;
struct ScriptStores;

// What `World::create_instance` makes.
struct InstanceParams {
    Placement placement;
    uint64_t object = 0;
    vm::Object* overrides = nullptr;  // fields the new instance starts with, over the defaults
    float x = 0.0f, y = 0.0f;
    float image_xscale = 1.0f, image_yscale = 1.0f;
    float image_angle = 0.0f;
    bool visible = true;
    InstanceState state = InstanceState::Active;
};

struct CreatedInstance {
    InstanceId id;
    // The defaults of the object's ancestors (root first), then of the object, then the
    // overrides: a new object, unrooted (root it to keep it past the next collector step); null
    // when there is none of them, so the instance starts with no fields.
    vm::Object* initial_variables = nullptr;
};

enum class EventRun : uint8_t { Ran, NoHandler };

class World {
public:
    explicit World(kla::AssetDatabase assets);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- Objects ------------------------------------------------------------------------------

    // Appends an object with no parent, handlers or default variables and its `ObjectUserData`;
    // gives its index. The name index is left to the caller.
    uint64_t append_object(vm::Context& cx, std::string name);
    // The object at `index`; a vacant index stops the program ("invalid key").
    GameObject& object(uint64_t index);
    const GameObject& object(uint64_t index) const;
    // `f(object index)` for the object and each ancestor, object first. A chain longer than
    // `kMaxObjectChain` (a cycle) is a broken invariant and stops the program; a parent index with
    // no object stops it too ("invalid key").
    template <class F>
    void for_each_in_chain(uint64_t object_index, F&& f) const;
    // The first object, in index order, named `name`.
    std::optional<uint64_t> find_object_by_name(std::string_view name) const;
    // Why `object` (none for one not made yet, named `name`) cannot take `parent` as its parent:
    // the chain would close a cycle or hold more than `kMaxObjectChain` objects, counting the
    // object's descendants. None when it can.
    std::optional<std::string> parent_refusal(std::optional<uint64_t> object, std::string_view name,
                                              uint64_t parent) const;
    // Gives an object another parent. The ids in its set (its own instances and its descendants')
    // leave the sets of the ancestors it loses and join those of the ancestors it gains, so that
    // every set keeps naming the instances below it. The new chain must have passed
    // `parent_refusal`.
    void set_parent(uint64_t object, std::optional<uint64_t> parent);

    // ---- Instances ----------------------------------------------------------------------------

    // The live instance of `id`, or null for a stale id.
    Instance* find_instance(InstanceId id) { return instances.get(id); }
    const Instance* find_instance(InstanceId id) const { return instances.get(id); }
    // The live instance of `id`; a stale id stops the program ("no such id in `IdMap`").
    Instance& instance(InstanceId id) { return instances[id]; }
    const Instance& instance(InstanceId id) const { return instances[id]; }

    // Makes an instance: its handlers resolved along the parent chain, its initial variables
    // gathered, its id entered into the object's and ancestors' sets (and the layer's), its user
    // data and variables made and rooted, its shape put into the spatial index. Runs no script:
    // the caller applies the initial variables through the property setter, then runs Create.
    CreatedInstance create_instance(vm::Context& cx, const InstanceParams& params);

    // Runs the instance's handler for `event` (whatever its state) as a script `call`, with the
    // instance's user data as `this` and the draw state lent when given. A stale id stops the
    // program.
    anvil::Result<EventRun, vm::ExternError> run_instance_event(ScriptHost& host, ObjectEvent event, InstanceId id,
                                                                DrawState* draw_state = nullptr);

    // Removes what was destroyed during the frame: dead layers (their instances take the layer's
    // depth and leave it; their alive assets go too), destroyed instances (out of their objects'
    // and layer's sets and the spatial index; the slot is freed), dead layer assets.
    void collect_destroyed();

    // Snapshots in slot order into `out` (cleared first): occupied and active; occupied and of an
    // object that does not persist, whatever the state; occupied, active and with a sprite.
    void active_instances(std::vector<InstanceId>& out) const;
    void non_persistent_instances(std::vector<InstanceId>& out) const;
    void animated_instances(std::vector<InstanceId>& out) const;

    // The depth the instance draws at: its layer's when on a layer (a vacant layer stops the
    // program, "invalid key"), else its own.
    int16_t depth_of(const Instance& instance) const;
    // Moves the instance to `placement`, keeping the layers' instance sets in step. A layer
    // placement must name an occupied layer ("invalid key").
    void set_placement(InstanceId id, Placement placement);

    // Takes the instance's entry out of the spatial index and puts its current shape back in at
    // its position; an instance with a non-finite position or an empty shape stays out.
    void refresh_instance_tree_entry(InstanceId id);
    InstanceShape shape_of(const Instance& instance) const { return instance_shape(instance, shapes, assets); }

    // The sprite `sprite` names (as `resolve_sprite_animation`) with the calling instance's scale
    // and colour. The sprite is looked up first; a caller whose instance is gone fails with
    // `InstanceIsDead`.
    anvil::Result<kle::InstanceSprite, InstanceSpriteErr> instance_animation(int64_t sprite, InstanceId caller) const;

    // ---- Layers -------------------------------------------------------------------------------

    // The layer with `id`; a vacant id stops the program ("invalid key").
    RoomLayer& layer(uint64_t id) { return layers[id]; }
    const RoomLayer& layer(uint64_t id) const { return layers[id]; }

    // ---- State --------------------------------------------------------------------------------

    kla::AssetDatabase assets;
    SpriteShapeTable shapes;  // filled at start-up (`build_sprite_shapes`)
    std::vector<GameObject> objects;
    std::unordered_map<std::string, uint64_t> object_names;
    anvil::util::IdMap<Instance, InstanceId> instances;
    SlotTable<RoomLayer> layers;
    SlotTable<LayerAsset> layer_assets;
    kle::Quadtree instance_tree;
    // The shape each indexed instance was inserted with (what its removal searches by).
    anvil::util::SecondaryMap<InstanceId, kle::CollisionShape> instance_tree_keys;

    // ---- The world frame ----------------------------------------------------------------------

    // One fixed step of the game: room change, step events, the draw lists and the screen
    // callables, animations, removal of what was destroyed, the image decoder's uploads and a
    // collector step. A script error that escapes is fatal; nothing is returned.
    static void frame(WorldHost& host, kle::Engine& engine);

    // Walks one sorted draw list. Gives the number of handlers run, or the first handler's
    // failure (the entries after it are not visited).
    anvil::Result<uint32_t, vm::RunnerError> run_draw_list(DrawRun& run, ObjectEvent event,
                                                          std::span<const KeyedDrawEntry> list);

    std::optional<kla::AssetId> pending_room;  // built at the start of the next frame
    std::optional<kla::AssetId> current_room;  // unset until the first room change
    // The record a room change builds the room `id` from: the static world data build puts one per
    // room into the asset database, under the room's asset id. Null when there is none.
    const assets::GmRoom* room_record(kla::AssetId id) const;
    FileNameIndex files_by_name;
    TextureRegionTable texture_regions;

    // ---- The rest, by owner -------------------------------------------------------------------

    std::unique_ptr<Screen> screen;          // the picture: camera, surfaces, shaders, renderer
    std::unique_ptr<RunSetup> run;           // the run configuration, command and Steam session
    std::unique_ptr<GameData> game_data;     // what start-up loads for the scripts to read
    std::unique_ptr<ScriptStores> stores;    // what scripts open and close by id

private:
    std::shared_ptr<kla::Animation> clear_pixel_;  // what new instances show, looked up once

    const std::shared_ptr<kla::Animation>& clear_pixel();
    [[noreturn]] void chain_too_long(uint64_t object_index) const;
    void remove_tree_entry(InstanceId id);
    void remove_dead_layer_assets();
    // `collect_destroyed` takes the spatial index in one walk once at least this many instances
    // go and they are at least one in this many of its entries; one search each below.
    static constexpr size_t kOneWalkRemovalMin = 32;
    static constexpr size_t kOneWalkRemovalShare = 16;
};

template <class F>
void World::for_each_in_chain(uint64_t object_index, F&& f) const {
    std::optional<uint64_t> next = object_index;
    for (size_t n = 0; next; ++n) {
        if (n == kMaxObjectChain) chain_too_long(object_index);
        const GameObject& o = object(*next);
        f(*next);
        next = o.parent;
    }
}

}  // namespace velmora::world

template <>
struct velmora::host::LoanName<velmora::world::World> {
    static constexpr std::string_view value = "World";
};
template <>
struct velmora::host::LoanName<kiln::kle::Engine> {
    static constexpr std::string_view value = "Engine";
};
