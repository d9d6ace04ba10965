/*
 * Answers scripts' collision questions: whether and which instances overlap a query shape (a
 * point, rectangle, circle, or an instance's shape moved to a spot). It also gives how far the
 * calling instance is from a point or a target, and the offset and size of a shape asset.
 * Arguments arrive as `CollisionTarget` and `ListArg`, read by the `ArgReader` specializations
 * here. `walk` and `walk_single` enumerate a target's active candidates under a World borrow, and
 * `first_overlap` and `collect_overlaps` turn that walk into a first hit or a list append.
 * `placed_shape` turns an instance's shape into world coordinates for every query and distance.
 */
#include "velmora/runner/api/collision.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/ds_list.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "kiln/kla/shape.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/calling_instance.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/handle_args.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api {

// Which instances a query tests: one instance, an object's instance set, or an array whose
// elements are such handles (looked at only when the query runs).
struct CollisionTarget {
    enum class Kind : uint8_t { Instance, Object, Array };
    Kind kind = Kind::Instance;
    // Meaningful only when `kind` is `Instance`; the other fields follow the same rule, `object`
    // for `Object` and `array` for `Array`.
    world::InstanceId instance;
    uint64_t object = 0;
    vm::Array* array = nullptr;
    vm::UserData* handle = nullptr;  // for an instance or object
};

// The `_list` builtins' list, held exclusively for the whole call.
struct ListArg {
    // The user data holding the list; `collect_overlaps` puts a write barrier on it before adding
    // handles.
    vm::UserData* cell;
    anvil::stdlib::DsList* list;
};

}  // namespace velmora::runner::api

namespace velmora::host {

template <>
struct ArgReader<runner::api::CollisionTarget> {
    static Result<runner::api::CollisionTarget, vm::TypeError> read(ArgCursor& args) {
        using Kind = runner::api::CollisionTarget::Kind;
        // A missing argument reads as undefined and so fails below as a type error naming its
        // kind.
        const vm::Value v = args.next_or_undefined();
        // The array's elements are not checked here; `walk` and `distance_to_object` check each
        // one only when they reach it.
        if (v.is_array()) return runner::api::CollisionTarget{Kind::Array, {}, 0, v.as_array(), nullptr};
        if (v.is_user_data()) {
            // A value is tried as an object handle first, then as an instance handle;
            // `element_target` keeps the same order.
            if (auto index = world::object_index_of(v))
                return runner::api::CollisionTarget{Kind::Object, {}, *index, nullptr, v.as_user_data()};
            if (auto id = world::instance_id_of(v))
                return runner::api::CollisionTarget{Kind::Instance, *id, 0, nullptr, v.as_user_data()};
            return unexpected(vm::TypeError{"a valid CollisionTarget type", "another UserData"});
        }
        return unexpected(anvil::stdlib::type_error("a valid CollisionTarget type", v));
    }
};

template <>
struct ArgReader<runner::api::ListArg> {
    static Result<runner::api::ListArg, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", v));
        // Only user data whose payload is a `DsList` passes; any other user data fails with its
        // own message.
        auto* list = v.as_user_data()->payload_if<anvil::stdlib::DsList>();
        if (!list) return unexpected(vm::TypeError{"DsList", "a different user data"});
        return runner::api::ListArg{v.as_user_data(), list};
    }
};

}  // namespace velmora::host

namespace velmora::runner::api::collision {

namespace {

namespace kle = kiln::kle;
namespace kla = kiln::kla;
using world::Instance;
using world::InstanceId;
using world::World;

// Positions are floats; values beyond the int32 range saturate, so 3e9 becomes 2147483647 instead
// of overflowing.
int32_t position_i32(float v) { return anvil::util::saturating_cast<int32_t>(double(v)); }
// Adds modulo 2^32 through unsigned arithmetic, which avoids signed-overflow undefined behaviour:
// 2147483647 + 1 gives -2147483648, and `b` counts only by its low 32 bits.
int32_t wrap_add(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(uint64_t(b))); }

// A candidate counts when its id still names its slot and it is active.
const Instance* candidate(const World& world, InstanceId id) {
    const Instance* inst = world.find_instance(id);
    // A stale id finds nothing and an inactive instance is skipped, in both cases without an
    // error.
    return inst && inst->is_active() ? inst : nullptr;
}

// Calls `visit(inst)` for each candidate of a single (instance or object) target until it returns
// true; gives whether it did.
template <class Visit>
bool walk_single(const World& world, const CollisionTarget& target, Visit&& visit) {
    if (target.kind == CollisionTarget::Kind::Instance) {
        const Instance* inst = candidate(world, target.instance);
        return inst && visit(world, *inst);
    }
    // An object target visits its instance set in stored order and stops at the first candidate
    // `visit` accepts.
    for (InstanceId id : world.object(target.object).instances) {
        const Instance* inst = candidate(world, id);
        if (inst && visit(world, *inst)) return true;
    }
    return false;
}

// An array element as a single target; none for anything else.
std::optional<CollisionTarget> element_target(const vm::Value& v) {
    if (auto index = world::object_index_of(v))
        return CollisionTarget{CollisionTarget::Kind::Object, {}, *index, nullptr, v.as_user_data()};
    if (auto id = world::instance_id_of(v))
        return CollisionTarget{CollisionTarget::Kind::Instance, *id, 0, nullptr, v.as_user_data()};
    return std::nullopt;
}

// Chooses whether an undefined array element is passed over or reaches `element_target` and fails
// as `InvalidInput`; only the point queries use `Fails`.
enum class Undefined : uint8_t { Skipped, Fails };

// Every candidate of the target, the World borrowed once for a single target and around each
// element of an array; `visit(inst)` returns true to stop. An element that is no handle fails
// with `InvalidInput` when reached.
template <class Visit>
Result<bool, CollisionArgErr> walk(vm::Context& cx, const CollisionTarget& target, Undefined undefined, Visit&& visit) {
    if (target.kind != CollisionTarget::Kind::Array) {
        // A single target reaches the World through the cell its handle carries, borrowed once for
        // the whole walk.
        auto w = borrow(world_cell(target.handle));
        return walk_single(*w, target, visit);
    }
    FreezeCell<World>& cell = loan_cell<World>(cx);
    const auto values = target.array->borrow();
    // Elements are taken in array order and the walk stops at the first hit, so a bad element
    // after it is never seen: `[hitInstance, 5]` gives true, while `[5, hitInstance]` gives
    // `InvalidInput`.
    for (const vm::Value& element : values.values()) {
        if (element.is_undefined() && undefined == Undefined::Skipped) continue;
        const std::optional<CollisionTarget> single = element_target(element);
        if (!single) return unexpected(CollisionArgErr(tag<"InvalidInput">));
        // The World is borrowed anew for each element and released before the next one.
        auto w = borrow(cell);
        if (walk_single(*w, *single, visit)) return true;
    }
    return false;
}

// The first candidate overlapping `query`: its handle, or undefined.
Result<vm::Value, CollisionArgErr> first_overlap(vm::Context& cx, const CollisionTarget& target,
                                                 const kle::CollisionShape& query, Undefined undefined) {
    // Stays undefined unless some candidate overlaps, so a walk that ends without a hit returns
    // undefined.
    vm::Value hit;
    auto done = walk(cx, target, undefined, [&](const World& world, const Instance& inst) {
        if (!query.overlaps(placed_shape(world, inst))) return false;
        hit = vm::Value::user_data(inst.user_data.get());
        return true;
    });
    // An invalid array element reached before any hit makes the whole query fail.
    if (!done) return unexpected(std::move(done).error());
    return hit;
}

// Appends the handle of every candidate overlapping `query` to the list, in walk order; gives the
// number appended. What was appended before a failing element stays.
Result<int64_t, CollisionArgErr> collect_overlaps(vm::Context& cx, ListArg list, const CollisionTarget& target,
                                                  const kle::CollisionShape& query) {
    // The size is taken before the walk so the result counts only this call's appends: a list of 2
    // that ends with 5 returns 3.
    const size_t before = list.list->values.size();
    // The barrier comes before any push, since the list is about to hold new references to
    // instance handles.
    cx.arena().write_barrier(list.cell);
    auto done = walk(cx, target, Undefined::Skipped, [&](const World& world, const Instance& inst) {
        if (query.overlaps(placed_shape(world, inst))) list.list->values.push_back(vm::Value::user_data(inst.user_data.get()));
        // Returning false keeps the walk going over every candidate.
        return false;
    });
    // Runs even when the walk failed, so handles appended before the failing element are accounted
    // to the arena too.
    list.list->account(cx.arena());
    if (!done) return unexpected(std::move(done).error());
    return int64_t(list.list->values.size() - before);
}

// The query instance's shape (its own, or the calling instance's) moved to (x, y); none when the
// instance is gone, which hits nothing.
Result<std::optional<kle::CollisionShape>, CollisionArgErr> instance_query(BuiltinCall& call, Xy<int32_t> at,
                                                                          std::optional<InstanceHandle> instance) {
    std::optional<InstanceId> id;
    // An explicit instance argument wins; without it the calling instance is used, and having
    // neither gives `InvalidSelf`.
    if (instance) id = instance->id;
    else id = calling_instance_for_collision(call);
    if (!id) return unexpected(CollisionArgErr(tag<"InvalidSelf">));
    auto w = borrow<World>(call.cx());
    const Instance* inst = w->find_instance(*id);
    // A stale id is no error here: the query becomes none and the caller reports no hit.
    if (!inst) return std::optional<kle::CollisionShape>();
    // The shape is placed at the origin and then moved to (x, y), so the instance's own position
    // plays no part and only its shape offsets count.
    return std::optional(placed_shape(w->shape_of(*inst), 0, 0).translated(at.x, at.y));
}

kle::CollisionShape point(Xy<int32_t> at) { return kle::CollisionShape::point(at.x, at.y); }

// ---- Points -----------------------------------------------------------------------------------

Result<vm::Value, CollisionArgErr> overlap_point(vm::Context& cx, Xy<int32_t> at, CollisionTarget target) {
    return first_overlap(cx, target, point(at), Undefined::Fails);
}

Result<bool, CollisionArgErr> overlap_point_any(vm::Context& cx, Xy<int32_t> at, CollisionTarget target) {
    auto hit = first_overlap(cx, target, point(at), Undefined::Fails);
    if (!hit) return unexpected(std::move(hit).error());
    // True for any first hit that is not undefined; the same failures as `overlap_point` pass
    // through.
    return !hit->is_undefined();
}

Result<int64_t, CollisionArgErr> overlap_point_list(vm::Context& cx, Xy<int32_t> at, CollisionTarget target,
                                                    ListArg list) {
    // The list's borrow flag is held exclusively until the builtin returns, across the whole walk.
    anvil::ExclusiveBorrow held(list.list->borrow);
    return collect_overlaps(cx, list, target, point(at));
}

// ---- Instances moved --------------------------------------------------------------------------

Result<vm::Value, CollisionArgErr> overlap_instance(BuiltinCall& call, Xy<int32_t> at, CollisionTarget target,
                                                    std::optional<InstanceHandle> instance) {
    auto query = instance_query(call, at, instance);
    if (!query) return unexpected(std::move(query).error());
    // A gone query instance gives undefined before the target is examined, so a bad target array
    // goes unreported.
    if (!*query) return vm::Value();
    return first_overlap(call.cx(), target, **query, Undefined::Skipped);
}

Result<bool, CollisionArgErr> overlap_instance_any(BuiltinCall& call, Xy<int32_t> at, CollisionTarget target,
                                                   std::optional<InstanceHandle> instance) {
    auto hit = overlap_instance(call, at, target, instance);
    if (!hit) return unexpected(std::move(hit).error());
    return !hit->is_undefined();
}

Result<int64_t, CollisionArgErr> overlap_instance_list(BuiltinCall& call, Xy<int32_t> at, CollisionTarget target,
                                                       ListArg list, std::optional<InstanceHandle> instance) {
    anvil::ExclusiveBorrow held(list.list->borrow);
    auto query = instance_query(call, at, instance);
    if (!query) return unexpected(std::move(query).error());
    // A gone query instance appends nothing and returns 0, leaving the list as it was.
    if (!*query) return int64_t(0);
    return collect_overlaps(call.cx(), list, target, **query);
}

// ---- Rectangles and circles -------------------------------------------------------------------

// The corners as given: a rectangle is never put in order.
kle::CollisionShape rectangle(Xy<int32_t> a, Xy<int32_t> b) { return kle::CollisionShape::rectangle(a.x, a.y, b.x, b.y); }

Result<vm::Value, CollisionArgErr> collision_rectangle(vm::Context& cx, Xy<int32_t> a, Xy<int32_t> b,
                                                       CollisionTarget target) {
    return first_overlap(cx, target, rectangle(a, b), Undefined::Skipped);
}

Result<int64_t, CollisionArgErr> collision_rectangle_list(vm::Context& cx, Xy<int32_t> a, Xy<int32_t> b,
                                                          CollisionTarget target, ListArg list) {
    anvil::ExclusiveBorrow held(list.list->borrow);
    return collect_overlaps(cx, list, target, rectangle(a, b));
}

Result<vm::Value, CollisionArgErr> collision_circle(vm::Context& cx, Xy<int32_t> at, uint32_t radius,
                                                    CollisionTarget target) {
    return first_overlap(cx, target, kle::CollisionShape::circle(at.x, at.y, radius), Undefined::Skipped);
}

Result<int64_t, CollisionArgErr> collision_circle_list(vm::Context& cx, Xy<int32_t> at, uint32_t radius,
                                                       CollisionTarget target, ListArg list) {
    anvil::ExclusiveBorrow held(list.list->borrow);
    return collect_overlaps(cx, list, target, kle::CollisionShape::circle(at.x, at.y, radius));
}

// ---- Distances --------------------------------------------------------------------------------

constexpr double kInfinity = std::numeric_limits<double>::infinity();

Result<double, CollisionArgErr> distance_to_point(BuiltinCall& call, Xy<int32_t> at) {
    const std::optional<InstanceId> self = calling_instance_for_collision(call);
    // Both a non-instance `this` and a stale calling instance fail as `InvalidSelf`; whether the
    // caller is active is not checked.
    if (!self) return unexpected(CollisionArgErr(tag<"InvalidSelf">));
    auto w = borrow<World>(call.cx());
    const Instance* inst = w->find_instance(*self);
    if (!inst) return unexpected(CollisionArgErr(tag<"InvalidSelf">));
    const std::optional<float> d = placed_shape(*w, *inst).distance(point(at));
    // A distance of none becomes +infinity for scripts rather than an error.
    return d ? double(*d) : kInfinity;
}

// The smallest distance from `query` to a candidate of one instance or object target.
Result<float, DistanceToObjectErr> nearest_target_distance(const World& world, const CollisionTarget& target,
                                                           const kle::CollisionShape& query) {
    if (target.kind == CollisionTarget::Kind::Instance) {
        // The target's activation plays no part.
        const Instance* inst = world.find_instance(target.instance);
        // A stale instance id is an error here, unlike in the overlap queries, which skip it.
        if (!inst) return unexpected(DistanceToObjectErr(tag<"InvalidInstanceId">));
        const std::optional<float> d = query.distance(placed_shape(world, *inst));
        return d ? *d : std::numeric_limits<float>::infinity();
    }
    // The object index is checked against the object table before `object` is called.
    if (target.object >= world.objects.size()) return unexpected(DistanceToObjectErr(tag<"InvalidObjectId">));
    std::optional<float> best;
    for (InstanceId id : world.object(target.object).instances) {
        // The sets are kept right on every change, so a member that does not resolve is a
        // broken invariant (`instance` stops on it).
        const Instance& inst = world.instance(id);
        // Inactive members are skipped, unlike an instance target.
        if (!inst.is_active()) continue;
        const std::optional<float> d = query.distance(placed_shape(world, inst));
        // Members with no distance are ignored and `best` keeps the smallest, so distances 12,
        // none and 5 give 5.
        if (d && (!best || *d < *best)) best = d;
    }
    // An empty set, or one whose members are all inactive or without a distance, ends here.
    if (!best) return unexpected(DistanceToObjectErr(tag<"NoInstanceOfObject">));
    return *best;
}

Result<double, DistanceToObjectErr> distance_to_object(BuiltinCall& call, CollisionTarget target) {
    const std::optional<InstanceId> self = calling_instance_for_collision(call);
    if (!self) return unexpected(DistanceToObjectErr(tag<"InvalidSelf">));
    auto w = borrow<World>(call.cx());
    const Instance* inst = w->find_instance(*self);
    if (!inst) return unexpected(DistanceToObjectErr(tag<"InvalidSelf">));
    const kle::CollisionShape query = placed_shape(*w, *inst);
    // A single target's result, including +infinity for an instance with no distance, goes
    // straight to the script.
    if (target.kind != CollisionTarget::Kind::Array) {
        auto d = nearest_target_distance(*w, target, query);
        if (!d) return unexpected(std::move(d).error());
        return double(*d);
    }
    float best = std::numeric_limits<float>::infinity();
    bool kept = false;
    // The World stays borrowed over the whole array here, unlike in `walk`.
    const auto values = target.array->borrow();
    for (const vm::Value& element : values.values()) {
        // Undefined elements are always skipped in a distance query.
        if (element.is_undefined()) continue;
        const std::optional<CollisionTarget> single = element_target(element);
        if (!single) return unexpected(DistanceToObjectErr(tag<"InvalidInput">));
        auto d = nearest_target_distance(*w, *single, query);
        if (!d) {
            // An object with no usable member is passed over, but stale ids and unknown objects
            // end the call.
            if (d.error().variant_name() == "NoInstanceOfObject") continue;
            return unexpected(std::move(d).error());
        }
        // Infinity never beats infinity, so an array whose only element is an instance without a
        // distance leaves `kept` false and ends as `NoInstanceOfObject`.
        if (*d < best) {
            best = *d;
            kept = true;
        }
    }
    if (!kept) return unexpected(DistanceToObjectErr(tag<"NoInstanceOfObject">));
    return double(best);
}

// ---- Shape assets -----------------------------------------------------------------------------

// The Shape an id names: itself, or the mask of the Animation it names.
Result<std::shared_ptr<const kla::Shape>, InvalidId> shape_asset(vm::Context& cx, int64_t id) {
    // The id is reinterpreted as unsigned, so -1 becomes 2^64 - 1.
    kla::AssetId asset{uint64_t(id)};
    auto w = borrow<World>(cx);
    // An id found in `shapes` is replaced by the id it maps to, the Animation's mask in this
    // function's terms; any other id is looked up as it is.
    if (auto mask = w->shapes.find(asset); mask != w->shapes.end()) asset = mask->second;
    auto shape = w->assets.get_shared<kla::ShapeAsset>(asset);
    // Both a missing asset and an asset without a shape fail as `InvalidId("Shape")`.
    if (!shape || !shape->first) return unexpected(InvalidId("Shape"));
    return std::shared_ptr<const kla::Shape>(std::move(shape->first));
}

Result<std::array<int64_t, 2>, InvalidId> shape_get_offset(vm::Context& cx, int64_t id) {
    auto shape = shape_asset(cx, id);
    if (!shape) return unexpected(std::move(shape).error());
    if (const auto* box = std::get_if<kla::ShapeBox>(&(*shape)->value)) return std::array<int64_t, 2>{box->offset[0], box->offset[1]};
    if (const auto* circle = std::get_if<kla::ShapeCircle>(&(*shape)->value))
        return std::array<int64_t, 2>{circle->offset[0], circle->offset[1]};
    // Shape kinds other than box and circle report (0, 0).
    return std::array<int64_t, 2>{0, 0};
}

// A circle's diameter wraps in 32 bits.
Result<std::array<int64_t, 2>, InvalidId> shape_get_dimensions(vm::Context& cx, int64_t id) {
    auto shape = shape_asset(cx, id);
    if (!shape) return unexpected(std::move(shape).error());
    if (const auto* box = std::get_if<kla::ShapeBox>(&(*shape)->value))
        return std::array<int64_t, 2>{box->dimensions[0], box->dimensions[1]};
    if (const auto* circle = std::get_if<kla::ShapeCircle>(&(*shape)->value)) {
        // A radius of 5 gives (10, 10); the product is stored as a 32-bit unsigned value before
        // widening to int64.
        const uint32_t diameter = circle->radius * 2u;
        return std::array<int64_t, 2>{diameter, diameter};
    }
    return std::array<int64_t, 2>{0, 0};
}

// Rows are registered in this order, which differs from the order the functions are defined in.
const BuiltinRow kCollisionBuiltins[] = {
    VELMORA_API_BUILTIN(collision, overlap_instance),
    VELMORA_API_BUILTIN(collision, overlap_instance_any),
    VELMORA_API_BUILTIN(collision, overlap_instance_list),
    VELMORA_API_BUILTIN(collision, overlap_point),
    VELMORA_API_BUILTIN(collision, overlap_point_list),
    VELMORA_API_BUILTIN(collision, overlap_point_any),
    VELMORA_API_BUILTIN(collision, distance_to_point),
    VELMORA_API_BUILTIN(collision, distance_to_object),
    VELMORA_API_BUILTIN(collision, collision_rectangle),
    VELMORA_API_BUILTIN(collision, collision_circle),
    VELMORA_API_BUILTIN(collision, collision_rectangle_list),
    VELMORA_API_BUILTIN(collision, collision_circle_list),
    VELMORA_API_BUILTIN(collision, shape_get_dimensions),
    VELMORA_API_BUILTIN(collision, shape_get_offset),
};

}  // namespace

std::span<const BuiltinRow> collision_builtins() { return kCollisionBuiltins; }

// Box corners are (x + px, y + py) and (x + width + px, y + height + py), each sum wrapping: a box
// at (-4, -8) sized 16×16 for an instance at (100, 50) spans (96, 42) to (112, 58).
kle::CollisionShape placed_shape(const world::InstanceShape& shape, int32_t px, int32_t py) {
    switch (shape.kind) {
    case world::InstanceShape::Kind::Box:
        return kle::CollisionShape::rectangle(wrap_add(shape.x, px), wrap_add(shape.y, py),
                                              wrap_add(wrap_add(shape.x, shape.width), px),
                                              wrap_add(wrap_add(shape.y, shape.height), py));
    case world::InstanceShape::Kind::Circle:
        // A circle moves its centre by the position and keeps its radius.
        return kle::CollisionShape::circle(wrap_add(shape.x, px), wrap_add(shape.y, py), shape.radius);
    case world::InstanceShape::Kind::Empty: break;
    }
    // An empty shape, and any kind not handled above, becomes an empty collision shape.
    return kle::CollisionShape::empty();
}

kle::CollisionShape placed_shape(const World& world, const Instance& instance) {
    // The instance's float position is saturated to int32 before the shape is placed.
    return placed_shape(world.shape_of(instance), position_i32(instance.x), position_i32(instance.y));
}

}  // namespace velmora::runner::api::collision
