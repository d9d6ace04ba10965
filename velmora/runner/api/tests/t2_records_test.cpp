/*
 * Converts t2's JSON records into script values through script_record and checks the results. A
 * record becomes an object with only `type` and `content`. Integer times stay integers until they
 * no longer fit, then become floats. f32 amounts widen exactly. Absent optional members become
 * undefined, and variants without content get no content member. The fixture helpers read own
 * members and array elements from the converted values, using the HostScripts context to intern
 * keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "t2/records/records.hpp"
#include "velmora/runner/api/t2_records.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace vm = anvil::vm;
using velmora::runner::api::script_record;

namespace {

class Records : public ::testing::Test {
protected:
    velmora::host::testing::HostScripts host;

    // Fails the test when the value is not an object or the key is missing. It then returns an
    // undefined Value, so one missing member doesn't stop the remaining checks.
    vm::Value field(const vm::Value& object, std::string_view key) {
        EXPECT_TRUE(object.is_object());
        auto value = object.as_object()->get_own(vm::intern_string(host.cx(), key));
        EXPECT_TRUE(value.has_value()) << key;
        return value.value_or(vm::Value());
    }
    // Counts the object's own fields, which lets tests prove a member is absent and not merely
    // undefined.
    size_t field_count(const vm::Value& object) { return object.as_object()->borrow().fields().size(); }
    // Uses at(), so an index past the end throws instead of reading out of bounds.
    vm::Value element(const vm::Value& array, size_t i) { return array.as_array()->borrow().values().at(i); }
    std::string text(const vm::Value& v) {
        EXPECT_TRUE(v.is_string());
        return std::string(v.as_string()->view());
    }
};

}  // namespace

TEST_F(Records, ARecordIsTypeAndContent) {
    const std::vector<t2::Action> actions = {
        t2::Action::make<t2::ActionKind::HeartPoints>(t2::HeartPointData{"Ada", 0.1f}),
        t2::Action::make<t2::ActionKind::NoSpeaker>(),
        t2::Action::make<t2::ActionKind::Routine>(t2::RoutineData{}),
    };
    const vm::Value record =
        script_record(host.cx(), t2::kScheduleStateRecord,
                      t2::schedule_state_json(t2::Point{"town", "well"}, uint64_t(1) << 63, actions));
    EXPECT_EQ(field_count(record), 2u);
    EXPECT_EQ(text(field(record, "type")), "schedule_state");
    const vm::Value content = field(record, "content");
    EXPECT_EQ(text(field(content, "point")), "town/well");
    // A time of 2^63 or more does not fit an integer.
    const vm::Value time = field(content, "time");
    ASSERT_TRUE(time.is_float());
    // 2^63 = 9223372036854775808 is one past the largest i64, so the converted time is that exact
    // float.
    EXPECT_EQ(time.as_float(), 9223372036854775808.0);

    const vm::Value list = field(content, "actions");
    const vm::Value amount = field(field(element(list, 0), "content"), "amount");
    ASSERT_TRUE(amount.is_float());
    // The f32 0.1f widens to this double exactly, which shows no decimal rounding is applied on
    // the way.
    EXPECT_EQ(amount.as_float(), 0.100000001490116119384765625);
    // No content member at all for no_speaker; an absent routine NPC is present as undefined.
    EXPECT_EQ(field_count(element(list, 1)), 1u);
    EXPECT_EQ(text(field(element(list, 1), "type")), "no_speaker");
    const vm::Value routine = field(element(list, 2), "content");
    EXPECT_EQ(field_count(routine), 2u);
    EXPECT_TRUE(field(routine, "npc").is_undefined());

    const vm::Value small = field(
        script_record(host.cx(), t2::kScheduleCurrentActionRecord,
                      t2::schedule_current_action_json(t2::Point{"a", "b"}, 21600, false)),
        "content");
    // 21600 fits an integer, so it stays one.
    ASSERT_TRUE(field(small, "time").is_integer());
    EXPECT_EQ(field(small, "time").as_integer(), 21600);
    EXPECT_FALSE(field(small, "has_arrived").as_boolean());
}

TEST_F(Records, EmptyWorldAndMissingEffect) {
    const vm::Value world = script_record(host.cx(), t2::kWorldRecord, t2::database_json(t2::Database{}));
    EXPECT_EQ(text(field(world, "type")), "world");
    // An empty Database gives a content object with no fields at all.
    EXPECT_EQ(field_count(field(world, "content")), 0u);

    const vm::Value fallback = script_record(host.cx(), t2::kPortraitFallbackRecord,
                                             t2::portrait_fallback_json(t2::PortraitFallback{"ada", std::nullopt}));
    const vm::Value content = field(fallback, "content");
    EXPECT_EQ(text(field(content, "portrait_name")), "ada");
    // A nullopt effect is kept as an undefined member, not dropped.
    EXPECT_TRUE(field(content, "effect").is_undefined());
}
