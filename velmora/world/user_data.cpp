/*
 * Connects script values to the World's objects and instances. Object and instance handles are
 * user-data values whose method tables borrow the World through a lending cell stored on the
 * table, then resolve a property name to a native property or to a script variable. Reads and
 * writes go through instance_property_get and instance_property_set, which check that the instance
 * still exists; writes convert the value first and change the instance only once the value is
 * good, refreshing its tree entry when its shape may change. Object handles forward each access to
 * their single active instance, or iterate over every active instance for `with`. Room-override
 * checks apply the write rules ahead of time, so a room's placed-instance properties can be
 * refused with a message.
 */
#include "velmora/world/user_data.hpp"

#include <cmath>
#include <variant>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/object.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"

namespace velmora::world {

namespace {

using anvil::unexpected;
using anvil::util::saturating_cast;
using P = InstanceProperty;

// All four sides of a bounding box take this value when the instance has a non-finite position or
// an empty shape.
constexpr int64_t kNoBoundingBox = -2147483647;

// Host messages are wrapped in a RuntimeError, so scripts see them like any other runtime error.
vm::RuntimeError message(std::string text) { return vm::RuntimeError(host::MessageError{std::move(text)}); }

// Marked cold because these error values are built only on failing paths.
[[gnu::cold]] vm::RuntimeError expired_instance() { return message("expired instance"); }
// Shared with room_override_refusal, so a map override is refused with the same text that a script
// write would raise.
constexpr const char* kReadOnly = "property is read-only";
constexpr const char* kBboxReadOnly = "`bbox` is read-only. set `mask_index` to change these.";
[[gnu::cold]] vm::RuntimeError read_only() { return message(kReadOnly); }
[[gnu::cold]] vm::RuntimeError bbox_read_only() { return message(kBboxReadOnly); }
[[gnu::cold]] vm::RuntimeError one_index_expected() { return message("object userdata expects 1 index"); }

// Lifts a conversion's TypeError into a RuntimeError and passes a good value through unchanged, so
// every setter returns one error type.
template <class T>
Result<T, vm::RuntimeError> converted(Result<T, vm::TypeError> r) {
    if (!r) return unexpected(vm::RuntimeError(std::move(r).error()));
    return std::move(r).value();
}

// The one string index of an index access on either kind of handle.
Result<vm::String*, vm::RuntimeError> single_string_index(std::span<const vm::Value> indexes) {
    // Index access shares this path, so h["x"] resolves like h.x; any count of indexes other than
    // one is an error.
    if (indexes.size() != 1) return unexpected(one_index_expected());
    const vm::Value& index = indexes[0];
    if (!index.is_string()) return unexpected(vm::RuntimeError(anvil::stdlib::type_error("string", index)));
    return index.as_string();
}

// Asset ids reach scripts as their 64-bit value reinterpreted as signed; write_sprite and
// write_mask turn the integer back with uint64_t(n).
int64_t asset_value(kla::AssetId id) { return int64_t(kla::to_u64(id)); }

// ---- Method-table singletons ------------------------------------------------------------------

// Both tables keep the World's lending cell at hand, so an access borrows the World without a
// registry lookup; the object table also holds the iteration callback of `with` loops.
struct ObjectMethodsHolder {
    // The table is allocated in the context's arena and held by the registry singleton; trace
    // keeps it marked across collections.
    explicit ObjectMethodsHolder(vm::Context& cx) : methods(cx.arena().make<ObjectUserDataMethods>()) {
        methods->world = &host::loan_cell<World>(cx);
        // The World cell's address is passed as the callback's captured word, and
        // object_iter_callback casts it back, so the callback depends on the cell staying at this
        // address.
        methods->iter_callback = host::new_builtin_callback(cx, &host::call_builtin<&object_iter_callback>,
                                                              reinterpret_cast<uint64_t>(methods->world));
        // The table was changed after allocation to point at the new callback, so the arena's
        // write barrier is told about the table.
        cx.arena().write_barrier(methods);
    }
    void trace(anvil::gc::Tracer& t) const { t.mark(methods); }
    ObjectUserDataMethods* methods;
};

struct InstanceMethodsHolder {
    // This table stores only the World cell and holds no callback.
    explicit InstanceMethodsHolder(vm::Context& cx) : methods(cx.arena().make<InstanceUserDataMethods>()) {
        methods->world = &host::loan_cell<World>(cx);
    }
    void trace(anvil::gc::Tracer& t) const { t.mark(methods); }
    InstanceUserDataMethods* methods;
};

// Read accessors take the shared borrow; setters take the mutable one.
host::FreezeRef<World> borrow_world(host::FreezeCell<World>* cell) { return host::borrow(*cell); }
host::FreezeMut<World> borrow_world_mut(host::FreezeCell<World>* cell) { return host::borrow_mut(*cell); }

// ---- Reads --------------------------------------------------------------------------------------

vm::Value read_property(const World& world, const Instance& inst, P property) {
    // Each native property maps to instance fields, converted to the form scripts see.
    switch (property) {
    case P::Id: return vm::Value::user_data(inst.user_data.get());
    case P::ObjectIndex: return vm::Value::user_data(world.object(inst.object).user_data.get());
    case P::X: return vm::Value::number(inst.x);
    case P::Y: return vm::Value::number(inst.y);
    // Asked of the World rather than read from an instance field.
    case P::Depth: return vm::Value::integer(world.depth_of(inst));
    case P::Layer:
        // An instance placed at a bare depth has no layer and reads as undefined.
        return inst.placement.is_layer() ? vm::Value::integer(int64_t(inst.placement.layer)) : vm::Value();
    case P::ImageXScale: return vm::Value::number(inst.image_xscale);
    case P::ImageYScale: return vm::Value::number(inst.image_yscale);
    // Stored in radians; multiplying by 57.29578 gives degrees.
    case P::ImageAngle: return vm::Value::number(inst.image_angle * 57.29578f);
    case P::ImageNumber:
        // An instance with no sprite, or with a sprite that has no animation, reports 0 frames.
        return vm::Value::integer(inst.has_sprite() && inst.sprite.animation ? inst.sprite.animation->frame_len : 0);
    // Each bbox side recomputes the whole box, so reading all four sides costs four shape lookups.
    case P::BboxLeft: return vm::Value::integer(instance_bounding_box(world, inst).left);
    case P::BboxRight: return vm::Value::integer(instance_bounding_box(world, inst).right);
    case P::BboxTop: return vm::Value::integer(instance_bounding_box(world, inst).top);
    case P::BboxBottom: return vm::Value::integer(instance_bounding_box(world, inst).bottom);
    case P::ImageBlend: {
        const kla::Color& c = inst.sprite.color;
        // Packed as r + g·256 + b·65536, the byte order the ImageBlend write unpacks: r = 255, g =
        // 128, b = 0 gives 33023.
        return vm::Value::integer(int64_t(c.r) + int64_t(c.g) * 256 + int64_t(c.b) * 65536);
    }
    // No sprite reads as undefined, and write_sprite accepts undefined back as the clear pixel.
    case P::SpriteIndex: return inst.has_sprite() ? vm::Value::integer(asset_value(inst.sprite.id)) : vm::Value();
    case P::MaskIndex: return inst.mask ? vm::Value::integer(asset_value(inst.mask->id)) : vm::Value();
    case P::Visible: return vm::Value::boolean(inst.visible);
    case P::ImageIndex: return vm::Value::integer(inst.sprite.state.frame);
    case P::DrawXOffset: return vm::Value::number(inst.draw_x_offset);
    case P::DrawYOffset: return vm::Value::number(inst.draw_y_offset);
    // The alpha byte divided by 255, so 128 reads as about 0.502, and alpha_byte maps that back to
    // 128.
    case P::ImageAlpha: return vm::Value::number(double(inst.sprite.color.a) / 255.0);
    case P::ImageSpeed: return vm::Value::number(inst.sprite.state.speed);
    case P::Variable: break;
    }
    // Reached only for Variable, which the one caller, instance_property_get, sends to the
    // instance's variables before calling here.
    anvil::fatal("a script variable is not a native property");
}

// ---- Writes -------------------------------------------------------------------------------------

// The layer a `layer` write names: an integer id or a layer name (the first slot with it).
Result<uint64_t, vm::RuntimeError> layer_of_value(const World& world, const vm::Value& value) {
    // Integers are taken as layer ids directly; the uint64_t cast turns a negative integer into a
    // very large id.
    if (value.is_integer()) {
        const uint64_t id = uint64_t(value.as_integer());
        if (!world.layers.contains(id)) return unexpected(vm::RuntimeError(host::LayerDoesNotExist{}));
        return id;
    }
    if (value.is_string()) {
        const std::string_view name = value.as_string()->view();
        // Scans the slots in order and skips empty ones, so when two layers share a name the lower
        // id wins; a miss is reported as a missing asset of that name.
        for (uint64_t l = 0; l < world.layers.slot_count(); ++l) {
            const RoomLayer* layer = world.layers.get(l);
            if (layer && layer->name == name) return l;
        }
        return unexpected(vm::RuntimeError(host::AssetDoesNotExist{std::string(name)}));
    }
    return unexpected(vm::RuntimeError(anvil::stdlib::type_error("either an integer or a string", value)));
}

Result<bool, vm::RuntimeError> visible_of_value(const vm::Value& value) {
    // Integers count as true above 0 and floats above 0.5, so 1 and 0.6 are visible while 0, −1
    // and 0.5 are not.
    switch (value.tag()) {
    case vm::Tag::Boolean: return value.as_boolean();
    case vm::Tag::Integer: return value.as_integer() > 0;
    case vm::Tag::Float: return value.as_float() > 0.5;
    default: break;
    }
    return unexpected(vm::RuntimeError(anvil::stdlib::type_error("a boolean or bolean like value", value)));
}

// `image_alpha`: × 255 to the nearest integer, halves away from zero, clamped; NaN gives 0.
uint8_t alpha_byte(double value) {
    // Examples: 0.5 → 127.5 → 128; 1.2 → 306 clamps to 255; −0.1 → −25.5 → −26 clamps to 0.
    const double scaled = std::round(value * 255.0);
    // Checked after scaling, because NaN survives both the multiply and the round.
    if (std::isnan(scaled)) return 0;
    return saturating_cast<uint8_t>(scaled);
}

// Stored as radians in (−2π, 2π): degrees × −π/180 in single precision, keeping the sign.
float stored_angle(double degrees) {
    // Example: 90 degrees gives about −1.5708, and 450 gives about −7.854, which fmod brings back
    // to about −1.5708.
    return std::fmod(vm::double_to_float(degrees) * -0.017453292f, 6.2831855f);
}

uint32_t frame_within(uint32_t frame, uint32_t frame_count) {
    // An animation with no frames pins the index to 0, which also keeps the modulo below away from
    // 0.
    if (frame_count == 0) return 0;
    // Example: frame 7 with 5 frames gives 2. Negative script values arrive here as large uint32
    // values and wrap by the same modulo.
    return frame < frame_count ? frame : frame % frame_count;
}

Result<void, vm::RuntimeError> write_sprite(World& world, InstanceId id, Instance& inst, const vm::Value& value) {
    std::shared_ptr<const kla::Animation> animation;
    kla::AssetId sprite_id;
    // Undefined swaps in the asset database's clear pixel instead of leaving the sprite empty.
    if (value.is_undefined()) {
        auto [clear, clear_id] = world.assets.clear_pixel();
        animation = std::move(clear);
        sprite_id = clear_id;
    } else {
        auto n = converted(vm::from_value_i64(value));
        if (!n) return unexpected(std::move(n).error());
        // The integer's bit pattern is used as the id; an id that names no animation asset is
        // refused, and the instance is left untouched.
        auto found = world.assets.get_shared<kla::AnimationAsset>(kla::AssetId(uint64_t(*n)));
        if (!found) return unexpected(vm::RuntimeError(host::InvalidId{"Animation"}));
        animation = std::move(found->first);
        sprite_id = found->second;
    }
    // Compared before the id is overwritten; only a new id triggers the tree refresh below.
    const bool changed = sprite_id != inst.sprite.id;
    const uint32_t frames = animation ? animation->frame_len : 0;
    // Keeps the current frame inside the new animation; a frame past its end restarts at 0 instead
    // of wrapping as image_index writes do.
    if (inst.sprite.state.frame >= frames) inst.sprite.state.frame = 0;
    inst.sprite.animation = std::move(animation);
    inst.sprite.id = sprite_id;
    // The sprite's mask shapes the instance unless a mask overrides it.
    if (changed) world.refresh_instance_tree_entry(id);
    return {};
}

Result<void, vm::RuntimeError> write_mask(World& world, InstanceId id, Instance& inst, const vm::Value& value) {
    if (value.is_undefined()) {
        // Dropping the mask falls back to the sprite's shape, so the tree entry is refreshed on
        // both paths.
        inst.mask.reset();
    } else {
        auto n = converted(vm::from_value_i64(value));
        if (!n) return unexpected(std::move(n).error());
        auto found = world.assets.get_shared<kla::ShapeAsset>(kla::AssetId(uint64_t(*n)));
        if (!found) return unexpected(vm::RuntimeError(host::InvalidId{"Shape"}));
        inst.mask = InstanceMask{std::move(found->first), found->second};
    }
    // Refreshed even when the same mask is set again, unlike write_sprite, which refreshes only on
    // a change.
    world.refresh_instance_tree_entry(id);
    return {};
}

Result<void, vm::RuntimeError> write_property(vm::Context& cx, World& world, InstanceId id, Instance& inst, P property,
                                              vm::String* name, const vm::Value& value) {
    // Each write converts first and changes the instance only once the value is good.
    auto set_f32 = [&](float& field, bool reshapes) -> Result<void, vm::RuntimeError> {
        auto f = converted(vm::from_value_f32(value));
        if (!f) return unexpected(std::move(f).error());
        field = *f;
        if (reshapes) world.refresh_instance_tree_entry(id);
        return {};
    };
    // Converts to a double and narrows it with vm::double_to_float, where set_f32 converts
    // straight to f32.
    auto set_f64_as_f32 = [&](float& field) -> Result<void, vm::RuntimeError> {
        auto f = converted(vm::from_value_f64(value));
        if (!f) return unexpected(std::move(f).error());
        field = vm::double_to_float(*f);
        return {};
    };
    switch (property) {
    case P::Id:
    case P::ObjectIndex:
    // Writes to read-only values are refused before the value is converted.
    case P::ImageNumber: return unexpected(read_only());
    case P::BboxLeft:
    case P::BboxRight:
    case P::BboxTop:
    case P::BboxBottom: return unexpected(bbox_read_only());
    case P::X: return set_f32(inst.x, true);
    case P::Y: return set_f32(inst.y, true);
    case P::ImageXScale: return set_f32(inst.image_xscale, true);
    case P::ImageYScale: return set_f32(inst.image_yscale, true);
    case P::Depth: {
        auto d = converted(vm::from_value_i64(value));
        if (!d) return unexpected(std::move(d).error());
        // Clamped to the int16 range, so 40000 becomes 32767. The placement becomes a bare depth,
        // which replaces any layer placement.
        world.set_placement(id, Placement::at_depth(int16_t(std::clamp<int64_t>(*d, -32768, 32767))));
        return {};
    }
    case P::Layer: {
        auto layer = layer_of_value(world, value);
        if (!layer) return unexpected(std::move(layer).error());
        // The counterpart of depth: naming a layer replaces a bare-depth placement.
        world.set_placement(id, Placement::on_layer(*layer));
        return {};
    }
    case P::ImageAngle: {
        auto degrees = converted(vm::from_value_f64(value));
        if (!degrees) return unexpected(std::move(degrees).error());
        inst.image_angle = stored_angle(*degrees);
        return {};
    }
    case P::ImageBlend: {
        auto n = converted(vm::from_value_i64(value));
        if (!n) return unexpected(std::move(n).error());
        // Only the low three bytes are kept, red first: 33023 gives r = 255, g = 128, b = 0. Bits
        // above 23 are dropped, and alpha is left untouched.
        const uint64_t bits = uint64_t(*n);
        inst.sprite.color.r = uint8_t(bits);
        inst.sprite.color.g = uint8_t(bits >> 8);
        inst.sprite.color.b = uint8_t(bits >> 16);
        return {};
    }
    case P::SpriteIndex: return write_sprite(world, id, inst, value);
    case P::MaskIndex: return write_mask(world, id, inst, value);
    case P::Visible: {
        auto v = visible_of_value(value);
        if (!v) return unexpected(std::move(v).error());
        inst.visible = *v;
        return {};
    }
    case P::ImageIndex: {
        auto n = converted(vm::from_value_i64(value));
        if (!n) return unexpected(std::move(n).error());
        const uint32_t frames = inst.sprite.animation ? inst.sprite.animation->frame_len : 0;
        // Wraps into the current animation's frames; with no animation the frame becomes 0.
        inst.sprite.state.frame = frame_within(uint32_t(uint64_t(*n)), frames);
        return {};
    }
    case P::DrawXOffset: return set_f64_as_f32(inst.draw_x_offset);
    case P::DrawYOffset: return set_f64_as_f32(inst.draw_y_offset);
    case P::ImageAlpha: {
        auto a = converted(vm::from_value_f64(value));
        if (!a) return unexpected(std::move(a).error());
        inst.sprite.color.a = alpha_byte(*a);
        return {};
    }
    case P::ImageSpeed: return set_f64_as_f32(inst.sprite.state.speed);
    // Any name that is not a native property is stored as a script variable on the instance, and
    // this branch always reports success.
    case P::Variable: inst.variables->set_field(cx, name, value); return {};
    }
    return {};
}

}  // namespace

// ---- Handles ----------------------------------------------------------------------------------

ObjectUserDataMethods* object_user_data_methods(vm::Context& cx) {
    // The registry creates the table on first use, and every object handle in this context shares
    // it.
    return cx.registry().singleton<ObjectMethodsHolder>(cx).methods;
}

InstanceUserDataMethods* instance_user_data_methods(vm::Context& cx) {
    return cx.registry().singleton<InstanceMethodsHolder>(cx).methods;
}

vm::UserData* ObjectUserData::create(vm::Context& cx, uint64_t object_index) {
    return vm::UserData::create(cx, ObjectUserData{object_index}, object_user_data_methods(cx));
}

vm::UserData* InstanceUserData::create(vm::Context& cx, InstanceId id) {
    // The debug name starts null, and coerce_string fills it in on first use.
    return vm::UserData::create(cx, InstanceUserData{id, nullptr}, instance_user_data_methods(cx));
}

std::optional<InstanceId> instance_id_of(const vm::Value& value) {
    if (!value.is_user_data()) return std::nullopt;
    // Any other kind of user data, object handles included, yields nullopt.
    const auto* p = value.as_user_data()->payload_if<InstanceUserData>();
    return p ? std::optional(p->id) : std::nullopt;
}

// Both handle kinds lead back to the World's cell through their method tables; any other user data
// gives nullptr.
host::FreezeCell<World>* world_cell_of(const vm::UserData& handle) {
    if (handle.is<ObjectUserData>()) return static_cast<ObjectUserDataMethods*>(handle.methods())->world;
    if (handle.is<InstanceUserData>()) return static_cast<InstanceUserDataMethods*>(handle.methods())->world;
    return nullptr;
}

std::optional<uint64_t> object_index_of(const vm::Value& value) {
    if (!value.is_user_data()) return std::nullopt;
    const auto* p = value.as_user_data()->payload_if<ObjectUserData>();
    return p ? std::optional(p->object) : std::nullopt;
}

// ---- Properties -------------------------------------------------------------------------------

InstanceProperty instance_property_index(std::string_view n) {
    // Switching on length first limits each lookup to a few string compares. Any unlisted name, a
    // misspelling included, becomes a script variable rather than an error.
    switch (n.size()) {
    case 1:
        if (n[0] == 'x') return P::X;
        if (n[0] == 'y') return P::Y;
        break;
    case 2:
        if (n == "id") return P::Id;
        break;
    case 5:
        if (n == "depth") return P::Depth;
        if (n == "layer") return P::Layer;
        break;
    case 7:
        if (n == "visible") return P::Visible;
        break;
    case 8:
        if (n == "bbox_top") return P::BboxTop;
        break;
    case 9:
        if (n == "bbox_left") return P::BboxLeft;
        break;
    case 10:
        if (n == "bbox_right") return P::BboxRight;
        if (n == "mask_index") return P::MaskIndex;
        break;
    case 11:
        if (n == "image_angle") return P::ImageAngle;
        if (n == "image_index") return P::ImageIndex;
        if (n == "image_speed") return P::ImageSpeed;
        if (n == "image_alpha") return P::ImageAlpha;
        if (n == "image_blend") return P::ImageBlend;
        if (n == "bbox_bottom") return P::BboxBottom;
        break;
    case 12:
        if (n == "image_xscale") return P::ImageXScale;
        if (n == "image_yscale") return P::ImageYScale;
        if (n == "sprite_index") return P::SpriteIndex;
        if (n == "image_number") return P::ImageNumber;
        if (n == "object_index") return P::ObjectIndex;
        break;
    case 13:
        if (n == "draw_x_offset") return P::DrawXOffset;
        if (n == "draw_y_offset") return P::DrawYOffset;
        break;
    default: break;
    }
    return P::Variable;
}

Result<std::optional<vm::Value>, vm::RuntimeError> instance_property_get(const World& world, InstanceId id,
                                                                         vm::String* name) {
    const Instance* inst = world.find_instance(id);
    // Only an instance that cannot be found is an error here; a destroyed one still reads, while
    // instance_property_set rejects destroyed instances too.
    if (!inst) return unexpected(expired_instance());
    const P property = instance_property_index(name->view());
    // A variable may be absent; nullopt lets get_field raise "missing field" while get_index
    // returns undefined.
    if (property == P::Variable) return inst->variables->get_field(name);
    return std::optional(read_property(world, *inst, property));
}

Result<void, vm::RuntimeError> instance_property_set(vm::Context& cx, World& world, InstanceId id, vm::String* name,
                                                     const vm::Value& value) {
    Instance* inst = world.find_instance(id);
    if (!inst || inst->is_destroyed()) return unexpected(expired_instance());
    return write_property(cx, world, id, *inst, instance_property_index(name->view()), name, value);
}

Result<void, vm::RuntimeError> apply_initial_variables(vm::Context& cx, World& world, InstanceId id,
                                                       vm::Object* initial_variables) {
    if (!initial_variables) return {};
    // The fields are taken out first: a setter never sees the object borrowed.
    std::vector<std::pair<vm::String*, vm::Value>> fields;
    {
        // The borrow ends with this block, before any setter runs.
        auto ref = initial_variables->borrow();
        fields.reserve(ref.fields().size());
        ref.fields().for_each([&](vm::String* key, const vm::Value& value) { fields.emplace_back(key, value); });
    }
    for (const auto& [key, value] : fields) {
        // Stops at the first field that fails; fields already applied stay applied.
        if (auto r = instance_property_set(cx, world, id, key, value); !r) return r;
    }
    return {};
}

// ---- Property overrides of placed instances -----------------------------------------------------

namespace {

const char* override_kind_name(const assets::TiledPropertyValue& value) {
    // The variant's alternatives are picked by index: 0 is boolean, 1 integer, 2 float, and
    // anything else string.
    switch (value.index()) {
    case 0: return "boolean";
    case 1: return "integer";
    case 2: return "float";
    default: return "string";
    }
}

// The number the setter's integer conversion makes of a map value: booleans 0 / 1, floats toward
// zero with saturation (NaN 0). Strings are never asked.
int64_t override_integer(const assets::TiledPropertyValue& value) {
    switch (value.index()) {
    case 0: return std::get<0>(value) ? 1 : 0;
    case 1: return std::get<1>(value);
    case 2: {
        const float f = std::get<2>(value);
        if (std::isnan(f)) return 0;
        // Examples: 2.9 gives 2, −2.9 gives −2, and 1e20 saturates to the int64 maximum.
        return saturating_cast<int64_t>(double(f));
    }
    default: return 0;
    }
}

std::string refused_kind(std::string_view expected, const assets::TiledPropertyValue& value) {
    return fmt::format("expected {}, found {}", expected, override_kind_name(value));
}

}  // namespace

std::optional<std::string> room_override_refusal(const kla::AssetDatabase& assets, const assets::GmRoom& room,
                                                 std::string_view name, const assets::TiledPropertyValue& value) {
    // Only strings are refused for the numeric properties; booleans, integers and floats all pass.
    const bool text = std::holds_alternative<std::string>(value);
    // Mirrors `write_property`: keep the two in step.
    switch (instance_property_index(name)) {
    case P::Id:
    case P::ObjectIndex:
    case P::ImageNumber: return kReadOnly;
    case P::BboxLeft:
    case P::BboxRight:
    case P::BboxTop:
    case P::BboxBottom: return kBboxReadOnly;
    case P::X:
    case P::Y:
    case P::ImageXScale:
    case P::ImageYScale:
    case P::Depth:
    case P::ImageAngle:
    case P::ImageBlend:
    case P::ImageIndex:
    case P::DrawXOffset:
    case P::DrawYOffset:
    case P::ImageAlpha:
    case P::ImageSpeed:
        if (text) return refused_kind("a number", value);
        return std::nullopt;
    case P::Visible:
        if (text) return refused_kind("a boolean or bolean like value", value);
        return std::nullopt;
    case P::Layer: {
        // Layer names are matched against the room asset's own layers.
        if (const auto* layer_name = std::get_if<std::string>(&value)) {
            for (const assets::GmRoomLayer& layer : room.layers)
                if (layer.name == *layer_name) return std::nullopt;
            return fmt::format("the room has no layer named \"{}\"", *layer_name);
        }
        if (const auto* index = std::get_if<int32_t>(&value)) {
            // Integer layers are positions in room.layers: with 3 layers, 0 to 2 pass, while 3 and
            // −1 are refused.
            if (*index >= 0 && size_t(*index) < room.layers.size()) return std::nullopt;
            return fmt::format("the room has no layer {}", *index);
        }
        return refused_kind("either an integer or a string", value);
    }
    case P::SpriteIndex:
    case P::MaskIndex: {
        // Both cases share one body, so the property is looked up again to choose the asset kind.
        const bool sprite = instance_property_index(name) == P::SpriteIndex;
        if (text) return refused_kind("an asset id", value);
        // Converted the same way the setter converts, so a float 3.7 looks up id 3 and `true`
        // looks up id 1.
        const kla::AssetId id{uint64_t(override_integer(value))};
        const bool found = sprite ? assets.get_shared<kla::AnimationAsset>(id).has_value()
                                  : assets.get_shared<kla::ShapeAsset>(id).has_value();
        if (found) return std::nullopt;
        return fmt::format("no {} has the id {}", sprite ? "animation" : "shape", override_integer(value));
    }
    // Script variables accept any value.
    case P::Variable: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RoomOverrideProblem> check_room_overrides(const kla::AssetDatabase& assets, const assets::GmRoom& room) {
    // Reused across instances; sorted_properties fills it for each instance in sorted order, so
    // the first problem found does not depend on map order.
    std::vector<const assets::TiledPropertyEntry*> properties;
    for (const assets::GmRoomLayer& layer : room.layers) {
        const auto* objects = std::get_if<assets::GmRoomObjects>(&layer.content);
        // Only object layers hold placed instances; every other content kind is skipped.
        if (!objects) continue;
        for (size_t i = 0; i < objects->objects.size(); ++i) {
            const auto* instance = std::get_if<assets::TiledInstance>(&objects->objects[i].kind);
            if (!instance) continue;
            assets::sorted_properties(*instance, properties);
            for (const assets::TiledPropertyEntry* property : properties)
                if (auto reason = room_override_refusal(assets, room, property->first, property->second))
                    return RoomOverrideProblem{layer.name, i, instance->class_name, property->first, std::move(*reason)};
        }
    }
    return std::nullopt;
}

BoundingBox instance_bounding_box(const World& world, const Instance& inst) {
    constexpr BoundingBox none{kNoBoundingBox, kNoBoundingBox, kNoBoundingBox, kNoBoundingBox};
    // A NaN or infinite position has no box at all.
    if (!std::isfinite(inst.x) || !std::isfinite(inst.y)) return none;
    const InstanceShape shape = world.shape_of(inst);
    // Truncated toward zero to int32, so x = 10.7 adds 10 and x = −0.5 adds 0.
    const int64_t dx = saturating_cast<int32_t>(double(inst.x));
    const int64_t dy = saturating_cast<int32_t>(double(inst.y));
    const int64_t x = shape.x + dx;
    const int64_t y = shape.y + dy;
    switch (shape.kind) {
    case InstanceShape::Kind::Box:
        // Right and bottom are inclusive: a box 16 wide at x = 10 spans 10 to 25.
        return {x, x + int64_t(shape.width) - 1, y, y + int64_t(shape.height) - 1};
    case InstanceShape::Kind::Circle: {
        const int64_t r = shape.radius;
        // A circle gives the square around its centre: radius 4 at x = 10 spans 6 to 14.
        return {x - r, x + r, y - r, y + r};
    }
    // An Empty shape falls through to the no-box result.
    case InstanceShape::Kind::Empty: break;
    }
    return none;
}

// ---- Objects ----------------------------------------------------------------------------------

Result<InstanceId, vm::RuntimeError> object_single_instance(const World& world, uint64_t object_index) {
    const GameObject& object = world.object(object_index);
    std::optional<InstanceId> found;
    // Inactive instances are skipped, and a second active one fails at once without scanning the
    // rest.
    for (InstanceId id : object.instances) {
        if (!world.instance(id).is_active()) continue;
        if (found) {
            return unexpected(message("attempted to treat `" + object.name +
                                      "` as a singleton, but there were more than one instances of it"));
        }
        found = id;
    }
    // Having no active instance is also an error.
    if (!found) return unexpected(message("propery access on object without an instance"));
    return *found;
}

Result<host::ResultValues, vm::RuntimeError> object_iter_callback(host::BuiltinCall& call,
                                                                    host::ObjectIterArgs args) {
    // The captured word is the World cell's address, stored there by ObjectMethodsHolder.
    auto world = borrow_world(reinterpret_cast<host::FreezeCell<World>*>(call.captured()));
    const vm::Array& array = *args.array;
    // Resumes at args.index and returns the first still-active instance together with i + 1 as the
    // next position. Instances that became inactive since with_iter built the array are skipped,
    // and running past the end returns no values.
    for (uint64_t i = args.index; i < array.size(); ++i) {
        const vm::Value element = *array.get(size_t(i));
        if (!element.is_user_data()) return unexpected(vm::RuntimeError(anvil::stdlib::type_error("UserData", element)));
        const auto* handle = element.as_user_data()->payload_if<InstanceUserData>();
        if (!handle) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
        const Instance* inst = world->find_instance(handle->id);
        if (!inst || !inst->is_active()) continue;
        host::ResultValues out;
        out.values[0] = vm::Value::integer(int64_t(i + 1));
        out.values[1] = element;
        out.count = 2;
        return out;
    }
    return host::ResultValues{};
}

// ---- Instance handles -------------------------------------------------------------------------

namespace {

// InstanceUserData::create attaches these methods, so the payload is expected to be an
// InstanceUserData.
InstanceId handle_id(vm::UserData& ud) { return ud.payload_if<InstanceUserData>()->id; }

}  // namespace

Result<vm::Value, vm::RuntimeError> InstanceUserDataMethods::get_field(vm::Context& cx, vm::UserData& ud,
                                                                        vm::String* key) {
    auto world = borrow_world(this->world);
    auto r = instance_property_get(*world, handle_id(ud), key);
    if (!r) return unexpected(std::move(r).error());
    // Field syntax on an unknown variable is an error, while index syntax in get_index yields
    // undefined instead.
    if (!*r) return unexpected(message("missing field " + std::string(key->view())));
    return **r;
}

Result<void, vm::RuntimeError> InstanceUserDataMethods::set_field(vm::Context& cx, vm::UserData& ud, vm::String* key,
                                                                  const vm::Value& value) {
    // The mutable borrow is needed because a write may change placement or the instance tree.
    auto world = borrow_world_mut(this->world);
    return instance_property_set(cx, *world, handle_id(ud), key, value);
}

Result<vm::Value, vm::RuntimeError> InstanceUserDataMethods::get_index(vm::Context& cx, vm::UserData& ud,
                                                                        std::span<const vm::Value> indexes) {
    auto key = single_string_index(indexes);
    if (!key) return unexpected(std::move(key).error());
    auto world = borrow_world(this->world);
    auto r = instance_property_get(*world, handle_id(ud), *key);
    if (!r) return unexpected(std::move(r).error());
    return r->value_or(vm::Value());
}

Result<void, vm::RuntimeError> InstanceUserDataMethods::set_index(vm::Context& cx, vm::UserData& ud,
                                                                  std::span<const vm::Value> indexes,
                                                                  const vm::Value& value) {
    auto key = single_string_index(indexes);
    if (!key) return unexpected(std::move(key).error());
    // Forwards to set_field, which takes the mutable borrow itself.
    return set_field(cx, ud, *key, value);
}

std::optional<vm::String*> InstanceUserDataMethods::coerce_string(vm::Context& cx, vm::UserData& ud) {
    InstanceUserData& handle = *ud.payload_if<InstanceUserData>();
    // Built once per handle and cached. The interned string is a new GC reference stored in the
    // handle, hence the write barrier on the user data.
    if (!handle.debug_name) {
        char text[kInstanceNameCapacity];
        vm::String* name = vm::intern_string(cx, instance_debug_name(handle.id, text));
        cx.arena().write_barrier(&ud);
        handle.debug_name = name;
    }
    return handle.debug_name;
}

std::optional<int64_t> InstanceUserDataMethods::coerce_integer(vm::Context&, vm::UserData& ud) {
    // The integer and float coercions both give the id's raw bits.
    return int64_t(to_bits(handle_id(ud)));
}

std::optional<double> InstanceUserDataMethods::coerce_float(vm::Context&, vm::UserData& ud) {
    return double(to_bits(handle_id(ud)));
}

// ---- Object handles ---------------------------------------------------------------------------

namespace {

uint64_t handle_object(vm::UserData& ud) { return ud.payload_if<ObjectUserData>()->object; }

// The handle of the object's single active instance; each borrow of the World is given back
// before the instance's own method borrows it again.
Result<vm::UserData*, vm::RuntimeError> single_instance_handle(host::FreezeCell<World>* cell, vm::UserData& ud) {
    auto world = borrow_world(cell);
    auto id = object_single_instance(*world, handle_object(ud));
    if (!id) return unexpected(std::move(id).error());
    // The returned handle outlives this borrow; the forwarded get_field or set_field then borrows
    // the World again.
    return world->instance(*id).user_data.get();
}

}  // namespace

Result<vm::Value, vm::RuntimeError> ObjectUserDataMethods::get_field(vm::Context& cx, vm::UserData& ud,
                                                                      vm::String* key) {
    auto target = single_instance_handle(world, ud);
    if (!target) return unexpected(std::move(target).error());
    return (*target)->get_field(cx, key);
}

Result<void, vm::RuntimeError> ObjectUserDataMethods::set_field(vm::Context& cx, vm::UserData& ud, vm::String* key,
                                                                const vm::Value& value) {
    auto target = single_instance_handle(world, ud);
    if (!target) return unexpected(std::move(target).error());
    return (*target)->set_field(cx, key, value);
}

Result<vm::Value, vm::RuntimeError> ObjectUserDataMethods::get_index(vm::Context& cx, vm::UserData& ud,
                                                                      std::span<const vm::Value> indexes) {
    auto key = single_string_index(indexes);
    if (!key) return unexpected(std::move(key).error());
    return get_field(cx, ud, *key);
}

Result<void, vm::RuntimeError> ObjectUserDataMethods::set_index(vm::Context& cx, vm::UserData& ud,
                                                                std::span<const vm::Value> indexes,
                                                                const vm::Value& value) {
    auto key = single_string_index(indexes);
    if (!key) return unexpected(std::move(key).error());
    return set_field(cx, ud, *key, value);
}

Result<std::optional<vm::WithIterator>, vm::RuntimeError> ObjectUserDataMethods::with_iter(vm::Context& cx,
                                                                                           vm::UserData& ud) {
    // Handles are taken while the World is borrowed, so instances created during the loop are not
    // visited; the borrow ends before the array is allocated.
    std::vector<vm::Value> handles;
    {
        auto lent = borrow_world(world);
        const GameObject& object = lent->object(handle_object(ud));
        handles.reserve(object.instances.size());
        for (InstanceId id : object.instances) {
            const Instance& inst = lent->instance(id);
            if (inst.is_active()) handles.push_back(vm::Value::user_data(inst.user_data.get()));
        }
    }
    vm::Array* array = vm::Array::from_values(cx, std::move(handles));
    // The iteration state is the callback, the array of handles and a start index of 0, which
    // object_iter_callback resumes from.
    return vm::WithIterator{vm::Value::callback(iter_callback), vm::Value::array(array), vm::Value::integer(0)};
}

std::optional<int64_t> ObjectUserDataMethods::coerce_integer(vm::Context&, vm::UserData& ud) {
    // An object handle coerces to its object index.
    return int64_t(handle_object(ud));
}

std::optional<double> ObjectUserDataMethods::coerce_float(vm::Context&, vm::UserData& ud) {
    return double(handle_object(ud));
}

// The callback is the only reference this table marks for the collector.
void ObjectUserDataMethods::trace(anvil::gc::Tracer& t) const { t.mark(iter_callback); }

}  // namespace velmora::world
