#include "velmora/runner/api/object.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/builtins.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "kiln/kle/collision_detection/quadtree.hpp"
#include "kiln/kle/utils/animator.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/calling_instance.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/handle_args.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/destroy.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::object {

namespace {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
using world::CallableSlot;
using world::GameObject;
using world::Instance;
using world::InstanceId;
using world::ObjectEvent;
using world::World;

thread_local InheritRecord tl_inherit;

constexpr std::string_view kRecursiveInherit =
    "recursive `event_inherit` call detected:The event stack is not actively tracked, so if you call "
    "`event_inherit` in a child,which runs an event which itself calls `event_inherit` (hoping to call the event "
    "of a grandparent),then you must use a fully disambiguated syntax of `event_inherit(Object.MyEvent, "
    "obj_grandparent)`";

constexpr std::string_view kDestroyExpects =
    "`instance_destroy` expects an object, instance, or no arguments to represent the calling instance.";

template <class E>
anvil::Unexpected<vm::RuntimeError> fail(E e) {
    return unexpected(vm::RuntimeError(std::move(e)));
}

// A handler as scripts receive it: the same code and captured values with no bound `this`, so
// that it runs with whatever instance calls it. Handlers stored from structs already are.
vm::Value unbound(vm::Context& cx, const vm::Value& handler) {
    const bool bound = handler.is_closure()    ? !handler.as_closure()->bound_this().is_undefined()
                       : handler.is_callback() ? !handler.as_callback()->bound_this().is_undefined()
                                               : false;
    return bound ? vm::rebind_this(cx, handler, vm::Value()) : handler;
}

// The first object from `start` upwards that defines a handler for `event`, with the handler.
struct FoundHandler {
    uint64_t object;
    vm::Value handler;
};
std::optional<FoundHandler> find_handler(const World& world, uint64_t start, ObjectEvent event) {
    std::optional<uint64_t> at = start;
    for (size_t n = 0; at; ++n) {
        if (n == world::kMaxObjectChain)
            anvil::fatal("internal error: entered unreachable code: we somehow had a cyclical object within the game");
        const GameObject& o = world.object(*at);
        const CallableSlot& slot = o.events[world::slot_of(event)];
        if (!slot.empty()) return FoundHandler{*at, slot.value()};
        at = o.parent;
    }
    return std::nullopt;
}

int16_t saturate_depth(int64_t depth) {
    return int16_t(std::clamp<int64_t>(depth, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Where a new instance goes: a depth of its own, or a layer still to be looked up.
struct Where {
    int16_t depth = 0;
    const world::LayerRef* layer = nullptr;
};

// Makes the instance, applies its initial variables and runs its Create handler with no borrow
// held. An instance whose variables or Create handler fail stays in the World.
Result<vm::Value, vm::RuntimeError> create_instance(BuiltinCall& call, double x, double y, Where where,
                                                    AnyUserData object, std::optional<ScriptObject> initial) {
    const auto* handle = object.value->payload_if<world::ObjectUserData>();
    if (!handle) return fail(vm::BadUserDataType{});
    vm::Context& cx = call.cx();
    world::InstanceParams params;
    params.object = handle->object;
    params.x = vm::double_to_float(x);
    params.y = vm::double_to_float(y);
    if (initial) params.overrides = initial->value;
    vm::Value self, on_create;
    {
        auto w = borrow_mut<World>(cx);
        if (where.layer) {
            // A dead layer's slot is freed at the end of the frame: nothing may join it.
            const std::optional<uint64_t> layer = world::layer_index_of(w->layers, *where.layer);
            if (!layer || w->layers[*layer].state == world::LayerState::Dead) return fail(LayerDoesNotExist{});
            params.placement = world::Placement::on_layer(*layer);
        } else {
            params.placement = world::Placement::at_depth(where.depth);
        }
        const world::CreatedInstance made = w->create_instance(cx, params);
        if (auto r = world::apply_initial_variables(cx, *w, made.id, made.initial_variables); !r)
            return unexpected(std::move(r).error());
        const Instance& inst = w->instance(made.id);
        self = vm::Value::user_data(inst.user_data.get());
        on_create = inst.events[world::slot_of(ObjectEvent::Create)].value();
    }
    // Nothing collects inside a builtin call, so the handler needs no root of its own here.
    if (!on_create.is_undefined()) {
        if (auto r = world::call_with_self(cx, call.execution(), on_create, self); !r)
            return unexpected(std::move(r).error());
    }
    return self;
}

// ---- Creation and destruction ---------------------------------------------------------------

Result<vm::Value, vm::RuntimeError> instance_create_depth(BuiltinCall& call, double x, double y, int64_t depth,
                                                          AnyUserData object, std::optional<ScriptObject> initial) {
    return create_instance(call, x, y, Where{saturate_depth(depth), nullptr}, object, initial);
}

Result<vm::Value, vm::RuntimeError> instance_create_layer(BuiltinCall& call, double x, double y,
                                                          world::LayerRef layer, AnyUserData object,
                                                          std::optional<ScriptObject> initial) {
    return create_instance(call, x, y, Where{0, &layer}, object, initial);
}

Result<void, vm::RuntimeError> instance_destroy(BuiltinCall& call, vm::Value target) {
    vm::Context& cx = call.cx();
    vm::Execution& ex = call.execution();
    if (target.is_undefined()) {
        auto self = calling_instance_for_objects(call);
        if (!self) return fail(std::move(self).error());
        return world::destroy_instance(cx, ex, *self);
    }
    if (!target.is_user_data()) return fail(MessageError{std::string(kDestroyExpects)});
    if (auto id = world::instance_id_of(target)) return world::destroy_instance(cx, ex, *id);
    const std::optional<uint64_t> index = world::object_index_of(target);
    if (!index) return fail(InstanceArgErr(vm::BadUserDataType{}));

    // The object's own instances only (not its descendants'), deactivated ones too, collected
    // before any handler runs so that handlers creating or destroying instances do not disturb
    // the walk.
    std::vector<InstanceId> ids;
    {
        auto w = borrow<World>(cx);
        const GameObject& o = w->object(*index);
        ids.reserve(o.instances.size());
        for (InstanceId id : o.instances) {
            const Instance* inst = w->find_instance(id);
            if (inst && inst->object == *index && !inst->is_destroyed()) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end(), [](InstanceId a, InstanceId b) { return a.index < b.index; });
    for (InstanceId id : ids)
        if (auto r = world::destroy_instance(cx, ex, id); !r) return r;
    return {};
}

// The object's one active instance (its own or a descendant's); undefined for none or several.
vm::Value instance_singleton(ObjectHandle object) {
    auto w = borrow(world_cell(object.value));
    const Instance* found = nullptr;
    for (InstanceId id : w->object(object.index).instances) {
        const Instance* inst = w->find_instance(id);
        if (!inst || !inst->is_active()) continue;
        if (found) return vm::Value();
        found = inst;
    }
    return found ? vm::Value::user_data(found->user_data.get()) : vm::Value();
}

// ---- Object events --------------------------------------------------------------------------

Result<vm::Value, ObjectArgErr> object_event(vm::Context& cx, AnyUserData object, ObjectEvent event) {
    const auto* handle = object.value->payload_if<world::ObjectUserData>();
    if (!handle) return unexpected(ObjectArgErr(vm::BadUserDataType{}));
    vm::Value handler;
    {
        auto w = borrow(world_cell(object.value));
        if (auto found = find_handler(*w, handle->object, event)) handler = found->handler;
    }
    return unbound(cx, handler);
}

Result<void, vm::RuntimeError> event_inherit(BuiltinCall& call, ObjectEvent event,
                                             std::optional<ObjectHandle> override_object,
                                             std::optional<InstanceHandle> instance) {
    vm::Context& cx = call.cx();
    FoundHandler found;
    {
        auto w = borrow<World>(cx);
        std::optional<uint64_t> start;
        if (override_object) {
            start = override_object->index;
        } else {
            InstanceId id;
            if (instance) {
                id = instance->id;
            } else {
                auto self = calling_instance_for_objects(call);
                if (!self) return fail(EventInheritErr(std::move(self).error()));
                id = *self;
            }
            const Instance* inst = w->find_instance(id);
            if (!inst) return fail(InstanceIsDead{});
            start = w->object(inst->object).parent;
        }
        if (!start) return {};
        auto f = find_handler(*w, *start, event);
        if (!f) return {};
        found = *f;
    }
    const InheritRecord& last = tl_inherit;
    if (last.event == event && last.object == found.object) return fail(MessageError{std::string(kRecursiveInherit)});

    InheritScope scope(found.object, event);
    // The handler runs with the caller's `this`, whichever instance was named.
    if (auto r = call.execution().call(cx, found.handler, {}); !r) {
        const vm::RuntimeError& e = r.error();
        const vm::ExternError* inner = e.downcast<vm::ExternError>();
        return fail(EventInheritErr(inner ? *inner : vm::ExternError::bare(e)));
    }
    return {};
}

Result<void, vm::RuntimeError> event_overwrite(vm::Context& cx, InstanceHandle instance, ObjectEvent event,
                                               OptionalCallable handler) {
    // Kept as given: a handler with a bound `this` runs with it, above the instance.
    CallableSlot slot = CallableSlot::holding(cx, handler.value);
    auto w = borrow_mut(world_cell(instance.value));
    Instance* inst = w->find_instance(instance.id);
    if (!inst) return fail(InstanceIsDead{});
    inst->events[world::slot_of(event)] = std::move(slot);
    return {};
}

// ---- Run-time objects -----------------------------------------------------------------------

Result<vm::Value, vm::RuntimeError> object_create(vm::Context& cx, vm::String* name,
                                                  std::optional<ObjectHandle> parent, ScriptObject events) {
    const std::string_view text = name->view();
    const std::optional<uint64_t> parent_index = parent ? std::optional(parent->index) : std::nullopt;
    if (parent_index) {
        auto w = borrow<World>(cx);
        if (auto refusal = w->parent_refusal(w->find_object_by_name(text), text, *parent_index))
            return fail(MessageError{std::move(*refusal)});
    }

    // Every key is taken out of the struct, usable or not; the first unusable one ends the call
    // with the keys before it gone.
    vm::Object* fields = events.value;
    world::EventSlots slots;
    for (ObjectEvent e : world::kObjectEvents) {
        const std::optional<vm::Value> handler =
            fields->remove_field(cx, vm::intern_string(cx, world::object_event_name(e)));
        if (!handler) continue;
        if (!handler->is_closure() && !handler->is_callback())
            return fail(MessageError{"expected function, got " + std::string(handler->kind_name())});
        // A function written in a struct is bound to the struct; a handler runs with its instance.
        slots[world::slot_of(e)] = CallableSlot::holding(cx, vm::rebind_this(cx, *handler, vm::Value()));
    }
    world::Rooted<vm::Object> defaults;
    if (fields->size() > 0) defaults = world::Rooted<vm::Object>::of(cx, fields);

    auto w = borrow_mut<World>(cx);
    uint64_t index;
    if (auto existing = w->find_object_by_name(text)) {
        // Instances made before keep the handlers they were given.
        index = *existing;
        w->set_parent(index, parent_index);
    } else {
        index = w->append_object(cx, std::string(text));
        w->object(index).parent = parent_index;
    }
    GameObject& o = w->object(index);
    o.events = std::move(slots);
    o.default_variables = std::move(defaults);
    w->object_names.insert_or_assign(o.name, index);
    return vm::Value::user_data(o.user_data.get());
}

// An object's handle by name, made (with no parent, handlers or defaults, and out of the name
// index) when no object has the name yet.
vm::Value object_reserve(vm::Context& cx, vm::String* name) {
    auto w = borrow_mut<World>(cx);
    const std::string_view text = name->view();
    std::optional<uint64_t> index = w->find_object_by_name(text);
    if (!index) index = w->append_object(cx, std::string(text));
    return vm::Value::user_data(w->object(*index).user_data.get());
}

void object_persists_on_room_change(ObjectHandle object) {
    borrow_mut(world_cell(object.value))->object(object.index).persists = true;
}

// ---- Queries --------------------------------------------------------------------------------

// Whether `object_index` is the object or one of its ancestors.
bool descends_from(const World& world, uint64_t object_index, uint64_t ancestor) {
    std::optional<uint64_t> at = object_index;
    for (size_t n = 0; at; ++n) {
        if (*at == ancestor) return true;
        if (n == world::kMaxObjectChain)
            anvil::fatal("internal error: entered unreachable code: we somehow had a cyclical object within the game");
        at = world.object(*at).parent;
    }
    return false;
}

// The active instances of an object's set, in the set's order; members that no longer resolve are
// passed over.
template <class F>
void for_each_active(const World& world, uint64_t object_index, F&& f) {
    for (InstanceId id : world.object(object_index).instances) {
        const Instance* inst = world.find_instance(id);
        if (inst && inst->is_active()) f(*inst);
    }
}

vm::Value handle_array(vm::Context& cx, std::vector<vm::Value> handles) {
    return vm::Value::array(vm::Array::from_values(cx, std::move(handles)));
}

vm::Value object(vm::Context& cx, vm::String* name) {
    auto w = borrow<World>(cx);
    // The name index takes a `std::string` key; one buffer per thread keeps the lookup from
    // allocating once it has held the longest name asked for.
    thread_local std::string key;
    key.assign(name->view());
    const auto it = w->object_names.find(key);
    return it == w->object_names.end() ? vm::Value() : vm::Value::user_data(w->object(it->second).user_data.get());
}

Result<vm::Value, ObjectArgErr> object_get_name(vm::Context& cx, ObjectId object) {
    auto w = borrow<World>(cx);
    if (object.index >= w->objects.size()) return unexpected(ObjectArgErr(tag<"InvalidId">));
    return vm::Value::string(vm::intern_string(cx, w->objects[object.index].name));
}

vm::Value instances_of_object(vm::Context& cx, ObjectHandle object) {
    std::vector<vm::Value> handles;
    {
        auto w = borrow(world_cell(object.value));
        for_each_active(*w, object.index, [&](const Instance& inst) {
            handles.push_back(vm::Value::user_data(inst.user_data.get()));
        });
    }
    return handle_array(cx, std::move(handles));
}

int64_t instance_number(ObjectHandle object) {
    auto w = borrow(world_cell(object.value));
    int64_t n = 0;
    for_each_active(*w, object.index, [&](const Instance&) { ++n; });
    return n;
}

// The n-th active instance of the object or a descendant, in slot order.
Result<vm::Value, vm::BadUserDataType> instance_find(AnyUserData object, int64_t n) {
    const auto* handle = object.value->payload_if<world::ObjectUserData>();
    if (!handle) return unexpected(vm::BadUserDataType{});
    if (n < 0) return vm::Value();
    auto w = borrow(world_cell(object.value));
    for (auto [id, inst] : w->instances) {
        if (!inst.is_active() || !descends_from(*w, inst.object, handle->object)) continue;
        if (n-- == 0) return vm::Value::user_data(inst.user_data.get());
    }
    return vm::Value();
}

vm::Value instance_get_all(vm::Context& cx) {
    std::vector<vm::Value> handles;
    {
        auto w = borrow<World>(cx);
        for (auto [id, inst] : w->instances)
            if (inst.is_active()) handles.push_back(vm::Value::user_data(inst.user_data.get()));
    }
    return handle_array(cx, std::move(handles));
}

Result<bool, vm::BadUserDataType> instance_exists(AnyUserData target) {
    vm::UserData& ud = *target.value;
    if (const auto* instance = ud.payload_if<world::InstanceUserData>()) {
        auto w = borrow(world_cell(&ud));
        const Instance* inst = w->find_instance(instance->id);
        return inst && inst->is_active();
    }
    if (const auto* object = ud.payload_if<world::ObjectUserData>()) {
        auto w = borrow(world_cell(&ud));
        for (InstanceId id : w->object(object->object).instances) {
            const Instance* inst = w->find_instance(id);
            if (inst && inst->is_active()) return true;
        }
        return false;
    }
    return unexpected(vm::BadUserDataType{});
}

bool instance_is_alive(std::optional<InstanceHandle> instance) {
    if (!instance) return false;
    auto w = borrow(world_cell(instance->value));
    const Instance* inst = w->find_instance(instance->id);
    return inst && !inst->is_destroyed();
}

// The active instance nearest to (x, y) by squared distance in single precision; the first met
// wins a tie, and a NaN or infinite distance never wins.
vm::Value instance_nearest(Xy<float> at, ObjectHandle object) {
    auto w = borrow(world_cell(object.value));
    float best = std::numeric_limits<float>::infinity();
    const Instance* found = nullptr;
    for_each_active(*w, object.index, [&](const Instance& inst) {
        const float dx = inst.x - at.x;
        const float dy = inst.y - at.y;
        const float d = dx * dx + dy * dy;
        if (best > d) {
            best = d;
            found = &inst;
        }
    });
    return found ? vm::Value::user_data(found->user_data.get()) : vm::Value();
}

// Slot first, then generation: the World is not asked, so removed instances compare too.
int64_t instance_ids_compare_age(InstanceHandle a, InstanceHandle b) {
    const auto key = [](InstanceId id) { return std::pair(id.index, id.generation); };
    if (key(a.id) < key(b.id)) return -1;
    return key(a.id) == key(b.id) ? 0 : 1;
}

// ---- Activation -----------------------------------------------------------------------------

void set_activation(HandleTarget target, world::InstanceState state) {
    auto w = borrow_mut(world_cell(target.value));
    auto set = [&](Instance& inst) {
        if (!inst.is_destroyed()) inst.state = state;
    };
    if (!target.object) {
        if (Instance* inst = w->find_instance(target.instance)) set(*inst);
        return;
    }
    for (InstanceId id : w->object(*target.object).instances)
        if (Instance* inst = w->find_instance(id)) set(*inst);
}

void instance_activate_object(HandleTarget target) { set_activation(target, world::InstanceState::Active); }
void instance_deactivate_object(HandleTarget target) { set_activation(target, world::InstanceState::Deactivated); }

// Every instance the spatial index holds whose shape overlaps the rectangle from (x, y) to
// (x + w, y + h), the far corner wrapping in 32 bits and the rectangle kept as given.
void instance_activate_region(vm::Context& cx, Xy<int32_t> at, Xy<int32_t> size) {
    const auto x2 = int32_t(uint32_t(at.x) + uint32_t(size.x));
    const auto y2 = int32_t(uint32_t(at.y) + uint32_t(size.y));
    const kle::CollisionShape region = kle::CollisionShape::rectangle(at.x, at.y, x2, y2);
    auto w = borrow_mut<World>(cx);
    World& world = *w;
    world.instance_tree.query(region, [&](const kle::QuadtreeEntry& entry) {
        Instance* inst = world.find_instance(InstanceId(entry.key.index, entry.key.generation));
        if (inst && !inst->is_destroyed()) inst->state = world::InstanceState::Active;
    });
}

// ---- Full time ------------------------------------------------------------------------------

// How long frame `frame` of `animation` lasts. The asset database refuses animations without
// frames or with fewer durations than frames, so both are broken invariants here.
float frame_duration(const kla::Animation& animation, uint32_t frame) {
    if (animation.frame_len == 0) anvil::fatal("an animation with no frames reached an instance");
    if (const float* d = std::get_if<float>(&animation.duration)) return *d;
    const auto& durations = std::get<std::vector<float>>(animation.duration);
    if (frame >= durations.size()) anvil::fatal("an animation has fewer frame durations than frames");
    return durations[frame];
}

// The animation's position in frames: the frame index plus the part of the frame run. A frame
// lasting 0 holds the position at its start.
Result<double, InstanceIsDead> instance_full_time(InstanceHandle instance) {
    auto w = borrow(world_cell(instance.value));
    const Instance* inst = w->find_instance(instance.id);
    if (!inst) return unexpected(InstanceIsDead{});
    const kle::AnimatorState& s = inst->sprite.state;
    const auto f = float(s.frame);
    const float d = frame_duration(*inst->sprite.animation, s.frame);
    if (d == 0.0f) return double(f);
    return double(f + s.time / d);
}

// Puts the animation `t` frames in: the whole part (saturated, modulo the frame count) picks the
// frame, the fraction the time within it. NaN reads as 0; an infinite `t` has no fraction.
Result<void, InstanceIsDead> instance_set_full_time(InstanceHandle instance, float t) {
    auto w = borrow_mut(world_cell(instance.value));
    Instance* inst = w->find_instance(instance.id);
    if (!inst) return unexpected(InstanceIsDead{});
    if (std::isnan(t)) t = 0.0f;
    const kla::Animation& animation = *inst->sprite.animation;
    if (animation.frame_len == 0) anvil::fatal("an animation with no frames reached an instance");
    const uint32_t k = anvil::util::saturating_cast<uint32_t>(double(t));
    kle::AnimatorState& s = inst->sprite.state;
    s.frame = k % animation.frame_len;
    const float fraction = std::isinf(t) ? 0.0f : t - std::trunc(t);
    kle::Animator::set_time(s, animation, fraction * frame_duration(animation, s.frame));
    return {};
}

const BuiltinRow kObjectBuiltins[] = {
    VELMORA_API_BUILTIN(object, object_create),
    VELMORA_API_BUILTIN(object, object),
    VELMORA_API_BUILTIN(object, object_get_name),
    VELMORA_API_BUILTIN(object, object_event),
    VELMORA_API_BUILTIN(object, object_reserve),
    VELMORA_API_BUILTIN(object, event_inherit),
    VELMORA_API_BUILTIN(object, event_overwrite),
    VELMORA_API_BUILTIN(object, instance_exists),
    VELMORA_API_BUILTIN(object, instance_number),
    VELMORA_API_BUILTIN(object, instance_find),
    VELMORA_API_BUILTIN(object, instance_singleton),
    VELMORA_API_BUILTIN(object, instance_get_all),
    VELMORA_API_BUILTIN(object, instance_create_depth),
    VELMORA_API_BUILTIN(object, instance_create_layer),
    VELMORA_API_BUILTIN(object, instance_activate_object),
    VELMORA_API_BUILTIN(object, instance_deactivate_object),
    VELMORA_API_BUILTIN(object, instance_activate_region),
    VELMORA_API_BUILTIN(object, instances_of_object),
    VELMORA_API_BUILTIN(object, instance_is_alive),
    VELMORA_API_BUILTIN(object, instance_nearest),
    VELMORA_API_BUILTIN(object, instance_set_full_time),
    VELMORA_API_BUILTIN(object, instance_full_time),
    VELMORA_API_BUILTIN(object, instance_destroy),
    VELMORA_API_BUILTIN(object, instance_ids_compare_age),
    VELMORA_API_BUILTIN(object, object_persists_on_room_change),
};

}  // namespace

const InheritRecord& inherit_record() { return tl_inherit; }

InheritScope::InheritScope(uint64_t object, world::ObjectEvent event) : saved_(tl_inherit) {
    tl_inherit = InheritRecord{object, event};
}

InheritScope::~InheritScope() { tl_inherit = saved_; }

std::span<const BuiltinRow> object_builtins() { return kObjectBuiltins; }

}  // namespace velmora::runner::api::object
