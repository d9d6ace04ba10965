// Script shapes that are long without nesting deeply: thousands of lines that fold away, a switch
// of thousands of cases on a constant, operator chains and else-if chains of thousands of links.
// Each compiles with two optimisation rounds and runs; compile time stays near-linear, which the
// optimised builds check against a bound far above the linear cost and far below a quadratic one
// (in the thread's CPU time, so that a busy machine does not fail it).

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "anvil/testing/script_host.hpp"

namespace anvil::compiler::testing {
namespace {

constexpr int kLines = 10000;

struct Shape {
    const char* name;
    std::string source;
    const char* transcript;
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string folded_debug_lines(int n) {
    std::string s = "#macro DEBUG false\nvar hits = 0;\n";
    for (int i = 0; i < n; ++i) s += "if (DEBUG) hits += " + std::to_string(i) + ";\n";
    return s + "print(hits);\n";
}

std::string constant_switch(int n) {
    std::string s = "var r = -1;\nswitch (" + std::to_string(n - 2) + ") {\n";
    for (int i = 0; i < n; ++i) s += "case " + std::to_string(i) + ": r = " + std::to_string(i * 2) + "; break;\n";
    return s + "}\nprint(r);\n";
}

std::string plus_chain(int n) {
    std::string s = "var one = 1;\nvar sum = one";
    for (int i = 1; i < n; ++i) s += " + one";
    s += ";\nvar text = \"\"";
    for (int i = 0; i < n; ++i) s += " + \"ab\"";
    return s + ";\nprint(sum, string_length(text));\n";
}

std::string else_if_chain(int n) {
    std::string s = "var k = " + std::to_string(n - 1) + ";\nvar r = -1;\n";
    for (int i = 0; i < n; ++i) {
        if (i) s += "else ";
        s += "if (k == " + std::to_string(i) + ") r = " + std::to_string(i) + ";\n";
    }
    return s + "else r = -2;\nprint(r);\n";
}

TEST(LongPrograms, CompileInNearLinearTimeAndRun) {
    const Shape shapes[] = {
        {"folded if (DEBUG) lines", folded_debug_lines(kLines), "0\n"},
        {"switch on a constant", constant_switch(kLines), "19996\n"},
        {"+ chains", plus_chain(kLines), "10000 20000\n"},
        {"else-if chain", else_if_chain(kLines), "9999\n"},
    };
    for (const Shape& shape : shapes) {
        ScriptHost host;
        const double start = thread_cpu_seconds();
        auto error = host.compile({{"long.gml", shape.source}}, CompileSettings::with(false, 2));
        const double seconds = thread_cpu_seconds() - start;
        ASSERT_FALSE(error) << shape.name << ": " << *error;
        ASSERT_TRUE(host.run()) << shape.name << ": " << host.transcript();
        EXPECT_EQ(host.transcript(), shape.transcript) << shape.name;
#ifdef NDEBUG
        EXPECT_LT(seconds, 1.0) << shape.name;
#else
        (void)seconds;
#endif
    }
}

}  // namespace
}  // namespace anvil::compiler::testing
