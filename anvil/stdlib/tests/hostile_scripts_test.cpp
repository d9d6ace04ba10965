// Scripts that ask for more than the runtime gives: arrays and strings past their limits, and
// garbage past the heap's ceiling within one call. Each ends in an error the script catches, with
// its message, and the heap is usable again once the call returned and a collection ran. The host
// sets a ceiling of 64 MiB, so no row needs much more memory than that.

#include <gtest/gtest.h>

#include <string>

#include "anvil/testing/script_host.hpp"
#include "anvil/gc/arena.hpp"

namespace anvil::stdlib::testing {
namespace {

using compiler::CompileSettings;
using compiler::testing::ScriptHost;

constexpr uint64_t kCeiling = uint64_t(64) << 20;

struct Row {
    const char* name;
    std::string body;     // runs inside `try`; the catch prints `string(e)`
    const char* caught;
};

std::string many_copies(const char* name, int n) {
    std::string args;
    for (int i = 0; i < n; ++i) args += std::string(i ? ", " : "") + name;
    return args;
}

TEST(HostileScripts, EndInCatchableErrors) {
    const Row rows[] = {
        {"index write at 2^31", "var a = []; a[2147483648] = 1;", "out of bounds access on array for index 2147483648"},
        {"index write at 4e8", "var a = []; a[400000000] = 1;", "out of bounds access on array for index 400000000"},
        {"array_create of 2^40", "var a = array_create(1099511627776);",
         "array length 1099511627776 is beyond the limit of 134217728"},
        {"array_create of -1", "var a = array_create(-1);", "type error, expected usize, found integer out of range"},
        {"2 GiB array_concat", "var a = array_create(1048576); var b = array_concat(" + many_copies("a", 129) + ");",
         "array length 135266304 is beyond the limit of 134217728"},
        {"array_resize past the ceiling", "var a = []; array_resize(a, 100000000);",
         "script heap limit of 67108864 bytes exceeded"},
        {"a string doubled 40 times", "var s = \"x\"; repeat (40) s += s;",
         "script heap limit of 67108864 bytes exceeded"},
        {"string_replace_all growth",
         "var s = \"aaaaaaaaaaaaaaaa\"; repeat (16) s += s; var w = \"bbbbbbbbbbbbbbbb\"; repeat (11) w += w;\n"
         "s = string_replace_all(s, \"a\", w);",
         "string length 34359738368 is beyond the limit of 2147483648"},
        {"string_insert past the ceiling",
         "var s = \"y\"; repeat (26) s += s; var t = string_insert(s, s, 1); t = string_insert(t, t, 1);",
         "script heap limit of 67108864 bytes exceeded"},
        {"arrays of garbage in one call", "while (true) { var t = array_create(1000, 0); }",
         "script heap limit of 67108864 bytes exceeded"},
        {"structs of garbage in one call", "var n = 0; while (true) { var o = {a: n, b: [n]}; n++; }",
         "script heap limit of 67108864 bytes exceeded"},
        {"strings of garbage in one call", "var n = 0; while (true) { var t = \"garbage \" + string(n); n++; }",
         "script heap limit of 67108864 bytes exceeded"},
        {"fields of one struct", "var o = {}; var n = 0; while (true) { o[$ string(n)] = n; n++; }",
         "script heap limit of 67108864 bytes exceeded"},
        {"fields of one struct through struct_set",
         "var o = {}; var n = 0; while (true) { struct_set(o, string(n), n); n++; }",
         "script heap limit of 67108864 bytes exceeded"},
    };
    for (const Row& row : rows) {
        ScriptHost host;
        host.interpreter().arena().set_heap_limit(kCeiling);
        const std::string source = "try {\n" + row.body + "\n} catch (e) {\n    print(string(e));\n}\nprint(\"after\");\n";
        std::string transcript = host.run_program({{"hostile.gml", source}}, CompileSettings::with(true, 2));
        EXPECT_EQ(transcript, std::string(row.caught) + "\nafter\n") << row.name;
        // The garbage goes with the next collection, and the heap takes new work.
        host.interpreter().collect_all();
        host.interpreter().collect_all();
        EXPECT_LT(host.interpreter().arena().heap_size(), kCeiling / 4) << row.name;
        EXPECT_FALSE(host.interpreter().arena().over_limit()) << row.name;
        transcript = host.run_program({{"again.gml", "var a = array_create(1000, 1); print(array_length(a));"}},
                                      CompileSettings::with(true, 0));
        EXPECT_EQ(transcript, "1000\n") << row.name;
    }
}

}  // namespace
}  // namespace anvil::stdlib::testing
