// The optimisation passes: each pass's effect as IR text before and after it (the function first
// goes through the steps of the round that come before it), and the constant folding tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/compiler/passes/round_analyses.hpp"
#include "anvil/compiler/pipeline.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"
#include "anvil/compiler/tests/ir_gen_support.hpp"

namespace anvil::compiler::testing {
namespace {

// Each case runs one round step, named by `pass`, on a script that has gone through every earlier
// step of kRoundSteps. `capture` turns on closure capture when the script is lowered.
struct PassCase {
    const char* pass;  // a step name of the round
    const char* title;
    const char* script;
    bool capture = false;
};

// The scripts take inputs from `g()` so they are not compile-time constants, and pass results to
// `f` so they stay used. The second test reuses the same scripts.
const PassCase kCases[] = {
    {"constant_folding", "arithmetic chains, conversions and what stays for run time",
     "var a = 2 + 3 * 4; var b = a * 2 - 1; f(b, 7 / 2, 7 div 2, -7 mod 3, 5.5 % 2, \"x\" + \"y\", 1 div 0, 1 < \"s\");"},
    {"constant_folding", "one-constant rewrites", "var x = g(); f(x + 1, x - 1, 1 + x, x == undefined, undefined != x, undefined ?? x, 5 ?? x);"},
    {"constant_folding", "constant keys and indexes move into the instruction",
     "var o = g(); o.a = o[$ \"b\"]; var arr = g(); arr[0] = arr[1]; f(o[5]);"},
    {"constant_folding", "branches on constants become jumps", "if (0) f(1); else f(2); if (\"a\" == \"a\") f(3);"},
    {"eliminate_copies", "chains of copies", "var a = g(); var b = a; var c = b; f(c); if (c) f(b);"},
    {"simplify_branches", "comparisons of numbers fuse into the branch",
     "var a = g() + 1; var b = g() + 2; if (a < b) f(1); if (!(a <= b)) f(2); if (a == g()) f(3);"},
    {"simplify_branches", "a comparison that may fail or has two uses stays",
     "var a = g(); var b = g(); if (a < b) f(1); var c = a + 1 < 3; if (c) f(2); f(c);"},
    {"simplify_branches", "a flag tested by two branches stays; one tested once fuses",
     "var a = g() + 1; var c = a < 3; if (c) f(1); if (c) f(2); var d = a > 1; if (d) f(3);"},
    {"simplify_branches", "null coalescing of a defined value", "var o = {}; var n = g() + 1; f(o ?? 1, n ?? 2, g() ?? 3);"},
    {"dead_code_elim", "unused values go, effects and what they need stay",
     "var a = 1 + 2; var b = g(); var unused = b == 3; var t = b.x; if (b) { var q = 5; } f(a); var k = b + 1;"},
    {"dead_code_elim", "a branch nothing depends on becomes a jump", "var a = g(); var r = 0; if (a) r = 1; else r = 2;"},
    {"dead_code_elim", "loops stay", "var i = g(); while (i) { }"},
    {"remove_unreachable_blocks", "blocks left behind by folded branches", "if (false) { f(1); } else { f(2); } f(3);"},
    {"remove_no_ops", "instructions overwritten by earlier passes", "var a = g(); var b = a; f(b, 1 + 2);"},
    {"branches_to_jumps", "a branch to one block twice", "var a = g(); if (a < 1) {} f(a);"},
    {"thread_empty_blocks", "jumps through empty blocks", "var a = g(); if (a) {} else {} while (false) {} f(a);"},
    {"block_simplification", "straight-line chains merge", "var a = g(); if (true) { f(a); } f(2); if (1 < 2) { f(3); }"},
    {"remove_unused_variables", "variables no instruction names any more",
     "var x = 1; var fn = function() { return x; }; var y = 2; var keep = function() { return y; }; f(keep);", true},
    {"remove_unused_shadow_vars", "shadow variables whose phi went", "var a = 0; if (g()) a = 1; var b = 0; if (g()) b = 2; f(a);"},
    {"remove_unused_this_scopes", "this-scopes of removed code", "if (false) { with (g()) { f(1); } } f(2);"},
    {"remove_unused_calls", "calls of removed code", "var a = g(); if (false) f(a);"},
    {"remove_unused_functions", "a nested function whose closure is gone",
     "var x = 1; var fn = function() { return x; }; f(2);", true},
};

class PassesTest : public IrTest {};

// The golden file concatenates one section per case: a header with the step name and title, the
// script, and the IR before and after that step.
TEST_F(PassesTest, EachPassBeforeAndAfter) {
    std::string out;
    for (const PassCase& c : kCases) {
        IrFlags flags;
        flags.closure_capture = c.capture;
        auto lowered = lower(c.script, flags);
        ASSERT_TRUE(lowered) << c.script;
        ir::Function f = std::move(*lowered);
        // As in a round: nested functions are optimised before their parent.
        for (auto [id, nested] : f.functions) optimize(nested);
        const passes::RoundStep* step = nullptr;
        // Steps before the target run on `f`, and the loop stops at the target without running it.
        // If no step has that name, the whole round runs and `step` stays null, which fails the
        // next assertion.
        for (const passes::RoundStep& s : passes::kRoundSteps) {
            if (std::strcmp(s.name, c.pass) == 0) {
                step = &s;
                break;
            }
            s.run(f);
        }
        ASSERT_NE(step, nullptr) << c.pass;
        out += std::string("=== ") + c.pass + ": " + c.title + "\n" + c.script + "\n--- before\n" + ir::display(f);
        step->run(f);
        out += "--- after\n" + ir::display(f);
    }
    // The golden path is built from the ANVIL_COMPILER_GOLDEN directory.
    expect_golden(std::string(ANVIL_COMPILER_GOLDEN) + "/passes.ir", out);
}

// Inside a round, simplify_branches hands its types and effects, updated for its own rewrites, to
// the dead code elimination after it: they must be what a fresh computation finds, in both rounds.
TEST_F(PassesTest, HandedOnTypesAndEffectsEqualAFreshComputation) {
    std::vector<std::string> scripts = {
        "var s = 0; for (var i = 0; i < 10; i++) { if (i % 2 == 0) s += i * 0.5; else s -= 1; } f(s);",
        "var n = g(); var t = 0; while (t < n) { t = t + 1; if (!(t <= 3)) f(t); } f(t ?? 1, n ?? 2);",
        "var a = g() + 1; var k = a > 2 ? a : -a; while (!(k < 1)) { k = k / 2; } f(k == a, k != undefined);",
        "var o = {x: 1}; var v = o ?? 3; var w = 0; repeat (3) { w += v.x; } if (w >= 3) f(w); if (is_undefined(w)) f(0);",
    };
    // Four scripts chosen for loops, comparisons and null coalescing are checked first, then every
    // PassCase script.
    for (const PassCase& c : kCases) scripts.emplace_back(c.script);
    size_t fused_branches = 0;
    for (const std::string& script : scripts) {
        auto lowered = lower(script, IrFlags{});
        ASSERT_TRUE(lowered) << script;
        ir::Function f = std::move(*lowered);
        for (auto [id, nested] : f.functions) optimize(nested);
        // Two rounds run, each inside its own RoundScope. A round runs the steps up to and
        // including simplify_branches, compares the analysis it hands on against a fresh one, and
        // then runs the rest, so round two starts from round one's output.
        for (int round = 0; round < 2; ++round) {
            passes::detail::RoundScope scope;
            size_t k = 0;
            for (; k < std::size(passes::kRoundSteps); ++k) {
                passes::kRoundSteps[k].run(f);
                // The step is found by comparing run pointers. The break leaves `k` at
                // simplify_branches, and the remaining steps start at k + 1 further down.
                if (passes::kRoundSteps[k].run == passes::simplify_branches) break;
            }
            const analysis::TypesAndEffects* handed = passes::detail::types_and_effects_left(f);
            ASSERT_NE(handed, nullptr) << script;
            const analysis::TypesAndEffects fresh = analysis::types_and_effects(f);
            // For every instruction, both analyses must either have facts or lack them. Where they
            // have facts, type, may_fail, state effect, the variable and shadow effect kinds, and
            // has_effect must all agree.
            for (auto [id, entry] : f.instructions) {
                const analysis::InstFacts* h = handed->facts.get(id);
                const analysis::InstFacts* e = fresh.facts.get(id);
                ASSERT_EQ(h != nullptr, e != nullptr) << script << " I" << id.index;
                if (!e) continue;
                EXPECT_EQ(h->ty, e->ty) << script << " I" << id.index;
                EXPECT_EQ(h->may_fail, e->may_fail) << script << " I" << id.index;
                EXPECT_EQ(h->state_effect, e->state_effect) << script << " I" << id.index;
                EXPECT_EQ(h->variable_effect.kind, e->variable_effect.kind) << script << " I" << id.index;
                EXPECT_EQ(h->shadow_effect.kind, e->shadow_effect.kind) << script << " I" << id.index;
                EXPECT_EQ(h->has_effect(), e->has_effect()) << script << " I" << id.index;
            }
            // The same check per block for branch_may_fail.
            for (auto [b, block] : f.blocks) {
                const bool* h = handed->branch_may_fail.get(b);
                const bool* e = fresh.branch_may_fail.get(b);
                ASSERT_EQ(h != nullptr, e != nullptr) << script << " B" << b.index;
                if (e) EXPECT_EQ(*h, *e) << script << " B" << b.index;
                if (const auto* br = block.exit.get_if<ir::exit::Branch>())
                    fused_branches += br->condition.kind != ir::BranchCondition::Kind::IsTrue &&
                                      br->condition.kind != ir::BranchCondition::Kind::IsFalse;
            }
            for (++k; k < std::size(passes::kRoundSteps); ++k) passes::kRoundSteps[k].run(f);
        }
    }
    EXPECT_GT(fused_branches, 10u);  // the scripts exercise the fusions the hand-on must account for
}

// The folding tables: binary and unary operators on two constants.
struct FoldCase {
    ir::BinOp op;
    Constant left, right;
    // An empty optional means the binary instruction must stay unfolded.
    std::optional<Constant> expect;  // nothing: left unfolded
};

Constant I(int64_t v) { return Constant::integer(v); }
Constant F(double v) { return Constant::number(v); }
Constant B(bool v) { return Constant::boolean(v); }
const Constant U = Constant::undefined();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds one block holding two constants, the binary operation and a return of its result. It runs
// constant_folding and returns the constant the operation was replaced by, or nothing if it stayed
// a Binary.
std::optional<Constant> fold_binary(ir::BinOp op, Constant l, Constant r) {
    IrBuilder b(1);
    ir::InstId a = b.add(0, ir::op::Constant{l});
    ir::InstId c = b.add(0, ir::op::Constant{r});
    ir::InstId x = b.add(0, ir::op::Binary{op, a, c});
    b.ret(0, x);
    passes::constant_folding(b.f);
    if (const auto* k = b.f.inst(x).get_if<ir::op::Constant>()) return k->value;
    return std::nullopt;
}

TEST_F(PassesTest, BinaryFoldingTable) {
    Constant s1 = Constant::string(names.intern("1"));
    Constant sa = Constant::string(names.intern("a"));
    // `sa` and `sa2` are built separately from the same text, so equality folds by content, while
    // adding two strings is not folded at all.
    Constant sa2 = Constant::string(names.intern("a"));
    using O = ir::BinOp;
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // Integer arithmetic wraps at 64 bits: max + 1 gives min, and min div -1 gives min. `div`
    // truncates toward zero, including on floats (7.9 div 2 is 3), and `%` keeps the dividend's
    // sign (-7 % 3 is -1). Booleans add as integers. Equality crosses integers, floats and
    // booleans but not strings and numbers, and compares 2^53 + 1 with 2^53 exactly. Shift counts
    // act as reduced modulo 64: 64 shifts by 0 and -1 by 63. In And and Or, 0.5 and undefined
    // count as false.
    const FoldCase cases[] = {
        {O::Add, I(kMax), I(1), I(kMin)},
        {O::IDiv, I(kMin), I(-1), I(kMin)},
        {O::Rem, I(17), I(-1), I(0)},
        {O::Div, I(7), I(2), F(3.5)},
        {O::IDiv, I(7), I(2), I(3)},
        {O::IDiv, I(-7), I(2), I(-3)},
        {O::IDiv, F(7.9), I(2), I(3)},
        {O::Rem, I(-7), I(3), I(-1)},
        {O::Rem, F(5.5), I(2), F(1.5)},
        {O::Add, B(true), B(true), I(2)},
        {O::Add, B(true), F(0.5), F(1.5)},
        {O::Add, sa, sa2, std::nullopt},
        {O::Add, U, I(1), std::nullopt},
        {O::Equal, U, U, B(true)},
        {O::Equal, sa, sa2, B(true)},
        {O::Equal, I(1), F(1.0), B(true)},
        {O::Equal, B(true), I(1), B(true)},
        {O::Equal, s1, I(1), B(false)},
        {O::Equal, U, I(0), B(false)},
        {O::Equal, I(9007199254740993), F(9007199254740992.0), B(false)},
        {O::Equal, F(kNaN), F(kNaN), B(false)},
        {O::NotEqual, F(kNaN), F(kNaN), B(true)},
        {O::LessThan, I(1), sa, std::nullopt},
        {O::LessThan, F(kNaN), I(1), B(false)},
        {O::GreaterEqual, I(3), F(2.5), B(true)},
        {O::BitShiftLeft, I(1), I(64), I(1)},
        {O::BitShiftLeft, I(1), I(-1), I(kMin)},
        {O::BitShiftRight, I(-8), I(1), I(-4)},
        {O::BitAnd, F(6.9), I(3), I(2)},
        {O::And, sa, I(1), B(true)},
        {O::Or, U, F(0.5), B(false)},
        {O::Xor, I(1), I(0), B(true)},
        {O::NullCoalesce, U, sa, sa},
        {O::NullCoalesce, I(5), U, I(5)},
        // Division by zero is left to run time, where it is an error.
        {O::Rem, I(7), I(0), std::nullopt},
        {O::IDiv, I(7), I(0), std::nullopt},
        {O::IDiv, I(7), F(0.5), std::nullopt},
        {O::Div, I(1), I(0), F(std::numeric_limits<double>::infinity())},
    };
    // A case fails if folding happened when it should not have, or did not happen when it should.
    // When both have a value, that value must be identical to the expected one.
    for (const FoldCase& c : cases) {
        std::optional<Constant> got = fold_binary(c.op, c.left, c.right);
        std::string what = std::string(ir::name(c.op)) + "(" + c.left.debug() + ", " + c.right.debug() + ")";
        ASSERT_EQ(got.has_value(), c.expect.has_value()) << what << " gave " << (got ? got->debug() : "nothing");
        if (got) EXPECT_TRUE(got->identical(*c.expect)) << what << " gave " << got->debug();
    }
}

TEST_F(PassesTest, UnaryFoldingTable) {
    struct Case {
        ir::UnOp op;
        Constant in;
        std::optional<Constant> expect;
    };
    using O = ir::UnOp;
    Constant empty = Constant::string(names.intern(""));
    // Test counts 0.5 as false and 0.51 as true, and the empty string as true. BitNeg truncates
    // first, so 1.5 gives -2, NaN gives -1 and true gives -2. Neg of 0.0 gives -0.0 and of true
    // gives the integer -1. Neg of a string and Increment of undefined stay unfolded. Increment
    // wraps max to min.
    const Case cases[] = {
        {O::Test, F(0.5), B(false)},      {O::Test, F(0.51), B(true)},    {O::Test, empty, B(true)},
        {O::Not, I(0), B(true)},          {O::IsDefined, U, B(false)},    {O::IsUndefined, U, B(true)},
        {O::BitNeg, F(1.5), I(-2)},       {O::BitNeg, F(kNaN), I(-1)},    {O::BitNeg, B(true), I(-2)},
        {O::Neg, F(0.0), F(-0.0)},        {O::Neg, B(true), I(-1)},       {O::Neg, empty, std::nullopt},
        {O::Increment, I(std::numeric_limits<int64_t>::max()), I(std::numeric_limits<int64_t>::min())},
        {O::Decrement, F(1.5), F(0.5)},   {O::Increment, U, std::nullopt},
    };
    for (const Case& c : cases) {
        // The same one-block shape as fold_binary, with a unary operation in place of the binary
        // one.
        IrBuilder b(1);
        ir::InstId a = b.add(0, ir::op::Constant{c.in});
        ir::InstId x = b.add(0, ir::op::Unary{c.op, a});
        b.ret(0, x);
        passes::constant_folding(b.f);
        const auto* k = b.f.inst(x).get_if<ir::op::Constant>();
        std::string what = std::string(ir::name(c.op)) + "(" + c.in.debug() + ")";
        ASSERT_EQ(k != nullptr, c.expect.has_value()) << what;
        if (k) EXPECT_TRUE(k->value.identical(*c.expect)) << what << " gave " << k->value.debug();
    }
}

TEST_F(PassesTest, UnreachableBlocksAreNotFolded) {
    // Block 0 returns at once and nothing jumps to block 1, so folding must leave that block's Add
    // of 1 and 2 as a Binary.
    IrBuilder b(2);
    b.ret(0);
    ir::InstId l = b.integer(1, 1);
    ir::InstId r = b.integer(1, 2);
    ir::InstId x = b.add(1, ir::op::Binary{ir::BinOp::Add, l, r});
    b.ret(1, x);
    passes::constant_folding(b.f);
    EXPECT_TRUE(b.f.inst(x).is<ir::op::Binary>());
}

}  // namespace
}  // namespace anvil::compiler::testing
