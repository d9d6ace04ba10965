#include "velmora/runner/api/object.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/builtins.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/handle_args.hpp"
#include "velmora/runner/singletons.hpp"
#include "velmora/world/destroy.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::object {

namespace {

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

// The calling instance: the top of the `this` stack (the globals object when it is empty).
Result<InstanceId, InstanceArgErr> calling_instance(BuiltinCall& call) {
    const vm::Value self = call.execution().this_value(call.cx());
    if (!self.is_user_data()) return unexpected(InstanceArgErr(anvil::stdlib::type_error("UserData", self)));
    if (auto id = world::instance_id_of(self)) return *id;
    return unexpected(InstanceArgErr(vm::BadUserDataType{}));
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
        auto self = calling_instance(call);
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
                auto self = calling_instance(call);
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

const BuiltinRow kObjectBuiltins[] = {
    VELMORA_API_BUILTIN(object, object_create),
    VELMORA_API_BUILTIN(object, object_event),
    VELMORA_API_BUILTIN(object, object_reserve),
    VELMORA_API_BUILTIN(object, event_inherit),
    VELMORA_API_BUILTIN(object, event_overwrite),
    VELMORA_API_BUILTIN(object, instance_singleton),
    VELMORA_API_BUILTIN(object, instance_create_depth),
    VELMORA_API_BUILTIN(object, instance_create_layer),
    VELMORA_API_BUILTIN(object, instance_destroy),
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
