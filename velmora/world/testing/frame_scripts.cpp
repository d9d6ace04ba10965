/*
 * A test harness that runs scripts against a WorldHost and advances it frame by frame. The
 * constructor registers the testing builtins and the asset-id constants before it builds the host.
 * The builtins here set the host's callbacks, change instance and object state, read the current
 * depth and present the staging target. run lends the engine, the callback state and the world for
 * the length of one script, so the builtins can borrow them. frame, take_log and add_room then
 * drive and inspect the host between runs.
 */
#include "velmora/world/testing/frame_scripts.hpp"

#include <utility>

#include "anvil/util/fatal.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::world::testing {

namespace {

using anvil::unexpected;

Result<void, vm::RuntimeError> test_draw_to_screen(vm::Context& cx, vm::Value f) {
    // Replaces any callback stored earlier. This only works while run has lent the callback state.
    host::borrow_mut<CallbackState>(cx)->draw_to_screen = CallableSlot::holding(cx, f);
    return {};
}

Result<void, vm::RuntimeError> test_frame_finish(vm::Context& cx, vm::Value f) {
    host::borrow_mut<CallbackState>(cx)->frame_finish = CallableSlot::holding(cx, f);
    return {};
}

Result<void, vm::RuntimeError> test_persist(vm::Context& cx, vm::Value object) {
    const std::optional<uint64_t> index = object_index_of(object);
    // A value that is not an object's user data is rejected as a bad user-data type.
    if (!index) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    host::borrow_mut<World>(cx)->object(*index).persists = true;
    return {};
}

// Only records the room id; the script integer's bits are taken as the id.
void test_goto(vm::Context& cx, int64_t room) { host::borrow_mut<World>(cx)->pending_room = kla::AssetId(room); }

Result<int64_t, host::DrawStateUnavailable> test_depth(vm::Context& cx) {
    // A shared borrow is enough for a read. Outside a draw event there is no DrawState, and the
    // error is passed on.
    auto ds = host::borrow_draw_state_shared<DrawState>(cx);
    if (!ds) return unexpected(ds.error());
    return int64_t((*ds)->current_depth());
}

Result<void, vm::RuntimeError> test_deactivate(vm::Context& cx, vm::Value instance) {
    const std::optional<InstanceId> id = instance_id_of(instance);
    if (!id) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    host::borrow_mut<World>(cx)->instance(*id).state = InstanceState::Deactivated;
    return {};
}

Result<vm::Value, vm::RuntimeError> test_object_named(vm::Context& cx, vm::String* name) {
    auto world = host::borrow<World>(cx);
    const auto it = world->object_names.find(std::string(name->view()));
    // An unknown name is reported as a bad user-data type, as there is no separate error for it.
    if (it == world->object_names.end()) return unexpected(vm::RuntimeError(vm::BadUserDataType{}));
    // The script gets a view of the object's user data, which stays owned by the object.
    return vm::Value::user_data(world->object(it->second).user_data.get());
}

Result<void, host::DrawStateUnavailable> test_present(vm::Context& cx) {
    auto ds = host::borrow_draw_state<DrawState>(cx);
    if (!ds) return unexpected(ds.error());
    (*ds)->set_target(RenderTarget::WindowFramebuffer);
    (*ds)->blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    return {};
}

// Always fails, giving tests a script runtime error on demand.
Result<void, vm::RuntimeError> test_fail() { return unexpected(vm::RuntimeError(vm::MissingUpValue{})); }

const host::BuiltinRow kFrameBuiltins[] = {
    host::builtin_row<&test_draw_to_screen>("velmora::world::testing::test_draw_to_screen"),
    host::builtin_row<&test_frame_finish>("velmora::world::testing::test_frame_finish"),
    host::builtin_row<&test_persist>("velmora::world::testing::test_persist"),
    host::builtin_row<&test_goto>("velmora::world::testing::test_goto"),
    host::builtin_row<&test_depth>("velmora::world::testing::test_depth"),
    host::builtin_row<&test_deactivate>("velmora::world::testing::test_deactivate"),
    host::builtin_row<&test_object_named>("velmora::world::testing::test_object_named"),
    host::builtin_row<&test_present>("velmora::world::testing::test_present"),
    host::builtin_row<&test_fail>("velmora::world::testing::test_fail"),
};

}  // namespace

// The shape is mapped only after the delegated constructor has built the host.
FrameScripts::FrameScripts() : FrameScripts(test_assets()) { host->world.shapes[kFiveFrames] = kBoxShape; }

FrameScripts::FrameScripts(kla::AssetDatabase assets) {
    // Both builtin sets must be registered before the registration is used for the log and the
    // constants; any failure stops the program.
    if (!scripts.add_builtins(world_test_builtins()) || !scripts.add_builtins(kFrameBuiltins))
        anvil::fatal("test builtins not registered");
    host::Registration r = scripts.registration();
    register_test_log(r, &log_);
    // The asset ids reach scripts as integers with the same bits, which the sprite lookups turn
    // back into ids.
    if (!host::define_integer_constant(r, "five_frames", int64_t(kla::to_u64(kFiveFrames))) ||
        !host::define_integer_constant(r, "one_frame", int64_t(kla::to_u64(kOneFrame))))
        anvil::fatal("test constants not registered");
    vm::Thread* thread = vm::Thread::create(cx());
    // The draw state is 320×180 and uses the harness's texture store; the camera view set below
    // has the same size.
    host = std::make_unique<WorldHost>(std::move(assets), cx(), *thread,
                                       std::make_unique<DrawState>(kle::Vec2{320, 180}, textures));
    host->world.screen->camera_view = {320, 180, 0, 0};
}

FrameScripts::~FrameScripts() = default;

std::string FrameScripts::run(std::string_view source) {
    kle::Engine& e = *engine.engine;
    // The loans nest engine, callback state, world, and each one lasts only while the script runs.
    return host::lend(cx(), e, [&] {
        return host::lend(cx(), host->callback_state,
                            [&] { return host::lend(cx(), host->world, [&] { return scripts.run(source); }); });
    });
}

void FrameScripts::frame() {
    kle::Engine& e = *engine.engine;
    host->frame(e);
    // After the frame, a host that reports a step is flushed, otherwise it is presented.
    if (host->take_stepped()) host->flush(e);
    else host->present(e);
}

// Empties the log, so each call returns only what was written since the last one.
std::string FrameScripts::take_log() { return std::exchange(log_, std::string()); }

void FrameScripts::add_room(std::string_view name, kla::AssetId id, assets::GmRoom room) {
    kla::AssetDatabase& db = host->world.assets;
    // The room container is added on the first room, so the database must be able to hold rooms
    // before the insert.
    if (!assets::gm_room_container(db)) db.registry().add_container<assets::GmRoomAsset>();
    // The meta path is made from "rooms/<name>.meta.toml"; a name that gives no valid path stops
    // the program.
    auto path = kla::MetaPath::make(db.resolve_path("rooms/" + std::string(name) + ".meta.toml"));
    if (!path) anvil::fatal("bad test room name");
    auto entry = kla::make_entry(kla::MetaProperties{id, std::string(assets::GmRoomAsset::kind_name), {}},
                                 std::move(*path), {}, assets::GmRoomAsset{std::make_shared<assets::GmRoom>(std::move(room))});
    if (auto inserted = db.insert_entry(std::move(entry), false); !inserted)
        anvil::fatal("test room not inserted: " + inserted.error().render());
    host::Registration r = scripts.registration();
    // The room's name becomes a script constant holding its id, so it must not clash with an
    // existing constant.
    if (!host::define_integer_constant(r, name, int64_t(kla::to_u64(id)))) anvil::fatal("room name taken");
}

assets::GmRoomObject room_instance(std::string class_name, float x, float y,
                                   std::vector<std::pair<std::string, assets::TiledPropertyValue>> properties) {
    assets::GmRoomObject o;
    assets::TiledInstance instance{std::move(class_name), {}};
    // A property named twice keeps its last value.
    for (auto& [name, value] : properties) instance.properties.insert_or_assign(std::move(name), std::move(value));
    o.kind = std::move(instance);
    o.x = x;
    o.y = y;
    return o;
}

}  // namespace velmora::world::testing
