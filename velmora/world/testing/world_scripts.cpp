/*
 * Implements the World script fixture. `test_assets` fills a headless asset database with two
 * animations and two shapes, then adds the engine's built-ins. `WorldScripts` registers the test
 * builtins and a `log` builtin that appends to its private buffer. `run` lends the engine, the
 * callback state and the World to the context for the whole script, with the World innermost. The
 * builtins borrow the World from the context, so they work only inside such a lending scope.
 * `run_event` runs on the idle thread made at construction and kept rooted.
 */
#include "velmora/world/testing/world_scripts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "anvil/testing/script_host.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/object.hpp"
#include "kiln/kla/headless_loader.hpp"
#include "kiln/kla/shape.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/destroy.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::world::testing {

namespace {

using anvil::unexpected;
using host::BuiltinCall;
using host::RestArgs;

kla::MetaPath path(const std::string& p) { return kla::MetaPath::make(p).value(); }

// The frames lie in one row: size 16 with 5 frames gives a sheet of 80 × 16 in 5 columns, each
// frame lasting 0.1 s.
void add_animation(kla::AssetDatabase& db, kla::AssetId id, uint32_t size, uint32_t frames) {
    auto animation = std::make_shared<kla::Animation>();
    animation->frame_size = {size, size};
    animation->frame_len = frames;
    animation->dimensions = {size * frames, size};
    animation->columns = frames;
    animation->duration = 0.1f;
    auto entry = kla::make_entry(kla::MetaProperties{id, "Animation", {}}, path(kla::to_hex(id) + ".meta.toml"), {},
                                 kla::AnimationAsset{std::nullopt, std::move(animation)});
    if (!db.insert_entry(std::move(entry), false)) anvil::fatal("test animation not inserted");
}

void add_shape(kla::AssetDatabase& db, kla::AssetId id, kla::Shape shape) {
    auto entry = kla::make_entry(kla::MetaProperties{id, "Shape", {}}, path(kla::to_hex(id) + ".meta.toml"), {},
                                 kla::ShapeAsset{std::make_shared<kla::Shape>(std::move(shape)), {}});
    if (!db.insert_entry(std::move(entry), false)) anvil::fatal("test shape not inserted");
}

// ---- Test builtins --------------------------------------------------------------------------

Result<vm::Value, vm::RuntimeError> test_object(vm::Context& cx, vm::String* name, vm::Value parent,
                                                vm::Value handlers) {
    std::optional<uint64_t> parent_index;
    // `undefined` means no parent; any other value must be an object handle, or the call fails
    // with `BadUserDataType`.
    if (!parent.is_undefined()) {
        parent_index = object_index_of(parent);
        if (!parent_index) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    }
    if (!handlers.is_object()) return unexpected(vm::RuntimeError(anvil::stdlib::type_error("Object", handlers)));
    vm::Object* fields = handlers.as_object();
    EventSlots events;
    // Each event key is removed from the struct as it is read, so the fields left afterwards are
    // exactly the default variables.
    for (ObjectEvent e : kObjectEvents) {
        vm::String* key = vm::intern_string(cx, object_event_name(e));
        std::optional<vm::Value> handler = fields->remove_field(cx, key);
        if (!handler) continue;
        // Functions of a struct literal are bound to the struct; a handler runs with its instance.
        if (handler->is_closure()) handler = vm::Value::closure(handler->as_closure()->rebind(cx, vm::Value()));
        // Native callbacks are rebound to an undefined receiver in the same way as closures.
        if (handler->is_callback()) handler = vm::Value::callback(handler->as_callback()->rebind(cx, vm::Value()));
        events[slot_of(e)] = CallableSlot::holding(cx, *handler);
    }
    // The World is borrowed from the context, so this needs the World lent, as `run` does.
    auto world = host::borrow_mut<World>(cx);
    const uint64_t index = world->append_object(cx, std::string(name->view()));
    GameObject& o = world->object(index);
    o.parent = parent_index;
    o.events = std::move(events);
    // When no fields are left, `default_variables` stays unset; otherwise the struct is rooted.
    if (fields->size() > 0) o.default_variables = Rooted<vm::Object>::of(cx, fields);
    // A second object of the same name gets a new index, and the name then maps to the newest one.
    world->object_names[o.name] = index;
    return vm::Value::user_data(o.user_data.get());
}

Result<vm::Value, vm::RuntimeError> test_create(BuiltinCall& call, vm::Value object, float x, float y, vm::Value overrides,
                                                vm::Value layer) {
    vm::Context& cx = call.cx();
    const std::optional<uint64_t> index = object_index_of(object);
    if (!index) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    InstanceParams params;
    params.object = *index;
    params.x = x;
    params.y = y;
    // A non-object `overrides` is ignored, and a non-integer `layer` leaves the default placement.
    if (overrides.is_object()) params.overrides = overrides.as_object();
    if (layer.is_integer()) params.placement = Placement::on_layer(uint64_t(layer.as_integer()));
    CreatedInstance made;
    vm::Value self;
    CallableSlot on_create;
    {
        auto world = host::borrow_mut<World>(cx);
        made = world->create_instance(cx, params);
        // Initial variables are applied before Create runs; on an error the instance has already
        // been created and stays.
        if (auto r = apply_initial_variables(cx, *world, made.id, made.initial_variables); !r)
            return unexpected(std::move(r).error());
        const Instance& inst = world->instance(made.id);
        self = vm::Value::user_data(inst.user_data.get());
        on_create = inst.events[slot_of(ObjectEvent::Create)];
    }
    if (!on_create.empty()) {
        if (auto r = call_with_self(cx, call.execution(), on_create.value(), self); !r) return unexpected(std::move(r).error());
    }
    return self;
}

Result<void, vm::RuntimeError> test_destroy(BuiltinCall& call, vm::Value instance) {
    const std::optional<InstanceId> id = instance_id_of(instance);
    if (!id) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    return destroy_instance(call.cx(), call.execution(), *id);
}

void log(BuiltinCall& call, RestArgs args) {
    // The captured word is the `std::string*` that `register_test_log` stored.
    std::string& out = *reinterpret_cast<std::string*>(call.captured());
    for (size_t i = 0; i < args.values.size(); ++i) {
        // Values are separated by single spaces and the line ends with a newline; a call with no
        // arguments logs just "\n".
        if (i) out += ' ';
        args.values[i].display(out);
    }
    out += '\n';
}

const host::BuiltinRow kTestBuiltins[] = {
    host::builtin_row<&test_object>("velmora::world::testing::test_object"),
    host::builtin_row<&test_create>("velmora::world::testing::test_create"),
    host::builtin_row<&test_destroy>("velmora::world::testing::test_destroy"),
};

}  // namespace

std::span<const host::BuiltinRow> world_test_builtins() { return kTestBuiltins; }

void register_test_log(host::Registration& r, std::string* out) {
    // The string's address travels as the builtin's captured word, so `out` must outlive every
    // script run that calls `log`.
    if (!host::register_named_builtin(r, "log", &host::call_builtin<&log>, reinterpret_cast<uint64_t>(out)))
        anvil::fatal("log not registered");
}

kla::AssetDatabase test_assets() {
    kla::AssetDatabase db("", 0);
    db.set_registry(kla::AssetKindRegistry::with_engine_kinds());
    db.set_loader(std::make_unique<kla::HeadlessLoader>());
    add_animation(db, kFiveFrames, 16, 5);
    add_animation(db, kOneFrame, 8, 1);
    add_shape(db, kBoxShape, kla::Shape{kla::ShapeBox{{-2, -3}, {4, 6}}});
    add_shape(db, kCircleShape, kla::Shape{kla::ShapeCircle{{1, 2}, 5}});
    db.insert_builtins();
    return db;
}

// The default fixture also gives `kFiveFrames` the mask `kBoxShape`.
WorldScripts::WorldScripts() : WorldScripts(test_assets()) { world.shapes[kFiveFrames] = kBoxShape; }

WorldScripts::WorldScripts(kla::AssetDatabase assets) : world(std::move(assets)) {
    if (!host.add_builtins(kTestBuiltins)) anvil::fatal("test builtins not registered");
    host::Registration r = host.registration();
    register_test_log(r, &log_);
    idle_thread = vm::Thread::create(cx());
    // Stashing the thread among the roots keeps the collector from freeing it for as long as the
    // fixture holds the root.
    idle_thread_root_ = cx().roots().stash(idle_thread);
}

std::string WorldScripts::run(std::string_view source) {
    auto chunk = compile(source);
    return run(chunk);
}

host::testing::HostScripts::Compiled WorldScripts::compile(std::string_view source) {
    auto chunk = host.compile(source);
    if (!chunk) {
        // A compile failure is a non-fatal test failure; the null chunk returned makes `run` give
        // "compile error\n".
        ADD_FAILURE() << chunk.error();
        return {};
    }
    return std::move(chunk).value();
}

std::string WorldScripts::run(const host::testing::HostScripts::Compiled& chunk) {
    if (chunk.is_null()) return "compile error\n";
    // The lends nest as engine, then callbacks, then the World; each one ends when its lambda
    // returns.
    return host::lend(cx(), *engine.engine, [&] {
        return host::lend(cx(), callbacks, [&] { return host::lend(cx(), world, [&] { return host.run(chunk); }); });
    });
}

std::string WorldScripts::take_log() { return std::exchange(log_, std::string()); }

std::string WorldScripts::run_event(ObjectEvent event, InstanceId id) {
    ScriptHost sh = script_host();
    auto r = world.run_instance_event(sh, event, id);
    // A collector step runs after every event run, whether it failed or not.
    host.interpreter().collect_step();
    if (!r) {
        std::string line;
        r.error().error_line(line);
        std::string out = "error: ";
        // Addresses are stripped, so the transcript line compares equal from run to run.
        anvil::compiler::testing::append_without_addresses(out, line);
        return out;
    }
    return *r == EventRun::Ran ? "ran" : "no handler";
}

void WorldScripts::set_global(std::string_view name, const vm::Value& value) {
    host::Registration r = host.registration();
    // Defining a name twice is reported as a test failure instead of stopping the test.
    if (!host::define_value_constant(r, name, value)) ADD_FAILURE() << "global " << name << " already defined";
}

uint64_t WorldScripts::object_named(std::string_view name) const {
    auto it = world.object_names.find(std::string(name));
    if (it == world.object_names.end()) anvil::fatal("no test object " + std::string(name));
    return it->second;
}

}  // namespace velmora::world::testing
