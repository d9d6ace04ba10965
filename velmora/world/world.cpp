/*
 * Keeps the World's objects and instances consistent with each other. An object's instance set
 * holds the ids of its own instances and of its descendants' instances: `create_instance` adds a
 * new id to every object in its chain, `set_parent` moves the ids of a reparented subtree between
 * ancestors, and `collect_destroyed` takes them out again. Each instance is also listed in its
 * layer's set when placed on a layer, and in the spatial index when it has a finite position and a
 * non-empty shape. Destroyed instances and dead layers stay in place until `collect_destroyed`
 * removes them from every set, the index and the store.
 */
#include "velmora/world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/object.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::world {

namespace {

using anvil::util::saturating_narrow;

// The rectangle an indexed shape is searched by when it is removed.
kle::Rect search_rect(const kle::CollisionShape& shape) {
    // Gives the rectangle enclosing the shape as it was indexed, so removal searches where the
    // entry sits; an empty shape gets a default rectangle.
    switch (shape.kind()) {
    case kle::CollisionShape::Kind::Rectangle: return shape.as_rectangle();
    case kle::CollisionShape::Kind::Circle: {
        const kle::Circle& c = shape.as_circle();
        // The radius is widened to 64 bits so `x ± r` cannot overflow before it is saturated; for
        // example x = 2147483600 and r = 100 gives a right edge clamped to the int32 maximum.
        const int64_t r = c.radius;
        return {saturating_narrow<int32_t>(c.x - r), saturating_narrow<int32_t>(c.y - r),
                saturating_narrow<int32_t>(c.x + r), saturating_narrow<int32_t>(c.y + r)};
    }
    case kle::CollisionShape::Kind::Point: {
        const kle::Point& p = shape.as_point();
        return {p.x, p.y, p.x, p.y};
    }
    case kle::CollisionShape::Kind::Empty: break;
    }
    return {};
}

// Each key goes through `set_field` on `to`, so a key already there takes the source's value.
void copy_fields(vm::Context& cx, const vm::Object& from, vm::Object& to) {
    // The source is read from a snapshot: `to` may be borrowed while `from` is, but never the
    // same object, and no script runs here.
    from.borrow().fields().for_each([&](vm::String* key, const vm::Value& value) { to.set_field(cx, key, value); });
}

}  // namespace

World::World(kla::AssetDatabase assets_in)
    : assets(std::move(assets_in)),
      screen(std::make_unique<Screen>()),
      run(std::make_unique<RunSetup>()),
      game_data(std::make_unique<GameData>()),
      stores(std::make_unique<ScriptStores>()) {}

World::~World() = default;

const std::shared_ptr<kla::Animation>& World::clear_pixel() {
    // Made on first use and cached; later calls hand back the same shared animation.
    if (!clear_pixel_) clear_pixel_ = assets.clear_pixel().first;
    return clear_pixel_;
}

// ---- Objects --------------------------------------------------------------------------------

const assets::GmRoom* World::room_record(kla::AssetId id) const {
    const kla::AssetEntry<assets::GmRoomAsset>* entry = assets.get<assets::GmRoomAsset>(id);
    // Null when the id names no room asset.
    return entry ? entry->payload.room.get() : nullptr;
}

uint64_t World::append_object(vm::Context& cx, std::string name) {
    // The index is the size before the append, so it is the new object's position and the id its
    // handle carries.
    const uint64_t index = objects.size();
    GameObject& o = objects.emplace_back();
    o.name = std::move(name);
    o.user_data = Rooted<vm::UserData>::of(cx, ObjectUserData::create(cx, index));
    return index;
}

GameObject& World::object(uint64_t index) {
    // A bad index is fatal rather than a script error.
    if (index >= objects.size()) anvil::fatal("invalid key");
    return objects[index];
}

// Shares the bounds check of the mutable overload; the cast only serves that read.
const GameObject& World::object(uint64_t index) const { return const_cast<World*>(this)->object(index); }

void World::chain_too_long(uint64_t object_index) const {
    anvil::fatal(fmt::format("the parent chain of object {} (`{}`) is longer than {} objects", object_index,
                             objects[object_index].name, kMaxObjectChain));
}

std::optional<uint64_t> World::find_object_by_name(std::string_view name) const {
    // Linear scan; with duplicate names the lowest index wins.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].name == name) return uint64_t(i);
    return std::nullopt;
}

std::optional<std::string> World::parent_refusal(std::optional<uint64_t> object, std::string_view name,
                                                 uint64_t parent) const {
    // The chain above the object: the parent and its ancestors. Existing chains are acyclic and
    // bounded, so these walks end; meeting the object itself on the way up is the cycle.
    size_t above = 0;
    // `above` counts the parent and each ancestor; with no object (one not yet made) only this
    // count matters.
    for (std::optional<uint64_t> o = parent; o; o = objects[*o].parent) {
        if (object && *o == *object)
            return fmt::format("object `{}` cannot take `{}` as its parent: its parent chain would be a cycle", name,
                               objects[parent].name);
        // Stops the walk once the limit is passed, since the length check below refuses it anyway.
        if (++above > kMaxObjectChain) break;
    }
    // The longest way down from the object to a descendant.
    size_t below = 0;
    if (object) {
        for (size_t i = 0; i < objects.size(); ++i) {
            size_t d = 0;
            // Walks up from every object and notes how far below `object` it sits; `d` is that
            // distance, and walks give up at the chain limit.
            for (std::optional<uint64_t> o = uint64_t(i); o && d < kMaxObjectChain; o = objects[*o].parent, ++d) {
                if (*o == *object) {
                    below = std::max(below, d);
                    break;
                }
            }
        }
    }
    // The longest resulting chain is the deepest descendant, the object itself and everything
    // above; for example two levels below and three above make 2 + 1 + 3 = 6 objects.
    if (below + 1 + above > kMaxObjectChain)
        return fmt::format("object `{}` cannot take `{}` as its parent: a parent chain would hold more than {} objects",
                           name, objects[parent].name, kMaxObjectChain);
    return std::nullopt;
}

void World::set_parent(uint64_t object_index, std::optional<uint64_t> parent) {
    GameObject& o = object(object_index);
    // Nothing moves when the parent is unchanged.
    if (o.parent == parent) return;
    auto ancestors = [&](std::optional<uint64_t> from, std::array<uint64_t, kMaxObjectChain>& out) {
        size_t n = 0;
        // Each buffer holds at most one chain, and chains are bounded by `kMaxObjectChain`, so the
        // fixed arrays suffice.
        if (from) for_each_in_chain(*from, [&](uint64_t a) { out[n++] = a; });
        return std::span<const uint64_t>(out.data(), n);
    };
    std::array<uint64_t, kMaxObjectChain> old_buf, new_buf;
    // Read while `o.parent` is still the old value; the assignment comes last for this reason.
    const auto old_chain = ancestors(o.parent, old_buf);
    const auto new_chain = ancestors(parent, new_buf);
    auto in = [](std::span<const uint64_t> chain, uint64_t a) { return std::find(chain.begin(), chain.end(), a) != chain.end(); };
    // Ancestors found only in the old chain lose the subtree's ids, and those only in the new
    // chain gain them. Shared ancestors keep theirs. `o.instances` already includes descendants'
    // instances, so the whole subtree moves.
    for (uint64_t a : old_chain)
        if (!in(new_chain, a))
            for (InstanceId id : o.instances) objects[a].instances.remove(id);
    for (uint64_t a : new_chain)
        if (!in(old_chain, a))
            for (InstanceId id : o.instances) objects[a].instances.insert(id);
    o.parent = parent;
}

// ---- Instances ------------------------------------------------------------------------------

CreatedInstance World::create_instance(vm::Context& cx, const InstanceParams& params) {
    // The object and its ancestors, object first; the nearest object with a handler supplies it.
    std::array<uint64_t, kMaxObjectChain> chain;
    size_t chain_len = 0;
    EventSlots events;
    // The chain runs object first, and a slot is filled only while empty, so the nearest handler
    // along the chain wins.
    for_each_in_chain(params.object, [&](uint64_t index) {
        chain[chain_len++] = index;
        const GameObject& o = objects[index];
        for (size_t e = 0; e < kObjectEventCount; ++e)
            if (events[e].empty() && !o.events[e].empty()) events[e] = o.events[e];
    });
    // A layer placement must name a live layer; anything else is fatal before any state changes.
    if (params.placement.is_layer() && !layers.contains(params.placement.layer)) anvil::fatal("invalid key");

    // Defaults root first, then the overrides: a later field replaces an earlier one.
    vm::Object* initial = nullptr;
    // The merged object is made only when something is copied, so `initial` stays null when no
    // defaults or overrides exist.
    auto gather = [&](const vm::Object& from) {
        if (!initial) initial = vm::Object::create(cx);
        copy_fields(cx, from, *initial);
    };
    // Iterates in reverse (root first), so a descendant's defaults replace an ancestor's and the
    // explicit overrides replace both.
    for (size_t i = chain_len; i-- > 0;) {
        if (const vm::Object* defaults = objects[chain[i]].default_variables.get()) gather(*defaults);
    }
    if (params.overrides) gather(*params.overrides);

    Instance record;
    record.events = std::move(events);
    record.placement = params.placement;
    // Every new instance starts on the clear-pixel sprite in opaque white with a fresh animator.
    record.sprite.animation = clear_pixel();
    record.sprite.id = kla::kClearPixelId;
    record.sprite.color = kle::kOpaqueWhite;
    record.sprite.state = kle::AnimatorState{};
    record.object = params.object;
    record.x = params.x;
    record.y = params.y;
    record.image_xscale = params.image_xscale;
    record.image_yscale = params.image_yscale;
    record.image_angle = params.image_angle;
    record.visible = params.visible;
    record.state = params.state;
    const InstanceId id = instances.insert(std::move(record));

    // The handle needs the id, so it is made only after the record is stored.
    Instance& inst = instances[id];
    inst.user_data = Rooted<vm::UserData>::of(cx, InstanceUserData::create(cx, id));
    inst.variables = Rooted<vm::Object>::of(cx, vm::Object::create(cx));
    // Registering with every object in the chain is what lets an object's set cover its
    // descendants' instances.
    for (size_t i = 0; i < chain_len; ++i) objects[chain[i]].instances.insert(id);
    if (params.placement.is_layer()) layers[params.placement.layer].instances.insert(id);
    // Indexes the instance only when its position is finite and its shape non-empty.
    refresh_instance_tree_entry(id);
    // The merged variables go back to the caller unapplied.
    return {id, initial};
}

anvil::Result<EventRun, vm::ExternError> World::run_instance_event(ScriptHost& host, ObjectEvent event, InstanceId id,
                                                                   DrawState* draw_state) {
    const Instance& inst = instance(id);
    const CallableSlot& slot = inst.events[slot_of(event)];
    // An empty slot is reported, not treated as an error; when a handler exists it runs with the
    // instance's handle as self.
    if (slot.empty()) return EventRun::NoHandler;
    const vm::Value callable = slot.value();
    const vm::Value self = vm::Value::user_data(inst.user_data.get());
    if (auto r = call(host, *this, callable, self, draw_state); !r) return anvil::unexpected(std::move(r.error()));
    return EventRun::Ran;
}

void World::collect_destroyed() {
    // Dead layers first. What is still on one leaves it: an instance keeps the layer's depth as
    // its own, and the layer's assets go with it, so no live record names a freed slot.
    for (uint64_t l = 0; l < layers.slot_count(); ++l) {
        RoomLayer* layer = layers.get(l);
        if (!layer || layer->state != LayerState::Dead) continue;
        for (InstanceId id : layer->instances) {
            Instance* inst = instances.get(id);
            // Only instances still placed on this layer are moved; others in its set are left
            // alone.
            if (inst && inst->placement.is_layer() && inst->placement.layer == l)
                inst->placement = Placement::at_depth(layer->depth);
        }
        for (uint64_t a = 0; a < layer_assets.slot_count(); ++a) {
            const LayerAsset* asset = layer_assets.get(a);
            if (asset && asset->layer == l) layer_assets.remove(a);
        }
        layers.remove(l);
    }

    // The spatial index loses the removed instances in slot order. When a good share of it goes
    // at once (a room change, a mass destroy) one walk over the whole index does it, leaving it
    // exactly as one search per instance would; a few go by one search each.
    size_t destroyed = 0;
    for (const auto& [id, inst] : instances)
        if (inst.is_destroyed()) ++destroyed;
    // With nothing destroyed, dead layer assets are still cleared.
    if (destroyed == 0) {
        remove_dead_layer_assets();
        return;
    }
    // The single walk is chosen only when at least `kOneWalkRemovalMin` instances go and they make
    // up at least 1/`kOneWalkRemovalShare` of the indexed instances.
    const bool one_walk = destroyed >= kOneWalkRemovalMin && destroyed * kOneWalkRemovalShare >= instance_tree_keys.size();
    if (one_walk) {
        // A destroyed, indexed instance is ranked by its slot index so removal runs in slot order;
        // null keeps the entry.
        instance_tree.remove_ranked([&](anvil::util::Id key) -> std::optional<uint32_t> {
            const Instance* inst = instances.get(key);
            if (!inst || !inst->is_destroyed() || !instance_tree_keys.contains(key)) return std::nullopt;
            return key.index;
        });
    }

    // Slots are scanned by index, so the erase inside the loop does not disturb the iteration.
    for (uint32_t index = 0; index < instances.slot_count(); ++index) {
        const std::optional<InstanceId> id = instances.id_at(index);
        if (!id) continue;
        const Instance& inst = instances[*id];
        if (!inst.is_destroyed()) continue;
        for_each_in_chain(inst.object, [&](uint64_t o) { objects[o].instances.remove(*id); });
        if (inst.placement.is_layer()) {
            if (RoomLayer* layer = layers.get(inst.placement.layer)) layer->instances.remove(*id);
        }
        // After the single walk the tree entries are already gone and only the key map is trimmed;
        // otherwise each entry is searched out by its stored shape.
        if (one_walk) instance_tree_keys.remove(*id);
        else remove_tree_entry(*id);
        instances.erase(*id);
    }
    remove_dead_layer_assets();
}

void World::remove_dead_layer_assets() {
    for (uint64_t a = 0; a < layer_assets.slot_count(); ++a) {
        const LayerAsset* asset = layer_assets.get(a);
        if (asset && asset->state == LayerAssetState::Dead) layer_assets.remove(a);
    }
}

void World::active_instances(std::vector<InstanceId>& out) const {
    // The caller's vector is reused and cleared first.
    out.clear();
    for (const auto& [id, inst] : instances)
        if (inst.is_active()) out.push_back(id);
}

void World::non_persistent_instances(std::vector<InstanceId>& out) const {
    out.clear();
    // Persistence is read from the instance's own object only, not from its ancestors.
    for (const auto& [id, inst] : instances)
        if (!object(inst.object).persists) out.push_back(id);
}

void World::animated_instances(std::vector<InstanceId>& out) const {
    out.clear();
    for (const auto& [id, inst] : instances)
        if (inst.is_active() && inst.has_sprite()) out.push_back(id);
}

int16_t World::depth_of(const Instance& inst) const {
    // A layer placement reads the layer's depth, so the layer must still be live.
    return inst.placement.is_layer() ? layers[inst.placement.layer].depth : inst.placement.depth;
}

void World::set_placement(InstanceId id, Placement placement) {
    Instance& inst = instance(id);
    if (placement.is_layer() && !layers.contains(placement.layer)) anvil::fatal("invalid key");
    if (inst.placement.is_layer()) {
        // The old layer may already be gone, so a missing one is skipped.
        if (RoomLayer* old = layers.get(inst.placement.layer)) old->instances.remove(id);
    }
    if (placement.is_layer()) layers[placement.layer].instances.insert(id);
    inst.placement = placement;
}

void World::remove_tree_entry(InstanceId id) {
    // The search rectangle comes from the shape stored at indexing time, since the instance may
    // have moved or changed shape since then.
    if (std::optional<kle::CollisionShape> old = instance_tree_keys.remove(id)) instance_tree.remove(id, search_rect(*old));
}

void World::refresh_instance_tree_entry(InstanceId id) {
    // The old entry goes first, so an instance that loses its position or shape leaves the index
    // instead of keeping a stale entry.
    remove_tree_entry(id);
    const Instance& inst = instance(id);
    if (!std::isfinite(inst.x) || !std::isfinite(inst.y)) return;
    const InstanceShape shape = shape_of(inst);
    if (shape.is_empty()) return;
    // Coordinates are saturated to int32, so a position of 3e9 is placed at the int32 maximum.
    const kle::CollisionShape placed = collision_shape_at(shape, anvil::util::saturating_cast<int32_t>(double(inst.x)),
                                                          anvil::util::saturating_cast<int32_t>(double(inst.y)));
    instance_tree.insert({placed, id});
    instance_tree_keys.insert(id, placed);
}

}  // namespace velmora::world
