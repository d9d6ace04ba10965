// Code generation: the constant table, stack pushes, and golden listings (operands and bytes) of
// small functions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anvil/compiler/code_gen/generate.hpp"
#include "anvil/testing/script_host.hpp"
#include "anvil/compiler/tests/support.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler::code_gen {
namespace {

using compiler::testing::ScriptHost;

// Each add returns the index of an equal constant already in the table, otherwise the next free
// index. Constants are equal only when both kind and bits match. 0.0 and -0.0 get indexes 0 and 1
// because their bits differ. Integer 0 and boolean false also get entries apart from number 0.0.
// The second NaN reuses index 5 because its bits match the first. The interned string reuses index
// 6. That leaves 8 distinct constants.
TEST(ConstantTable, DeduplicatesByKindAndBitPattern) {
    vm::Interpreter interp;
    vm::String* s = vm::intern_string(interp.context(), "s");
    ConstantTable t;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Constant c;
        uint16_t index;
    } cases[] = {
        {Constant::number(0.0), 0},   {Constant::number(-0.0), 1}, {Constant::number(0.0), 0},
        {Constant::integer(0), 2},    {Constant::boolean(false), 3}, {Constant::undefined(), 4},
        {Constant::number(nan), 5},   {Constant::number(nan), 5},  {Constant::string(s), 6},
        {Constant::string(s), 6},     {Constant::integer(0), 2},   {Constant::boolean(true), 7},
    };
    for (const Case& c : cases) {
        auto r = t.add(c.c);
        ASSERT_TRUE(r);
        // The debug form names the constant whose index came out wrong.
        EXPECT_EQ(*r, c.index) << c.c.debug();
    }
    EXPECT_EQ(t.constants().size(), 8u);
}

// Indexes are 16 bits, so the table holds indexes 0 to 65535 and no more.
TEST(ConstantTable, HoldsAtMost65536Constants) {
    ConstantTable t;
    for (int64_t i = 0; i < 65536; ++i) ASSERT_TRUE(t.add(Constant::integer(i)));
    // Once the table is full, adding a value it already holds still succeeds, because the earlier
    // index is returned before any room is needed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*t.add(Constant::integer(65535)), 65535);
    // A new value after the 65536th is refused with an error, not wrapped to index 0.
    auto over = t.add(Constant::integer(65536));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "too many constants used");
}

// push_values emits one four-register push for each whole group of four, then a single push for
// the rest. For example, 10 registers become 4 + 4 + 2, and 0 registers emit nothing.
TEST(PushValues, GroupsOfFourThenTheRest) {
    struct Case {
        size_t n;
        std::string ops;
    } cases[] = {{0, ""},
                 {1, "stack_push_1 r0;"},
                 {4, "stack_push_4 r0 r1 r2 r3;"},
                 {5, "stack_push_4 r0 r1 r2 r3;stack_push_1 r4;"},
                 {7, "stack_push_4 r0 r1 r2 r3;stack_push_3 r4 r5 r6;"},
                 {10, "stack_push_4 r0 r1 r2 r3;stack_push_4 r4 r5 r6 r7;stack_push_2 r8 r9;"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> regs;
        // Registers are numbered 0 to n-1, so the listing also shows that they keep their order
        // within and across groups.
        for (size_t i = 0; i < c.n; ++i) regs.push_back(uint8_t(i));
        std::vector<std::pair<vm::Instruction, util::Span>> code;
        push_values(code, regs, util::Span{});
        std::string text;
        for (const auto& [in, span] : code) text += in.to_string() + ";";
        EXPECT_EQ(text, c.ops) << c.n;
    }
}

// Errors come back in place of the listing, so a failed compile shows up as a golden mismatch that
// carries the message. Otherwise the listings of every output function are joined in output order.
// `rounds` is the number of optimisation rounds.
std::string compile_listing(const std::string& source, uint8_t rounds) {
    ScriptHost host;
    auto error = host.compile({{"listing.gml", source}}, CompileSettings::with(true, rounds));
    if (error) return *error;
    std::string out;
    for (const CompiledFunction& f : host.output().functions) out += compiler::testing::bytecode_listing(*f.prototype);
    return out;
}

const char* kListingSource = R"(function call5(f) {
    return f(1, 2, 3, 4, 5);
}
function branch_true_next(a, b) {
    if (a < b) return 1;
    return 2;
}
function branch_false_next(a, b) {
    while (a > b) a -= 1;
    return a;
}
function defined_or(a) {
    return a ?? "none";
}
function ordered_numbers(a, b) {
    var x = a * 1;
    var y = b * 1;
    if (x < y) return 1;
    if (!(x >= y)) return 2;
    if (x > y) {} else return 3;
    return 4;
}
)";

TEST(CodeGen, ListingsWithoutOptimisation) {
    compiler::testing::expect_golden(std::string(ANVIL_COMPILER_GOLDEN) + "/codegen_unoptimised.txt",
                                     compile_listing(kListingSource, 0));
}

// Same source with two optimisation rounds; the two golden files differ only in what the rounds
// change.
TEST(CodeGen, ListingsWithTwoRounds) {
    compiler::testing::expect_golden(std::string(ANVIL_COMPILER_GOLDEN) + "/codegen_optimised.txt",
                                     compile_listing(kListingSource, 2));
}

}  // namespace
}  // namespace anvil::compiler::code_gen
