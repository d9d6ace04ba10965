// The world frame: one fixed step of the game, in a fixed order of passes. Every pass snapshots
// the ids it will visit into the host's reused list first, so scripts may create and destroy
// instances while it runs; a script error that escapes any call is fatal.

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "anvil/util/debug_text.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/util/spdlog.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "kiln/kle/utils/animator.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/world/world_host.hpp"

namespace velmora::world {

namespace {

// Each call looks its logger up by name; world warnings (an object a room names but the game
// lacks) go to the world logger, the image decoder's disposal messages to the app logger.
spdlog::logger& world_log() { return anvil::named_logger("velmora::world"); }
spdlog::logger& app_log() { return anvil::named_logger("velmora::app"); }

// Stops the program with the same text an empty optional's unwrap gives; `change_room` calls it
// when the room has no record in the asset database.
[[noreturn]] void absent_value() { anvil::fatal("called `Option::unwrap()` on a `None` value"); }

// The order `step_events` runs them in: each event visits every snapshotted instance before the
// next event starts, so all StepBegin handlers run before any Step handler.
constexpr std::array<ObjectEvent, 3> kStepEvents = {ObjectEvent::StepBegin, ObjectEvent::Step, ObjectEvent::StepEnd};

// The artificial collector debt added every frame, in bytes.
constexpr double kFrameCollectorDebt = 50'000.0;

// Picks the script value by the variant's alternative: 0 a boolean, 1 an integer, 2 a number
// widened to double, any other a string interned in the context's arena.
vm::Value property_value(vm::Context& cx, const assets::TiledPropertyValue& v) {
    switch (v.index()) {
    case 0: return vm::Value::boolean(std::get<0>(v));
    case 1: return vm::Value::integer(std::get<1>(v));
    case 2: return vm::Value::number(double(std::get<2>(v)));
    default: return vm::Value::string(cx.interner().intern(cx.arena(), std::get<3>(v)));
    }
}

// One frame's borrowed state: the host, the engine, the host's world and one script host made up
// front for every script call of the frame; the room-building helpers also share a reused list of
// property pointers and the room path.
class Frame {
public:
    Frame(WorldHost& host, kle::Engine& engine)
        : host_(host), engine_(engine), world_(host.world), script_(host.script_host(engine)) {}

    void run() {
        host_.redraw = true;
        // Steam's callbacks and the screenshots they ask for, while Steam runs.
        if (host_.steam_frame.run) host_.steam_frame.run(host_.steam_frame.context, world_);
        // The request is cleared before the change, so a handler that asks for another room during
        // RoomEnd, Create or RoomStart leaves its request for the next frame instead of having it
        // erased.
        if (world_.pending_room) {
            const kla::AssetId room = *world_.pending_room;
            world_.pending_room.reset();
            change_room(room);
        }
        // Runs after any room change, so a new room's instances get step and draw events in the
        // frame that built them.
        step_events();
        draw_phase();
        if (!host_.callback_state.frame_finish.empty())
            call_screen_callable(host_.callback_state.frame_finish.value(), FrameStep::FrameFinish);
        animations();
        // Comes after every script pass, so ids the earlier passes snapshotted still name occupied
        // slots (destroyed ones are only flagged) until here.
        world_.collect_destroyed();
        poll_image_decoder();
        vm::Context& cx = host_.cx;
        // A fixed 50 000 bytes of debt before the step means every frame's collector step has work
        // owed, however little the scripts allocated.
        cx.arena().metrics().artificial_debt += kFrameCollectorDebt;
        cx.arena().collect_step();
    }

private:
    [[noreturn]] void fail(FrameStep step, vm::RunnerError error) {
        fatal_frame_error(host_, engine_, step, std::move(error));
    }

    // Runs one handler with no draw state lent; a script error ends the program, naming `step` as
    // where it happened.
    void run_event(ObjectEvent event, InstanceId id, FrameStep step) {
        if (auto r = world_.run_instance_event(script_, event, id); !r) fail(step, std::move(r.error()));
    }

    // Every occupied slot whatever its state, instances flagged destroyed but not yet collected
    // included.
    void snapshot_occupied(std::vector<InstanceId>& out) const {
        out.clear();
        for (const auto& entry : world_.instances) out.push_back(entry.first);
    }

    // ---- Room change ------------------------------------------------------------------------

    void change_room(kla::AssetId room_id) {
        // Held for the whole change: the record stays alive whatever the scripts do meanwhile.
        const auto found = world_.assets.get_shared<assets::GmRoomAsset>(room_id);
        if (!found || !found->first) absent_value();
        const std::shared_ptr<const assets::GmRoom> room = found->first;
        std::vector<InstanceId>& ids = host_.id_scratch;

        // RoomEnd goes to every occupied instance, inactive and already destroyed ones too, since
        // `run_instance_event` ignores the state; instances its handlers create are not in this
        // snapshot.
        snapshot_occupied(ids);
        for (const InstanceId id : ids) run_event(ObjectEvent::RoomEnd, id, FrameStep::RoomEnd);

        // Taken after RoomEnd, so non-persistent instances that RoomEnd handlers made also get
        // Cleanup and are destroyed.
        world_.non_persistent_instances(ids);
        for (const InstanceId id : ids) {
            if (world_.instance(id).is_destroyed()) continue;
            run_event(ObjectEvent::Cleanup, id, FrameStep::Cleanup);
            world_.instance(id).state = InstanceState::Destroyed;
        }

        // Whatever stays (the instances of persistent objects) leaves its layer, keeping the
        // layer's depth, before the layer tables are emptied.
        snapshot_occupied(ids);
        // The placement is rewritten directly rather than through `set_placement`, since the layer
        // sets are dropped wholesale just below; a layer id with no layer falls back to depth 0.
        for (const InstanceId id : ids) {
            Instance& inst = world_.instance(id);
            if (inst.placement.is_layer()) {
                const RoomLayer* layer = world_.layers.get(inst.placement.layer);
                inst.placement = Placement::at_depth(layer ? layer->depth : int16_t(0));
            }
        }
        world_.layer_assets.clear();
        world_.layers.clear();
        // Layers, layer assets and index entries all go at once; `collect_destroyed` then frees
        // the slots of the instances flagged above.
        world_.instance_tree = kle::Quadtree();
        world_.instance_tree_keys.clear();
        world_.collect_destroyed();

        world_.current_room = room_id;
        // Sized to the room in pixels, each side clamped to fit int32: a width of 4294967295
        // becomes 2147483647.
        world_.instance_tree = kle::Quadtree::for_room(int32_t(std::min<uint32_t>(room->width_px, INT32_MAX)),
                                                       int32_t(std::min<uint32_t>(room->height_px, INT32_MAX)));
        world_.instance_tree_keys.clear();

        host_.created.clear();
        const auto* entry = world_.assets.get<assets::GmRoomAsset>(room_id);
        room_path_ = entry ? std::string_view(entry->meta_path.path()) : std::string_view();
        // Layers are built in record order and each placed instance is created at once, but no
        // script runs until every layer exists.
        for (const assets::GmRoomLayer& layer : room->layers) build_layer(layer);
        const std::array<uint8_t, 4>& colour = room->background_colour;
        world_.screen->background_color = kla::pack_color(kla::Color{colour[0], colour[1], colour[2], colour[3]});

        // Taken before any Create runs: it holds the carried-over persistent instances and the
        // placed ones, but not instances that Create handlers make, which get no RoomStart.
        snapshot_occupied(host_.room_start);
        vm::Context& cx = host_.cx;
        // In placement order each instance gets its initial variables, then its rooted copy is
        // released, then Create runs; a failure to apply the variables stops the program.
        for (WorldHost::Created& made : host_.created) {
            if (auto r = apply_initial_variables(cx, world_, made.id, made.initial_variables.get()); !r)
                anvil::fatal("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
            made.initial_variables = {};
            run_event(ObjectEvent::Create, made.id, FrameStep::Create);
        }
        host_.created.clear();
        for (const InstanceId id : host_.room_start) run_event(ObjectEvent::RoomStart, id, FrameStep::RoomStart);
    }

    void build_layer(const assets::GmRoomLayer& record) {
        RoomLayer layer;
        layer.name = record.name;
        layer.visible = record.visible;
        layer.state = static_cast<LayerState>(record.state);
        layer.depth = record.depth;
        if (const auto* tiles = std::get_if<assets::GmRoomTiles>(&record.content); tiles && tiles->tilemap)
            layer.tilemap = make_tilemap(*tiles->tilemap);
        // The layer is inserted before its objects are placed, so they can name its id.
        const uint64_t layer_id = world_.layers.insert(std::move(layer));
        if (const auto* objects = std::get_if<assets::GmRoomObjects>(&record.content))
            for (const assets::GmRoomObject& object : objects->objects) place_object(layer_id, record.name, object);
    }

    // The tile size comes from the tileset (0 without one); columns and rows divide the image
    // frame by it, e.g. a 256×128 frame with 32-pixel tiles gives 8 columns and 4 rows; with no
    // image or a zero size they keep their defaults.
    static Tilemap make_tilemap(const assets::GmRoomTilemap& t) {
        Tilemap map;
        map.tileset_id = t.tileset.second;
        map.tileset = t.tileset.first;
        map.image_id = t.animation.second;
        map.image = t.animation.first;
        const uint32_t tile_size = t.tileset.first ? t.tileset.first->size : 0;
        map.tile_width = map.tile_height = tile_size;
        if (t.animation.first && tile_size != 0) {
            map.tileset_columns = t.animation.first->frame_size.x / tile_size;
            map.tileset_rows = t.animation.first->frame_size.y / tile_size;
        }
        map.cells.assign(t.grid.cells().begin(), t.grid.cells().end());
        map.width = t.grid.width();
        map.height = t.grid.height();
        return map;
    }

    void place_object(uint64_t layer_id, std::string_view layer_name, const assets::GmRoomObject& object) {
        // An asset placement becomes a layer asset and no instance; any other kind is taken as a
        // `TiledInstance`.
        if (const auto* asset = std::get_if<assets::AssetLayerProperties>(&object.kind)) {
            LayerAsset placed;
            placed.layer = layer_id;
            placed.scroll_speed = {asset->hscroll_speed, asset->vscroll_speed};
            placed.sprite.animation = object.animation.first;
            placed.sprite.id = object.animation.second;
            placed.sprite.color = kle::kOpaqueWhite;
            placed.sprite.state.speed = asset->image_speed;
            placed.x = object.x;
            placed.y = object.y;
            placed.x_scale = object.xscale;
            placed.y_scale = object.yscale;
            placed.angle = object.rotation;
            placed.depth_offset = asset->depth_offset;
            placed.tiling = asset->tiling;
            placed.visible = object.visible;
            placed.state = static_cast<LayerAssetState>(object.state);
            world_.layer_assets.insert(std::move(placed));
            return;
        }
        const assets::TiledInstance& instance = std::get<assets::TiledInstance>(object.kind);
        const auto named = world_.object_names.find(instance.class_name);
        // A class name with no object is skipped with a warning; nothing is created for it.
        if (named == world_.object_names.end()) {
            world_log().warn("attempted to make object {}, but it did not exist (room {}, layer {})",
                             instance.class_name, room_path_, anvil::util::debug_quoted(layer_name));
            return;
        }
        vm::Context& cx = host_.cx;
        vm::Object* overrides = nullptr;
        // An overrides object is made only when the placement has properties; they are set in name
        // order through the reused `properties_` list.
        if (!instance.properties.empty()) {
            overrides = vm::Object::create(cx);
            assets::sorted_properties(instance, properties_);
            for (const assets::TiledPropertyEntry* property : properties_)
                overrides->set_field(cx, cx.interner().intern(cx.arena(), property->first),
                                     property_value(cx, property->second));
        }
        InstanceParams params;
        params.placement = Placement::on_layer(layer_id);
        params.object = named->second;
        params.overrides = overrides;
        params.x = object.x;
        params.y = object.y;
        params.image_xscale = object.xscale;
        params.image_yscale = object.yscale;
        params.image_angle = object.rotation;
        params.visible = object.visible;
        params.state = static_cast<InstanceState>(object.state);
        const CreatedInstance made = world_.create_instance(cx, params);
        WorldHost::Created entry{made.id, {}};
        // Rooted so the gathered variables survive collector steps until the Create pass applies
        // them; a null set leaves the entry empty.
        if (made.initial_variables) entry.initial_variables = Rooted<vm::Object>::of(cx, made.initial_variables);
        host_.created.push_back(std::move(entry));
    }

    // ---- Step events ------------------------------------------------------------------------

    void step_events() {
        std::vector<InstanceId>& ids = host_.id_scratch;
        // One snapshot serves all three events; each id is checked again because an earlier
        // handler may have deactivated or destroyed it, and instances created meanwhile get no
        // step this frame.
        world_.active_instances(ids);
        for (const ObjectEvent event : kStepEvents) {
            for (const InstanceId id : ids) {
                const Instance& inst = world_.instance(id);
                if (!inst.is_active() || inst.events[slot_of(event)].empty()) continue;
                run_event(event, id, FrameStep::StepEvents);
            }
        }
    }

    // ---- Draw phase -------------------------------------------------------------------------

    void draw_phase() {
        std::vector<InstanceId>& ids = host_.id_scratch;
        world_.active_instances(ids);
        DrawState& ds = *host_.draw_state;
        const std::array<float, 4>& view = world_.screen->camera_view;
        // The camera view's four values go in as two pairs: its first two and its last two.
        ds.begin_frame({view[0], view[1]}, {view[2], view[3]});
        DrawLists& lists = host_.draw_lists;
        build_draw_lists(world_, ids, lists);
        DrawRun run{script_, ds};
        const std::array<std::pair<ObjectEvent, const std::vector<KeyedDrawEntry>*>, 3> passes = {{
            {ObjectEvent::DrawBegin, &lists.begin},
            {ObjectEvent::Draw, &lists.draw},
            {ObjectEvent::DrawEnd, &lists.end},
        }};
        // The passes run in order DrawBegin, Draw, DrawEnd; the first failing handler ends the
        // program.
        for (const auto& [event, list] : passes)
            if (auto r = world_.run_draw_list(run, event, *list); !r) fail(FrameStep::DrawLists, std::move(r.error()));
        if (host_.callback_state.draw_to_screen.empty())
            anvil::fatal("the draw_to_screen slot is empty in a frame: start-up refuses scripts that leave it "
                         "empty, and no builtin empties it");
        call_screen_callable(host_.callback_state.draw_to_screen.value(), FrameStep::DrawToScreen);
        ds.close_segment();
    }

    // `draw_to_screen` and `frame_finish`: no `this`, no arguments, everything lent.
    void call_screen_callable(const vm::Value& callable, FrameStep step) {
        if (auto r = call(script_, world_, callable, std::nullopt, host_.draw_state.get()); !r)
            fail(step, std::move(r.error()));
    }

    // ---- Animations -------------------------------------------------------------------------

    void animations() {
        const kle::Duration step = engine_.fixed_timestep.step;
        // The fixed step in seconds as float: a step of 16 666 667 ns gives about 0.0166667.
        const float dt = float(double(step.secs()) + double(step.subsec_nanos()) / 1e9);
        std::vector<InstanceId>& ids = host_.id_scratch;
        world_.animated_instances(ids);
        for (const InstanceId id : ids) {
            Instance& inst = world_.instance(id);
            if (!inst.is_active()) continue;
            inst.sprite.tick(dt);
            // `looped` is read after the tick, so AnimationEnd runs in the frame the sprite
            // wrapped, and only when the object has a handler for it.
            if (inst.sprite.state.looped && !inst.events[slot_of(ObjectEvent::AnimationEnd)].empty())
                run_event(ObjectEvent::AnimationEnd, id, FrameStep::AnimationEnd);
        }
        // Layer assets and tilemap images advance by the same dt but raise no events.
        world_.layer_assets.for_each([&](uint64_t, LayerAsset& asset) {
            if (asset.sprite.animation) asset.sprite.tick(dt);
        });
        world_.layers.for_each([&](uint64_t, RoomLayer& layer) {
            if (layer.tilemap && layer.tilemap->image)
                kle::Animator::advance(layer.tilemap->animator, dt, layer.tilemap->image->duration,
                                       layer.tilemap->image->frame_len);
        });
    }

    // ---- Image decoder ----------------------------------------------------------------------

    void poll_image_decoder() {
        // Runs only while a texture loader exists; once its poll reports done the loader is
        // dropped, so later frames return here.
        if (!host_.texture_loader) return;
        const PollBudget budget(engine_.clock.last_tick, engine_.fixed_timestep.step, kle::monotonic_now());
        if (!host_.texture_loader->poll(budget)) return;
        RunSetup::ZipLoaderHold old = std::move(world_.run->zip_loader_hold);
        world_.run->zip_loader_hold = {};
        // The local `old` holds one reference, so it is subtracted: a use count of 3 means 2 other
        // holders.
        const long others = old.value ? old.value.use_count() - 1 : 0;
        if (old.is_archive && others > 0)
            app_log().error("ZipFileLoader was held somewhere. Remaining copies: {}", others);
        else
            app_log().trace("Disposed of ZipFileLoader");
        host_.texture_loader.reset();
    }

    WorldHost& host_;
    kle::Engine& engine_;
    World& world_;
    ScriptHost script_;
    std::vector<const assets::TiledPropertyEntry*> properties_;  // one placed instance's overrides, in name order
    std::string_view room_path_;  // the meta path of the room being built, for its warnings
};

}  // namespace

// A new `Frame` per call; nothing of it outlives the frame.
void World::frame(WorldHost& host, kle::Engine& engine) { Frame(host, engine).run(); }

}  // namespace velmora::world
