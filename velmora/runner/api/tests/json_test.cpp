/*
 * Checks the two JSON writers, json_stringify_pretty and json_stringify_handle_numbers, through
 * scripts run by a HostScripts with only the JSON builtins registered. The tests cover scalar
 * text, compact and indented layouts with sorted keys, a golden file for a nested value, and
 * non-finite numbers: the handle-numbers writer stores these as 0.0 and logs, while the pretty
 * writer throws. They also check errors for recursive and callable values and a nesting limit that
 * fails with a script error rather than crashing.
 */
#include <gtest/gtest.h>

#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "velmora/runner/api/json.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace velmora::runner::api {
namespace {

using host::testing::HostScripts;

// Each test gets a fresh host. A failed registration is recorded, but the test still runs.
class Json : public ::testing::Test {
protected:
    Json() { EXPECT_TRUE(host.add_builtins(json::json_builtins())); }
    HostScripts host;
};

// Floats keep a ".0" while integers do not (3.0 against 3). Plain notation runs up to 1e15 and
// down to 0.00001, and exponent form takes over at 1e16 and at 1e-6.
TEST_F(Json, NumbersAndScalars) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"1.0", "1.0"},
        {"0.5", "0.5"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e16"},
        {"0.00001", "0.00001"},
        {"0.000001", "1e-6"},
        {"1.5e300", "1.5e300"},
        {"-0.0", "-0.0"},
        {"0.0", "0.0"},
        {"3.0", "3.0"},
        {"3", "3"},
        {"-7", "-7"},
        {"true", "true"},
        {"undefined", "null"},
        // Script escapes for the quote, line break and backslash; raw bytes for the other controls.
        {"\"a\\\"b\\nc/\x1f\\\\ é\"", "\"a\\\"b\\nc/\\u001f\\\\ é\""},
        {"\"\b\\t\f\\r\x01\"", "\"\\b\\t\\f\\r\\u0001\""},
    };
    // All cases go into one script and one expected transcript, so a single run checks them all.
    std::string source, expected;
    for (const auto& c : cases) {
        // Each value goes through both writers on one line, because for scalars the two layouts
        // must agree.
        source += std::string("print(json_stringify_pretty(") + c.value + "), json_stringify_handle_numbers(" + c.value + "));\n";
        expected += std::string(c.text) + " " + c.text + "\n";
    }
    // Called with no argument, both writers produce null, as undefined does.
    source += "print(json_stringify_pretty(), json_stringify_handle_numbers());\n";
    expected += "null null\n";
    EXPECT_EQ(host.run(source), expected);
}

TEST_F(Json, CompactAndPrettyLayouts) {
    // The keys come out sorted by byte value, so "B" precedes "a" and "b". A shared array is
    // written in full at each place it appears; only true cycles are refused.
    EXPECT_EQ(host.run(R"gml(
        print(json_stringify_handle_numbers({ a: 1, b: [true, 2.5] }));
        print(json_stringify_handle_numbers({ b: 1, a: 2, B: 3 }));
        print(json_stringify_pretty([]), json_stringify_pretty({}), json_stringify_handle_numbers([[], {}]));
        var inner = [1, 2];
        print(json_stringify_handle_numbers([inner, { x: inner }]));
    )gml"),
              "{\"a\":1,\"b\":[true,2.5]}\n"
              "{\"B\":3,\"a\":2,\"b\":1}\n"
              "[] {} [[],{}]\n"
              "[[1,2],{\"x\":[1,2]}]\n");
    // The pretty layout indents by two spaces and puts each element on its own line, while empty
    // containers stay as [] and {}.
    EXPECT_EQ(host.run("print(json_stringify_pretty({ a: 1, b: [true, 2.5] }));"),
              "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    2.5\n  ]\n}\n");
}

TEST_F(Json, PrettyLayoutOfANestedValue) {
    std::string text = host.run(R"gml(
        var shared = [1, "two", { deep: [[], {}, [undefined]] }];
        print(json_stringify_pretty({
            name: "tab\there",
            list: shared,
            again: shared,
            empty_object: {},
            empty_array: [],
            numbers: [0.1, -2, 1e16, 123456789012345678, 1e-7],
            nested: { z: { y: { x: false } } },
        }));
    )gml");
    // The layout is compared against a stored golden file rather than an inline string.
    anvil::test_support::expect_golden("tests/golden/json_pretty.txt", text);
}

TEST_F(Json, NonFiniteNumbers) {
    // The capture collects the JSON module's log, which is where the handle-numbers writer reports
    // each replaced number.
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::json"));
    EXPECT_EQ(host.run(R"gml(
        print(json_stringify_handle_numbers([NaN, infinity]));
        try { json_stringify_pretty([NaN, infinity]); } catch (e) { print(string(e)); }
        try { json_stringify_pretty([1, -infinity]); } catch (e) { print(string(e)); }
    )gml"),
              "[0.0,0.0]\n"
              "invalid JSON number NaN\n"
              "invalid JSON number -inf\n");
    // One log line for each replaced number: NaN and infinity make two lines. The pretty writer
    // throws instead and logs nothing.
    EXPECT_EQ(log.text(),
              "error invalid numerical representation...saving as 0\n"
              "error invalid numerical representation...saving as 0\n");
}

TEST_F(Json, ConversionErrors) {
    // A self-referencing struct or array is refused by both writers. A script function fails as a
    // closure and a builtin such as print as a callback, even when nested inside an array.
    EXPECT_EQ(host.run(R"gml(
        global.o = {};
        global.o.me = global.o;
        global.a = [];
        array_push(global.a, [global.a]);
        global.f = function() {};
        var cases = [
            function() { return json_stringify_pretty(global.o); },
            function() { return json_stringify_handle_numbers(global.o); },
            function() { return json_stringify_pretty(global.a); },
            function() { return json_stringify_handle_numbers(global.a); },
            function() { return json_stringify_pretty({ k: [1, global.f] }); },
            function() { return json_stringify_handle_numbers([global.f]); },
            function() { return json_stringify_handle_numbers(print); },
        ];
        for (var i = 0; i < array_length(cases); i++) {
            try { print(cases[i]()); } catch (e) { print(string(e)); }
        }
    )gml"),
              "cannot convert recursive object to JSON\n"
              "cannot convert recursive object to JSON\n"
              "cannot convert recursive array to JSON\n"
              "cannot convert recursive array to JSON\n"
              "cannot convert closure to JSON\n"
              "cannot convert closure to JSON\n"
              "cannot convert callback to JSON\n");
}

// Nesting past the writer's depth limit is an error, not a native stack overflow.
TEST_F(Json, NestingPastTheDepthLimitIsAnError) {
    // Nesting 100000 deep must fail with a catchable script error. 500 levels must still work: 500
    // "[" plus "1" plus 500 "]" gives the expected length of 1001.
    const std::string out = host.run(R"gml(
        var v = 1;
        for (var i = 0; i < 100000; i++) v = [v];
        try { json_stringify_pretty(v); } catch (e) { print(string(e)); }
        try { json_stringify_handle_numbers(v); } catch (e) { print(string(e)); }
        var ok = 1;
        for (var i = 0; i < 500; i++) ok = [ok];
        print(string_length(json_stringify_handle_numbers(ok)));
    )gml");
    EXPECT_NE(out.find("nest"), std::string::npos) << out;
    EXPECT_NE(out.find("\n1001\n"), std::string::npos) << out;
    // "error:" would mean the failure escaped the script's try blocks as a runtime error instead
    // of being caught.
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmora::runner::api
