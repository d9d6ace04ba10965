// Object and instance handles as scripts use them: the property table, variables, index access,
// objects standing for their single instance and `with` over an object.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/user_data.hpp"

using namespace velmora::world;
namespace vm = anvil::vm;
namespace fixture = velmora::world::testing;
namespace assets = velmora::assets;

namespace {

// Asset ids of the fixture's sprites and mask as decimal text, spliced into scripts.
const std::string kFive = std::to_string(kla::to_u64(fixture::kFiveFrames));
const std::string kOne = std::to_string(kla::to_u64(fixture::kOneFrame));
const std::string kCircle = std::to_string(kla::to_u64(fixture::kCircleShape));

// One row of the property table: a script run with `i`, an instance of the object "o" at (10, 20)
// showing the five-frame sprite (masked by a 4 × 6 box at (−2, −3)); what it logs and returns;
// and a check of the stored fields.
struct PropertyCase {
    const char* name;
    std::string script;
    std::string expected;  // the log, then the run's transcript
    // Optional check run on the stored instance after the script; when left null, nothing is
    // checked.
    std::function<void(const Instance&)> stored = nullptr;
};

// Lets gtest print a case by its name.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class PropertyTable : public ::testing::TestWithParam<PropertyCase> {};

// Each case starts from a fresh world: object "o", a layer "ground" at depth 40, and the instance
// at (10, 20) bound to the global `i`.
TEST_P(PropertyTable, ReadsAndWrites) {
    const PropertyCase& c = GetParam();
    fixture::WorldScripts w;
    ASSERT_EQ(w.run("test_object(\"o\", undefined, {});"), "");
    w.world.layers.insert(RoomLayer{.name = "ground", .depth = 40});
    InstanceParams p;
    p.object = w.object_named("o");
    p.x = 10;
    p.y = 20;
    const InstanceId id = w.world.create_instance(w.cx(), p).id;
    w.set_global("i", w.instance_value(id));
    // Setting the five-frame sprite gives the instance the frames and the 4 × 6 mask that the
    // image_index and bbox cases rely on.
    ASSERT_EQ(w.run("i.sprite_index = " + kFive + ";"), "");
    const std::string transcript = w.run(c.script);
    // The log comes first, then the transcript, so a case's expected text lists what it logged
    // before any error that ended the run.
    EXPECT_EQ(w.take_log() + transcript, c.expected);
    if (c.stored) c.stored(w.world.instance(id));
}

// 90° is stored as −π/2 and reads back as 90; 450 wraps to the same value, and −720 leaves +0
// after negation. Layer "ground" reads as depth 40, while 100000 saturates to 32767 and drops the
// layer. image_index 7 over five frames gives 2, and −1 gives 0. visible switches at 0.5. Alpha
// 0.5 × 255 = 127.5 rounds to 128. The 4 × 6 mask at (−2, −3) from (10, 20) gives left 8, right 8
// + 4 − 1 = 11, top 17 and bottom 22.
const PropertyCase kPropertyCases[] = {
    {"image_angle is stored negated in radians", "i.image_angle = 90; log(i.image_angle);", "-90\n",
     [](const Instance& inst) { EXPECT_EQ(inst.image_angle, -1.5707964f); }},
    {"image_angle wraps at a full turn", "i.image_angle = 450;", "",
     [](const Instance& inst) { EXPECT_FLOAT_EQ(inst.image_angle, -1.5707964f); }},
    {"image_angle keeps the sign of the dividend", "i.image_angle = -720;", "",
     [](const Instance& inst) { EXPECT_EQ(std::signbit(inst.image_angle), false); }},
    {"depth saturates and leaves the layer", "i.layer = 0; log(i.depth); i.depth = 100000; log(i.depth, i.layer);",
     "40\n32767 undefined\n", [](const Instance& inst) { EXPECT_FALSE(inst.placement.is_layer()); }},
    {"depth saturates below", "i.depth = -40000; log(i.depth); i.depth = 2.9; log(i.depth);", "-32768\n2\n"},
    {"image_index modulo the frames", "i.image_index = 7; log(i.image_index); i.image_index = -1; log(i.image_index);",
     "2\n0\n"},
    {"image_index below the frames is kept", "i.image_index = 4; log(i.image_index);", "4\n"},
    {"visible from booleans and numbers",
     "i.visible = 0.4; log(i.visible); i.visible = 1; log(i.visible); i.visible = 0; log(i.visible);"
     "i.visible = 0.6; log(i.visible);",
     "false\ntrue\nfalse\ntrue\n"},
    {"visible refuses a string", "i.visible = \"yes\";",
     "error: runtime error: type error, expected a boolean or bolean like value, found string\n",
     [](const Instance& inst) { EXPECT_TRUE(inst.visible); }},
    {"image_alpha rounds halves away from zero", "i.image_alpha = 0.5; log(i.image_alpha * 255);", "128\n",
     [](const Instance& inst) { EXPECT_EQ(inst.sprite.color.a, 128); }},
    {"image_alpha clamps, NaN gives 0",
     "i.image_alpha = 7; log(i.image_alpha); i.image_alpha = -1; log(i.image_alpha); i.image_alpha = NaN; "
     "log(i.image_alpha);",
     "1\n0\n0\n"},
    {"bbox is read-only", "i.bbox_left = 3;",
     "error: runtime error: `bbox` is read-only. set `mask_index` to change these.\n"},
    {"bbox from the sprite's mask", "log(i.bbox_left, i.bbox_right, i.bbox_top, i.bbox_bottom);", "8 11 17 22\n"},
    {"bbox from the mask override", "i.mask_index = " + kCircle + "; log(i.mask_index == " + kCircle +
                                        ", i.bbox_left, i.bbox_right, i.bbox_top, i.bbox_bottom);",
     "true 6 16 17 27\n"},
    {"bbox without a sprite mask", "i.sprite_index = " + kOne + "; log(i.bbox_left, i.bbox_right);", "10 10\n"},
    {"bbox of a non-finite position", "i.x = NaN; log(i.bbox_left, i.bbox_right, i.bbox_top, i.bbox_bottom);",
     "-2147483647 -2147483647 -2147483647 -2147483647\n"},
    {"bbox of a position beyond 32 bits", "i.x = -1e30; log(i.bbox_left);", "-2147483650\n"},
    {"read-only properties", "i.id = 1;", "error: runtime error: property is read-only\n"},
    {"object_index is read-only", "i.object_index = 1;", "error: runtime error: property is read-only\n"},
    {"image_number is read-only", "log(i.image_number); i.image_number = 1;",
     "5\nerror: runtime error: property is read-only\n"},
    {"image_blend keeps three bytes", "i.image_blend = 0x7F123456; log(i.image_blend == 0x123456);", "true\n",
     [](const Instance& inst) { EXPECT_EQ(inst.sprite.color, (kla::Color{0x56, 0x34, 0x12, 255})); }},
    {"sprite_index undefined shows the clear pixel", "i.sprite_index = undefined; log(i.sprite_index, i.image_number);",
     "undefined 0\n", [](const Instance& inst) { EXPECT_EQ(inst.sprite.id, kla::kClearPixelId); }},
    {"a missing sprite", "i.sprite_index = 12345;", "error: runtime error: invalid asset id, required Animation\n",
     [](const Instance& inst) { EXPECT_EQ(inst.sprite.id, fixture::kFiveFrames); }},
    {"a sprite with fewer frames resets the frame",
     "i.image_index = 3; i.sprite_index = " + kOne + "; log(i.image_index);", "0\n"},
    {"a missing mask", "i.mask_index = 77;", "error: runtime error: invalid asset id, required Shape\n"},
    {"mask_index undefined removes the override", "i.mask_index = " + kCircle + "; i.mask_index = undefined; log(i.mask_index);",
     "undefined\n"},
    {"offsets and speed as 32-bit floats",
     "i.draw_x_offset = 0.1; i.draw_y_offset = -2; i.image_speed = 1e300; log(i.draw_x_offset == 0.1, "
     "i.draw_y_offset, i.image_speed);",
     "false -2 inf\n"},
    {"scales", "i.image_xscale = 2; i.image_yscale = -1; log(i.image_xscale, i.image_yscale, i.bbox_top);",
     "2 -1 17\n"},
    {"a number where a number is expected", "i.x = \"3\";", "error: runtime error: type error, expected f32, found string\n"},
    {"missing field on field read", "log(i.foo);", "error: runtime error: missing field foo\n"},
    {"undefined on index read", "log(i[\"foo\"]); i[\"foo\"] = 3; log(i.foo, i[\"x\"]);", "undefined\n3 10\n"},
    {"one index only", "log(i[\"a\", \"b\"]);", "error: runtime error: object userdata expects 1 index\n"},
    {"string indexes only", "log(i[3]);", "error: runtime error: type error, expected string, found integer\n"},
    {"variables hold any value", "i.hp = [1, 2]; i.hp[1] = 5; log(i.hp[0], i.hp[1]);", "1 5\n"},
};

// Case names become test names with every non-alphanumeric character turned into '_', since gtest
// accepts only letters, digits and underscores. The unsigned char cast keeps isalnum defined for
// any byte.
INSTANTIATE_TEST_SUITE_P(Instance, PropertyTable, ::testing::ValuesIn(kPropertyCases),
                         [](const ::testing::TestParamInfo<PropertyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Each listed name maps to its position in the list, 0 through 22. The lookup is exact and
// case-sensitive, so near-misses, a prefix, "X" and "" all become Variable.
TEST(PropertyIndex, EveryNameHasItsNumber) {
    const char* names[] = {"id", "object_index", "x", "y", "depth", "layer", "image_xscale", "image_yscale",
                           "image_angle", "image_number", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
                           "image_blend", "sprite_index", "mask_index", "visible", "image_index", "draw_x_offset",
                           "draw_y_offset", "image_alpha", "image_speed"};
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(size_t(instance_property_index(names[i])), i) << names[i];
    for (const char* other : {"", "X", "ids", "image", "image_anglez", "bbox_lef", "speed"})
        EXPECT_EQ(instance_property_index(other), InstanceProperty::Variable) << other;
}

// The sprite is swapped directly for one with zero frames while frame 9 is set; image_index then
// stores and reads back 0.
TEST(PropertyZeroFrames, ImageIndexOnASpriteWithoutFramesStoresZero) {
    fixture::WorldScripts w;
    ASSERT_EQ(w.run("test_object(\"o\", undefined, {});"), "");
    InstanceParams p;
    p.object = w.object_named("o");
    const InstanceId id = w.world.create_instance(w.cx(), p).id;
    auto empty = std::make_shared<kla::Animation>();
    empty->frame_len = 0;
    w.world.instance(id).sprite.animation = empty;
    w.world.instance(id).sprite.state.frame = 9;
    w.set_global("i", w.instance_value(id));
    // The empty transcript shows the assignment raised no error.
    EXPECT_EQ(w.run("i.image_index = 3; log(i.image_index);"), "");
    EXPECT_EQ(w.take_log(), "0\n");
}

// ---- Property overrides of placed instances ---------------------------------------------------

const char* const kEveryPropertyName[] = {
    "id",          "object_index", "x",          "y",          "depth",       "layer",         "image_xscale",
    "image_yscale", "image_angle", "image_number", "bbox_left", "bbox_right", "bbox_top",     "bbox_bottom",
    "image_blend", "sprite_index", "mask_index", "visible",    "image_index", "draw_x_offset", "draw_y_offset",
    "image_alpha", "image_speed",  "hp"};

// Prints whichever alternative the value holds, for failure messages.
std::string override_text(const assets::TiledPropertyValue& value) {
    return std::visit([](const auto& v) { return ::testing::PrintToString(v); }, value);
}

// The start-up check and the setter a room change applies the overrides with agree: for every
// property (and a script variable) and every kind of map value, the check refuses exactly what
// the setter refuses, on a room whose layers are "ground" and "trees".
TEST(RoomOverrides, TheCheckRefusesWhatTheSetterRefuses) {
    fixture::WorldScripts w;
    ASSERT_EQ(w.run("test_object(\"o\", undefined, {});"), "");
    assets::GmRoom room;
    // Each name goes into both the room description and the world, so the check and the setter see
    // the same layers.
    for (const char* name : {"ground", "trees"}) {
        assets::GmRoomLayer layer;
        layer.name = name;
        room.layers.push_back(layer);
        RoomLayer made;
        made.name = name;
        w.world.layers.insert(std::move(made));
    }
    InstanceParams p;
    p.object = w.object_named("o");
    const InstanceId id = w.world.create_instance(w.cx(), p).id;
    // One value of each alternative: the ids of a sprite, a mask and (as a float) the single-frame
    // sprite, plus a layer name that is present, one that is absent and an empty one.
    const assets::TiledPropertyValue values[] = {true,
                                        false,
                                        int32_t{0},
                                        int32_t{1},
                                        int32_t{2},
                                        int32_t{-1},
                                        int32_t(kla::to_u64(fixture::kFiveFrames)),
                                        int32_t(kla::to_u64(fixture::kCircleShape)),
                                        1.5f,
                                        float(kla::to_u64(fixture::kOneFrame)),
                                        std::string("ground"),
                                        std::string("sky"),
                                        std::string("")};
    vm::Context& cx = w.cx();
    for (const char* name : kEveryPropertyName) {
        for (const assets::TiledPropertyValue& value : values) {
            vm::Value v;
            // Variant index 0 becomes a boolean, 1 an integer, 2 a number widened from the float,
            // and any other index an interned string.
            switch (value.index()) {
            case 0: v = vm::Value::boolean(std::get<0>(value)); break;
            case 1: v = vm::Value::integer(std::get<1>(value)); break;
            case 2: v = vm::Value::number(double(std::get<2>(value))); break;
            default: v = vm::Value::string(cx.interner().intern(cx.arena(), std::get<3>(value))); break;
            }
            // Every call sets the same instance in turn, so an accepted value stays set for the
            // next call.
            const bool set = instance_property_set(cx, w.world, id, cx.interner().intern(cx.arena(), name), v).has_value();
            const auto refusal = room_override_refusal(w.world.assets, room, name, value);
            // An empty refusal means the check accepts; this must match the setter's success. The
            // message names the property, the value and the reason.
            EXPECT_EQ(!refusal, set) << name << " = " << override_text(value) << ": " << refusal.value_or("accepted");
        }
    }
}

// The room has only the layer "ground". "name" and "X" match no property, so they are script
// variables and get no refusal for any value.
TEST(RoomOverrides, TheReasonSaysWhatTheSetterWants) {
    fixture::WorldScripts w;
    assets::GmRoom room;
    room.layers.emplace_back().name = "ground";
    const struct {
        const char* name;
        assets::TiledPropertyValue value;
        std::optional<std::string> reason;
    } cases[] = {
        {"id", int32_t{3}, "property is read-only"},
        {"bbox_top", 1.0f, "`bbox` is read-only. set `mask_index` to change these."},
        {"x", std::string("left"), "expected a number, found string"},
        {"visible", std::string("yes"), "expected a boolean or bolean like value, found string"},
        {"layer", std::string("sky"), "the room has no layer named \"sky\""},
        {"layer", int32_t{1}, "the room has no layer 1"},
        {"layer", true, "expected either an integer or a string, found boolean"},
        {"sprite_index", int32_t{7}, "no animation has the id 7"},
        {"mask_index", int32_t(kla::to_u64(fixture::kFiveFrames)), "no shape has the id 256"},
        {"sprite_index", std::string("spr_player"), "expected an asset id, found string"},
        {"name", std::string("gate"), std::nullopt},
        {"X", std::string("a script variable"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(room_override_refusal(w.world.assets, room, c.name, c.value), c.reason) << c.name;
}

// Object 0 is an asset-layer entry, not an instance, and object 1 overrides only accepted values.
// Object 2 has two refused overrides; its index counts every entry in the layer, and image_number
// is the one reported.
TEST(RoomOverrides, TheFirstRefusedOverrideIsReportedWithItsLayerAndObject) {
    fixture::WorldScripts w;
    assets::GmRoom room;
    room.layers.emplace_back().name = "Ground";  // tiles
    assets::GmRoomLayer& instances = room.layers.emplace_back();
    instances.name = "Instances";
    assets::GmRoomObjects objects;
    objects.objects.emplace_back().kind = assets::AssetLayerProperties{};
    objects.objects.emplace_back().kind = assets::TiledInstance{"obj_sign", {{"name", std::string("sign")}, {"x", 4}}};
    objects.objects.emplace_back().kind =
        assets::TiledInstance{"obj_gate", {{"image_number", 2}, {"name", std::string("gate")}, {"visible", std::string("no")}}};
    instances.content = objects;
    // An empty room has nothing to refuse.
    EXPECT_FALSE(check_room_overrides(w.world.assets, assets::GmRoom{}));

    const auto problem = check_room_overrides(w.world.assets, room);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->layer, "Instances");
    EXPECT_EQ(problem->object, 2u);
    EXPECT_EQ(problem->class_name, "obj_gate");
    EXPECT_EQ(problem->property, "image_number");
    EXPECT_EQ(problem->reason, "property is read-only");

    // Removing the first refusal brings the next one, visible = "no", to the front.
    std::get<assets::TiledInstance>(std::get<assets::GmRoomObjects>(room.layers[1].content).objects[2].kind)
        .properties.erase("image_number");
    EXPECT_EQ(check_room_overrides(w.world.assets, room)->property, "visible");
}

// ---- Objects --------------------------------------------------------------------------------

class Objects : public ::testing::Test {
protected:
    fixture::WorldScripts w;

    // obj_kid is made a child of obj_base. Both objects are then bound as globals so scripts can
    // name them.
    void SetUp() override {
        ASSERT_EQ(w.run(R"(
            var base = test_object("obj_base", undefined, {});
            test_object("obj_kid", base, {});
        )"), "");
        w.set_global("obj_base", w.object_value("obj_base"));
        w.set_global("obj_kid", w.object_value("obj_kid"));
    }
};

TEST_F(Objects, AccessGoesToTheSingleActiveInstanceOfTheObjectOrItsDescendants) {
    EXPECT_EQ(w.run("log(obj_base.x);"), "error: runtime error: propery access on object without an instance\n");
    // A single obj_kid instance at x 3 answers for its ancestor obj_base, for reads and for the
    // write of 4.
    EXPECT_EQ(w.run("test_create(obj_kid, 3, 0); log(obj_base.x, obj_kid[\"x\"]); obj_base.x = 4; log(obj_kid.x);"),
              "");
    EXPECT_EQ(w.take_log(), "3 3\n4\n");
    // A second instance, of obj_base, makes obj_base ambiguous while obj_kid still has exactly
    // one. The run stops at the error after logging 4.
    EXPECT_EQ(w.run("var second = test_create(obj_base, 5, 0); log(obj_kid.x); log(obj_base.x);"),
              "error: runtime error: attempted to treat `obj_base` as a singleton, but there were more than one "
              "instances of it\n");
    EXPECT_EQ(w.take_log(), "4\n");
    // Inactive instances do not count.
    w.world.instance(InstanceId(1, 1)).state = InstanceState::Deactivated;
    EXPECT_EQ(w.run("log(obj_base.x); obj_base.foo = 1; log(obj_base.foo);"), "");
    EXPECT_EQ(w.take_log(), "4\n1\n");
    // obj_kid converts to the number 1 and obj_base to 0, and string gives "0".
    EXPECT_EQ(w.run("log(real(obj_kid), string(real(obj_base)));"), "");
    EXPECT_EQ(w.take_log(), "1 0\n");
}

// with (obj_base) visits base and kid instances in creation order. c, destroyed during the first
// visit, is skipped; the instance at 9, created during the loop, is not visited; and the invisible
// d still is.
TEST_F(Objects, WithVisitsEachActiveInstanceOnceAndSkipsOnesDestroyedMeanwhile) {
    EXPECT_EQ(w.run(R"(
        var a = test_create(obj_base, 1, 0);
        var b = test_create(obj_kid, 2, 0);
        var c = test_create(obj_base, 3, 0);
        var d = test_create(obj_kid, 4, 0);
        d.visible = false;
        with (obj_base) {
            log("visit", x);
            if (x == 1) test_destroy(c);
            if (x == 2) test_create(obj_base, 9, 0);
        }
        with (obj_kid) log("kid", x);
        with (a) log("self", x);
    )"), "");
    EXPECT_EQ(w.take_log(), "visit 1\nvisit 2\nvisit 4\nkid 2\nkid 4\nself 1\n");
}

TEST_F(Objects, WithOverAnObjectOfNoInstancesRunsNothing) {
    // With no instance the body never runs, and the script carries on after it.
    EXPECT_EQ(w.run("with (obj_kid) log(\"never\"); log(\"after\");"), "");
    EXPECT_EQ(w.take_log(), "after\n");
}

// iter_callback(array, index) checks the element at `index`. On an empty array it returns
// undefined. It refuses an integer or an object handle at that index, and refuses a non-array.
// With an instance at index 1 it returns 2.
TEST_F(Objects, TheIterationCallbackChecksItsArray) {
    // The loop's own callback, reached through the object's iterator, refuses foreign arrays.
    auto* methods = object_user_data_methods(w.cx());
    w.set_global("iter", vm::Value::callback(methods->iter_callback));
    EXPECT_EQ(w.run("var r = iter([], 0); log(r);"), "");
    EXPECT_EQ(w.take_log(), "undefined\n");
    EXPECT_EQ(w.run("iter([1], 0);"), "error: runtime error: type error, expected UserData, found integer\n");
    EXPECT_EQ(w.run("iter([obj_kid], 0);"), "error: runtime error: UserData type mismatch\n");
    EXPECT_EQ(w.run("iter(1, 0);"), "error: runtime error: type error, expected Array, found integer\n");
    EXPECT_EQ(w.run("var i = test_create(obj_kid, 0, 0); var r = iter([0, i], 1); log(r);"), "");
    EXPECT_EQ(w.take_log(), "2\n");
}

}  // namespace
