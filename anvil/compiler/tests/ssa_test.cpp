// SSA conversion, shadow reduction, types and effects, change sets and upsilon reachability.

#include <gtest/gtest.h>

#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/analysis/vec_change_set.hpp"
#include "anvil/compiler/code_gen/upsilon_reachability.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"
#include "anvil/compiler/tests/ir_gen_support.hpp"
#include "anvil/compiler/tests/verify_support.hpp"
#include "anvil/util/testing/golden.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;
using testing::IrBuilder;

std::string golden_path(const std::string& file) {
    return anvil::test_support::source_dir() + "/anvil/compiler/tests/golden/" + file;
}

class SsaTest : public testing::IrTest {};

// Each script before conversion, after SSA conversion and after shadow reduction.
TEST_F(SsaTest, ConversionAndReductionMatchTheGoldenTexts) {
    struct Case {
        const char* name;
        const char* source;
        IrFlags flags = {};
    };
    const std::vector<Case> cases = {
        {"read with no assignment", "var x; f(x);"},
        {"assigned on one arm only", "var x; if (a) x = 1; f(x);"},
        {"assigned on both arms", "var x; if (a) x = 1; else x = 2; f(x);"},
        {"both arms pass one value", "var x = g(); var y; if (a) y = x; else y = x; f(y);"},
        {"loop", "var i = 0; while (i < 10) i += 1; f(i);"},
        {"captured variable keeps its storage", "var x = 1; f = function() { return x; }; x = 2;",
         IrFlags{false, true, true, true}},
        {"statics keep their storage", "static s = 0; s += 1;"},
    };
    std::string out;
    for (const Case& c : cases) {
        auto f = lower(c.source, c.flags);
        ASSERT_TRUE(f) << c.name;
        out += "=== " + std::string(c.name) + "\n" + c.source + "\n--- lowered\n" + display(*f);
        analysis::ssa_conversion(*f);
        out += "--- ssa\n" + display(*f);
        EXPECT_EQ(testing::verify_all(*f), "") << c.name;
        ASSERT_TRUE(analysis::shadow_reduction(*f));
        out += "--- reduced\n" + display(*f);
        EXPECT_EQ(testing::verify_all(*f), "") << c.name;
        // A second conversion finds nothing left to do.
        std::string before = display(*f);
        analysis::ssa_conversion(*f);
        EXPECT_EQ(display(*f), before) << c.name;
    }
    testing::expect_golden(golden_path("ssa.ir"), out);
}

TEST(SsaConversion, SameTargetTwiceAppendsTwoUpsilons) {
    // B0: open v; set v 1; branch -> B1 / B1.  B1 is a join of the two edges only if a phi is
    // placed there: make B1 a loop header so it gets one.
    IrBuilder b(3);
    VarId v = b.owned();
    b.add(0, op::OpenVar{v});
    b.add(0, op::SetVar{v, b.integer(0, 1)});
    InstId c = b.integer(0, 0);
    b.branch(0, c, 1, 1);
    InstId x = b.add(1, op::GetVar{v});
    b.add(1, op::SetVar{v, b.integer(1, 2)});
    b.branch(1, x, 1, 2);
    analysis::ssa_conversion(b.f);
    size_t upsilons = 0;
    for (InstId id : b.block(0).instructions) upsilons += b.f.inst(id).is<op::Upsilon>();
    EXPECT_EQ(upsilons, 2u);
    EXPECT_TRUE(analysis::shadow_reduction(b.f));
    upsilons = 0;
    for (InstId id : b.block(0).instructions) upsilons += b.f.inst(id).is<op::Upsilon>();
    EXPECT_EQ(upsilons, 1u);  // the first of the two is dead
    EXPECT_EQ(testing::verify_all(b.f), "");
}

TEST(SsaConversion, UnreachableBlocksAreLeftAlone) {
    IrBuilder b(2);
    VarId v = b.owned();
    b.add(0, op::OpenVar{v});
    b.add(0, op::SetVar{v, b.integer(0, 1)});
    InstId dead_read = b.add(1, op::GetVar{v});
    analysis::ssa_conversion(b.f);
    EXPECT_TRUE(b.f.inst(dead_read).is<op::GetVar>());
    EXPECT_TRUE(b.f.inst(b.block(0).instructions.at(0)).is<op::NoOp>());
}

// A function with no write of a converted variable still has its opens, closes and reads
// converted; a variable is converted once the nested function that captured it is gone.
TEST(SsaConversion, ConvertsEveryAccessEvenWithoutAWrite) {
    struct Case {
        const char* name;
        InstKind kind;  // the one access of the variable
        bool captured;  // by a nested function, removed before the second conversion
        InstKind first, second;  // the access after the first and after the second conversion
    };
    const Case cases[] = {
        {"open alone", InstKind::OpenVar, false, InstKind::NoOp, InstKind::NoOp},
        {"close alone", InstKind::CloseVar, false, InstKind::NoOp, InstKind::NoOp},
        {"read alone", InstKind::GetVar, false, InstKind::Constant, InstKind::Constant},
        {"captured read", InstKind::GetVar, true, InstKind::GetVar, InstKind::Constant},
        {"captured open", InstKind::OpenVar, true, InstKind::OpenVar, InstKind::NoOp},
    };
    for (const Case& c : cases) {
        IrBuilder b(1);
        const VarId v = b.owned();
        const VarId kept = b.f.variables.insert(Variable::static_var(Constant::integer(3)));
        Instruction access = op::GetVar{v};
        if (c.kind == InstKind::OpenVar) access = op::OpenVar{v};
        if (c.kind == InstKind::CloseVar) access = op::CloseVar{v};
        const InstId id = b.add(0, access);
        const InstId kept_read = b.add(0, op::GetVar{kept});
        b.ret(0);
        std::optional<FuncId> nested;
        if (c.captured) {
            Function inner(FunctionRef::expression(util::Span(0, 1)));
            inner.variables.insert(Variable::upper(v));
            nested = b.f.functions.insert(std::move(inner));
        }
        analysis::ssa_conversion(b.f);
        EXPECT_EQ(b.f.inst(id).kind(), c.first) << c.name;
        if (nested) b.f.functions.remove(*nested);
        analysis::ssa_conversion(b.f);
        EXPECT_EQ(b.f.inst(id).kind(), c.second) << c.name;
        EXPECT_TRUE(b.f.inst(kept_read).is<op::GetVar>()) << c.name;
    }
}

TEST(ShadowReduction, DifferentValuesKeepThePhiAndAPhiReadByNothingStays) {
    IrBuilder b(4);
    ShadowVar s = b.shadow();
    InstId c = b.integer(0, 1);
    b.branch(0, c, 1, 2);
    b.add(1, op::Upsilon{s, b.integer(1, 5)});
    b.jump(1, 3);
    b.add(2, op::Upsilon{s, b.integer(2, 6)});
    b.jump(2, 3);
    InstId phi = b.add(3, op::Phi{s});
    ASSERT_TRUE(analysis::shadow_reduction(b.f));
    EXPECT_TRUE(b.f.inst(phi).is<op::Phi>());
    EXPECT_TRUE(b.f.inst(b.block(1).instructions.back()).is<op::Upsilon>());
}

TEST(ShadowReduction, AnErrorLeavesTheFunctionUnchanged) {
    IrBuilder b(1);
    ShadowVar s = b.shadow();
    InstId c = b.integer(0, 1);
    InstId up = b.add(0, op::Upsilon{s, c});
    b.add(0, op::Phi{s});
    b.add(0, op::Phi{s});
    auto r = analysis::shadow_reduction(b.f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, analysis::ShadowVerificationError::Kind::ShadowReused);
    EXPECT_TRUE(b.f.inst(up).is<op::Upsilon>());
}

TEST(ShadowReduction, FunctionsWithoutPhisAreUnchanged) {
    IrBuilder b(1);
    b.integer(0, 1);
    std::string before = display(b.f);
    ASSERT_TRUE(analysis::shadow_reduction(b.f));
    EXPECT_EQ(display(b.f), before);
}

using analysis::ValueType;

TEST(TypesAndEffects, FactsPerKind) {
    IrBuilder b(3);
    InstId undef = b.undefined(0);
    InstId one = b.integer(0, 1);
    InstId str = b.add(0, op::Constant{Constant::string(nullptr)});
    InstId obj = b.add(0, op::NewObject{});
    InstId coalesce_undef = b.add(0, op::Binary{BinOp::NullCoalesce, undef, one});
    InstId coalesce_obj = b.add(0, op::Binary{BinOp::NullCoalesce, obj, one});
    InstId sum = b.add(0, op::Binary{BinOp::Add, one, one});
    InstId concat = b.add(0, op::Binary{BinOp::Add, one, str});
    InstId eq = b.add(0, op::Binary{BinOp::Equal, str, obj});
    InstId neg = b.add(0, op::Unary{UnOp::Neg, one});
    InstId neg_any = b.add(0, op::Unary{UnOp::Neg, obj});
    CallScope cs = b.call_scope();
    InstId call = b.open_call(0, cs);
    InstId ret = b.add(0, op::GetReturn{cs, 0});
    InstId close = b.add(0, op::CloseCall{cs});
    InstId cmp_source = b.add(0, op::GetMagic{nullptr});
    b.block(0).exit = exit::Branch{BranchCondition::binary(BranchCondition::Kind::LessThan, cmp_source, one), b[1], b[1]};
    InstId dead = b.integer(2, 9);  // B2 is unreachable
    auto t = analysis::types_and_effects(b.f);
    EXPECT_EQ(t[coalesce_undef].ty, ValueType::Number);
    EXPECT_EQ(t[coalesce_obj].ty, ValueType::Object);
    EXPECT_FALSE(t[sum].may_fail);
    EXPECT_TRUE(t[concat].may_fail);
    EXPECT_EQ(t[concat].ty, ValueType::Number);
    EXPECT_FALSE(t[eq].may_fail);
    EXPECT_FALSE(t[neg].may_fail);
    EXPECT_TRUE(t[neg_any].may_fail);
    EXPECT_TRUE(t[call].has_effect());
    EXPECT_FALSE(t[ret].has_effect());
    EXPECT_TRUE(t[close].has_effect());
    EXPECT_EQ(t[ret].ty, ValueType::Any);
    EXPECT_EQ(t[str].ty, ValueType::String);
    EXPECT_FALSE(t[obj].has_effect());
    EXPECT_TRUE(t.branch_may_fail[b[0]]);
    EXPECT_FALSE(t.facts.contains(dead));
    EXPECT_FALSE(t.branch_may_fail.contains(b[1]));
}

TEST(TypesAndEffects, PhiJoins) {
    // B0 branches to B1 and B2, which pass an integer and a float (or a string) to B3's phi.
    for (bool string_arm : {false, true}) {
        IrBuilder b(4);
        ShadowVar s = b.shadow();
        b.branch(0, b.integer(0, 1), 1, 2);
        b.add(1, op::Upsilon{s, b.integer(1, 1)});
        b.jump(1, 3);
        InstId other = string_arm ? b.add(2, op::Constant{Constant::string(nullptr)})
                                  : b.add(2, op::Constant{Constant::number(2.5)});
        b.add(2, op::Upsilon{s, other});
        b.jump(2, 3);
        InstId phi = b.add(3, op::Phi{s});
        auto t = analysis::types_and_effects(b.f);
        EXPECT_EQ(t[phi].ty, string_arm ? ValueType::Any : ValueType::Number);
        EXPECT_EQ(t[phi].shadow_effect.kind, analysis::ShadowEffect::Kind::Read);
    }
}

// A loop phi takes in the value that arrives over the back edge, so an operation on it that may
// fail is never taken for one that cannot.
TEST(TypesAndEffects, LoopPhisTakeInBackEdgeValues) {
    // B0: upsilon s 1; jump B1.  B1: p = phi s; n = neg p; m = get_magic; upsilon s m;
    // branch -> B1 / B2.
    IrBuilder b(3);
    ShadowVar s = b.shadow();
    b.add(0, op::Upsilon{s, b.integer(0, 1)});
    b.jump(0, 1);
    InstId p = b.add(1, op::Phi{s});
    InstId n = b.add(1, op::Unary{UnOp::Neg, p});
    InstId m = b.add(1, op::GetMagic{nullptr});
    b.add(1, op::Upsilon{s, m});
    b.branch(1, p, 1, 2);
    auto t = analysis::types_and_effects(b.f);
    EXPECT_EQ(t[p].ty, ValueType::Any);
    EXPECT_TRUE(t[n].may_fail);

    // An ordering branch on the phi: numbers on the first sweep, any value once the back edge's
    // value is in. The branch may fail by the final facts.
    b.block(1).exit = exit::Branch{BranchCondition::binary(BranchCondition::Kind::LessThan, p, n), b[1], b[2]};
    auto again = analysis::types_and_effects(b.f);
    EXPECT_TRUE(again.branch_may_fail[b[1]]);
    EXPECT_FALSE(again.branch_may_fail.contains(b[0]));
}

TEST(VecChangeSet, AppliesInsertionsAndRemovalsInOnePass) {
    auto ids = [](std::initializer_list<uint32_t> v) {
        std::vector<InstId> out;
        for (uint32_t i : v) out.push_back(InstId(i, 1));
        return out;
    };
    analysis::VecChangeSet set;
    std::vector<InstId> list = ids({1, 2});
    set.apply(list);
    EXPECT_EQ(list, ids({1, 2}));
    set.insert(0, InstId(7, 1));
    set.insert(2, InstId(9, 1));
    set.insert(0, InstId(8, 1));
    set.apply(list);
    EXPECT_EQ(list, ids({7, 8, 1, 2, 9}));
    list = ids({1, 2});
    set.remove(0);
    set.insert(0, InstId(5, 1));
    set.apply(list);
    EXPECT_EQ(list, ids({5, 2}));
    EXPECT_TRUE(set.empty());
}

TEST(VecChangeSetDeathTest, ImpossibleEditsStopTheProgram) {
    analysis::VecChangeSet set;
    std::vector<InstId> list{InstId(1, 1), InstId(2, 1)};
    EXPECT_DEATH(
        {
            set.remove(0);
            set.remove(0);
            set.apply(list);
        },
        "index removed more than once");
    EXPECT_DEATH(
        {
            set.remove(0);
            set.remove(1);
            set.remove(1);
            set.apply(list);
        },
        "index removed more than once");
}

TEST(UpsilonReachability, WritesStopAtThePhiBlock) {
    // B0: upsilon s a; jump B1.  B1 (header): phi s; branch -> B2 / B3.  B2: upsilon s b; jump B1.
    IrBuilder b(4);
    ShadowVar s = b.shadow();
    b.add(0, op::Upsilon{s, b.integer(0, 1)});
    b.jump(0, 1);
    InstId p = b.add(1, op::Phi{s});
    b.branch(1, p, 2, 3);
    b.add(2, op::Upsilon{s, b.integer(2, 2)});
    b.jump(2, 1);
    auto live = analysis::shadow_liveness(b.f);
    ASSERT_TRUE(live);
    auto r = code_gen::UpsilonReachability::compute(b.f, *live, s);
    using W = code_gen::UpsilonReachability::Write;
    EXPECT_EQ(r.starts, (std::vector<W>{{b[0], 1}, {b[2], 1}}));
    EXPECT_EQ(r.reach.at(b[0]), (std::vector<W>{{b[0], 1}}));
    EXPECT_EQ(r.reach.at(b[2]), (std::vector<W>{{b[2], 1}}));
    EXPECT_TRUE(r.reach.at(b[1]).empty());
}

}  // namespace
}  // namespace anvil::compiler
