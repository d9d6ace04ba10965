// Every verification error of the intermediate form, triggered by a small hand-built function.

#include <gtest/gtest.h>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_arguments.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;
using testing::IrBuilder;
using analysis::InstructionReferenceError;

std::string reference_error(const Function& f) {
    auto r = analysis::verify_instructions(f);
    return r ? "ok" : r.error().to_string();
}

TEST(VerifyInstructions, EmptyFunctionPasses) {
    IrBuilder b(2);
    b.jump(0, 1);
    EXPECT_EQ(reference_error(b.f), "ok");
    EXPECT_TRUE(analysis::verify_arguments(b.f));
}

TEST(VerifyInstructions, EachReferenceError) {
    {  // a jump to a removed block names the jumping block
        IrBuilder b(3);
        b.jump(0, 2);
        b.f.blocks.remove(b[2]);
        auto r = analysis::verify_instructions(b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, InstructionReferenceError::Kind::InvalidSuccessor);
        EXPECT_EQ(r.error().successor, b[2]);
        EXPECT_EQ(r.error().to_string(), "B0 successor is invalid");
    }
    {  // a listed instruction that was removed; a stale id (older generation) counts as missing
        IrBuilder b(1);
        b.integer(0, 1);
        InstId gone = b.integer(0, 2);
        b.f.instructions.remove(gone);
        b.f.add_instruction(op::NoOp{}, {});  // reuses the slot with a newer generation
        EXPECT_EQ(reference_error(b.f), "instruction B0:1 is invalid");
    }
    {  // an operand that produces no value
        IrBuilder b(1);
        VarId v = b.owned();
        InstId c = b.integer(0, 1);
        InstId set = b.add(0, op::SetVar{v, c});
        b.add(0, op::Copy{set});
        EXPECT_EQ(reference_error(b.f), "instruction B0:2 references invalid source");
    }
    {  // using a phi or a get_return passes; an upsilon does not
        IrBuilder b(1);
        ShadowVar s = b.shadow();
        InstId phi = b.add(0, op::Phi{s});
        InstId up = b.add(0, op::Upsilon{s, phi});
        b.add(0, op::Copy{phi});
        EXPECT_EQ(reference_error(b.f), "ok");
        b.add(0, op::Copy{up});
        EXPECT_EQ(reference_error(b.f), "instruction B0:3 references invalid source");
    }
    {  // an exit operand is checked at the position of the exit
        IrBuilder b(1);
        CallScope cs = b.call_scope();
        b.open_call(0, cs);
        InstId close = b.add(0, op::CloseCall{cs});
        b.ret(0, close);
        EXPECT_EQ(reference_error(b.f), "instruction B0:3 references invalid source");
    }
    {
        IrBuilder b(1);
        VarId v = b.owned();
        b.f.variables.remove(v);
        b.add(0, op::GetVar{v});
        EXPECT_EQ(reference_error(b.f), "instruction B0:0 references invalid variable");
    }
    {
        IrBuilder b(1);
        b.add(0, op::Phi{ShadowVar(4, 1)});
        EXPECT_EQ(reference_error(b.f), "instruction B0:0 references invalid shadow variable");
    }
    {
        IrBuilder b(1);
        b.add(0, op::OpenThisScope{ThisScope(0, 1)});
        EXPECT_EQ(reference_error(b.f), "instruction B0:0 references invalid 'this' scope");
    }
    {
        IrBuilder b(1);
        b.add(0, op::Closure{FuncId(0, 1), true});
        EXPECT_EQ(reference_error(b.f), "instruction B0:0 references invalid sub-function");
    }
}

TEST(VerifyArguments, PositionsBelowTheParameterCount) {
    IrBuilder b(1);
    b.add(0, op::FixedArgument{0});
    b.add(0, op::FixedArgument{1});
    b.f.num_parameters = 2;
    EXPECT_TRUE(analysis::verify_arguments(b.f));
    b.f.num_parameters = 1;
    auto r = analysis::verify_arguments(b.f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().index, 1u);
    EXPECT_EQ(r.error().to_string(), "instruction at B0:1 references argument that is out of range");
    b.f.num_parameters = 0;
    EXPECT_EQ(analysis::verify_arguments(b.f).error().location, (InstLocation{b[0], 0}));
}

std::string instruction_error(const Function& f) {
    auto r = analysis::instruction_liveness(f);
    return r ? "ok" : r.error().to_string();
}

TEST(InstructionLiveness, EachVerificationError) {
    {  // listed twice in one block
        IrBuilder b(1);
        InstId c = b.integer(0, 1);
        b.block(0).instructions.push_back(c);
        EXPECT_EQ(instruction_error(b.f), "instruction appears multiple times");
    }
    {  // listed in an unreachable block too
        IrBuilder b(2);
        InstId c = b.integer(0, 1);
        b.block(1).instructions.push_back(c);
        EXPECT_EQ(instruction_error(b.f), "instruction appears multiple times");
    }
    {  // uses itself
        IrBuilder b(1);
        InstId self = b.add(0, op::Copy{InstId()});
        b.f.inst(self).get_if<op::Copy>()->source = self;
        EXPECT_EQ(instruction_error(b.f), "instruction does not dominate its uses");
    }
    {  // a value defined later in the block
        IrBuilder b(1);
        InstId use = b.add(0, op::Copy{InstId()});
        InstId later = b.integer(0, 1);
        b.f.inst(use).get_if<op::Copy>()->source = later;
        EXPECT_EQ(instruction_error(b.f), "instruction does not dominate its uses");
    }
    {  // defined in a sibling branch block
        IrBuilder b(4);
        InstId c = b.integer(0, 1);
        b.branch(0, c, 1, 2);
        InstId in_one = b.integer(1, 2);
        b.jump(1, 3);
        b.add(2, op::Copy{in_one});
        b.jump(2, 3);
        EXPECT_EQ(instruction_error(b.f), "instruction does not dominate its uses");
    }
    {  // a void operand
        IrBuilder b(1);
        CallScope cs = b.call_scope();
        InstId open = b.open_call(0, cs);
        b.add(0, op::Copy{open});
        EXPECT_EQ(instruction_error(b.f), "instruction source is of type Void");
    }
    {  // a void exit operand is reported too rather than left undefined
        IrBuilder b(1);
        VarId v = b.owned();
        InstId c = b.integer(0, 1);
        InstId set = b.add(0, op::SetVar{v, c});
        b.ret(0, set);
        EXPECT_EQ(instruction_error(b.f), "instruction source is of type Void");
    }
}

TEST(InstructionLiveness, RangesOfALoopAndOfAnUnusedValue) {
    // B0: c = 1; u = 2 (unused); jump B1.  B1 (header): branch c -> B2 (body) / B3 (exit).
    // B2: jump B1.  B3: return c.
    IrBuilder b(4);
    InstId c = b.integer(0, 1);
    InstId unused = b.integer(0, 2);
    b.jump(0, 1);
    b.branch(1, c, 2, 3);
    b.jump(2, 1);
    b.ret(3, c);
    auto r = analysis::instruction_liveness(b.f);
    ASSERT_TRUE(r);
    using R = analysis::InstBlockRange;
    EXPECT_EQ(r->live_range(b[0], c), (R{0, std::nullopt}));
    EXPECT_EQ(r->live_range(b[0], unused), (R{1, 1}));
    EXPECT_EQ(std::vector<BlockId>(r->blocks_of(unused).begin(), r->blocks_of(unused).end()), std::vector<BlockId>{b[0]});
    EXPECT_EQ(r->live_range(b[1], c), (R{std::nullopt, std::nullopt}));  // used by the exit, live on
    EXPECT_EQ(r->live_range(b[2], c), (R{std::nullopt, std::nullopt}));
    EXPECT_EQ(r->live_range(b[3], c), (R{std::nullopt, 0}));  // the exit of an empty block is position 0
    EXPECT_EQ(std::vector<BlockId>(r->blocks_of(c).begin(), r->blocks_of(c).end()),
              (std::vector<BlockId>{b[0], b[1], b[2], b[3]}));  // in slot order
    EXPECT_TRUE(r->blocks_of(InstId(c.index, c.generation + 2)).empty());  // a stale id has none
}

TEST(ShadowLiveness, EachVerificationError) {
    {  // two phis of one shadow variable, one of them never read
        IrBuilder b(2);
        ShadowVar s = b.shadow();
        InstId c = b.integer(0, 1);
        b.add(0, op::Upsilon{s, c});
        b.jump(0, 1);
        b.add(1, op::Phi{s});
        b.add(1, op::Phi{s});
        auto r = analysis::shadow_liveness(b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "shadow variable used by multiple phi instructions");
        EXPECT_EQ(r.error().debug(), "ShadowReused");
    }
    {  // a path from the entry without an upsilon
        IrBuilder b(4);
        ShadowVar s = b.shadow();
        InstId c = b.integer(0, 1);
        b.branch(0, c, 1, 2);
        b.add(1, op::Upsilon{s, c});
        b.jump(1, 3);
        b.jump(2, 3);
        b.add(3, op::Phi{s});
        auto r = analysis::shadow_liveness(b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(),
                  "not all paths to a phi instruction contain an upsilon to define the shadow variable");
    }
    {  // a phi in the start block without an upsilon before it
        IrBuilder b(1);
        b.add(0, op::Phi{b.shadow()});
        EXPECT_FALSE(analysis::shadow_liveness(b.f));
    }
}

TEST(ShadowLiveness, RangesOfALoopAndOfAnIndirectUpsilon) {
    // B0: c; upsilon s c; jump B1.  B1: phi s; branch -> B2 / B3.  B2: upsilon s c; jump B4.
    // B4: jump B1.  B3: return.
    IrBuilder b(5);
    ShadowVar s = b.shadow();
    InstId c = b.integer(0, 1);
    b.add(0, op::Upsilon{s, c});
    b.jump(0, 1);
    InstId phi = b.add(1, op::Phi{s});
    b.branch(1, phi, 2, 3);
    b.add(2, op::Upsilon{s, c});
    b.add(2, op::Upsilon{s, c});
    b.jump(2, 4);
    b.jump(4, 1);
    auto r = analysis::shadow_liveness(b.f);
    ASSERT_TRUE(r);
    using analysis::ShadowRange;
    EXPECT_EQ(r->block_liveness(b[1], s).phi_range, (ShadowRange{std::nullopt, 0}));
    EXPECT_FALSE(r->block_liveness(b[1], s).exit_range);
    EXPECT_EQ(r->block_liveness(b[0], s).exit_range, (ShadowRange{1, std::nullopt}));
    EXPECT_EQ(r->block_liveness(b[2], s).exit_range, (ShadowRange{1, std::nullopt}));  // the second upsilon
    EXPECT_EQ(r->block_liveness(b[4], s).exit_range, (ShadowRange{std::nullopt, std::nullopt}));
    EXPECT_TRUE(r->block_ranges[b[3]].empty());
    EXPECT_EQ(r->shadow_blocks[s].size(), 4u);
    EXPECT_TRUE(r->upsilon_is_live(b[2], 1, s));
    EXPECT_FALSE(r->upsilon_is_live(b[2], 0, s));
}

std::string variable_error(const Function& f) {
    auto r = analysis::variable_liveness(f);
    return r ? "ok" : r.error().to_string();
}

TEST(VariableLiveness, EachVerificationError) {
    {  // an open_var of a static
        IrBuilder b(1);
        VarId v = b.f.variables.insert(Variable::static_var(Constant::undefined()));
        b.add(0, op::OpenVar{v});
        EXPECT_EQ(variable_error(b.f), "variable V0 is non-owned and has an open or close instruction at B0:0");
    }
    {  // opened twice, reported during collection
        IrBuilder b(1);
        VarId v = b.owned();
        b.add(0, op::OpenVar{v});
        b.add(0, op::OpenVar{v});
        EXPECT_EQ(variable_error(b.f), "variable V0 is not opened exactly once");
    }
    {  // used but never opened
        IrBuilder b(1);
        b.add(0, op::GetVar{b.owned()});
        EXPECT_EQ(variable_error(b.f), "variable V0 is not opened exactly once");
    }
    {  // a close before the open
        IrBuilder b(1);
        VarId v = b.owned();
        b.add(0, op::CloseVar{v});
        b.add(0, op::OpenVar{v});
        EXPECT_EQ(variable_error(b.f), "variable V0 has close at B0:0 is not dominated by its open");
    }
    {  // two closes in one block
        IrBuilder b(1);
        VarId v = b.owned();
        b.add(0, op::OpenVar{v});
        b.add(0, op::CloseVar{v});
        b.add(0, op::CloseVar{v});
        EXPECT_EQ(variable_error(b.f), "variable V0 has close instruction at B0:2 which does not close an open variable");
    }
    {  // a second close further down the path than the first
        IrBuilder b(2);
        VarId v = b.owned();
        b.add(0, op::OpenVar{v});
        b.add(0, op::CloseVar{v});
        b.jump(0, 1);
        b.add(1, op::CloseVar{v});
        EXPECT_EQ(variable_error(b.f), "variable V0 has close instruction at B1:0 which does not close an open variable");
    }
    {  // a loop back into the block of the open while open
        IrBuilder b(2);
        VarId v = b.owned();
        b.jump(0, 1);
        b.add(1, op::OpenVar{v});
        b.jump(1, 1);
        EXPECT_EQ(variable_error(b.f),
                  "variable V0 has incoming edges for block B1 that are not all open or all closed");
    }
    {  // a join reached open from one arm and closed from the other
        IrBuilder b(4);
        VarId v = b.owned();
        b.add(0, op::OpenVar{v});
        InstId c = b.integer(0, 1);
        b.branch(0, c, 1, 2);
        b.add(1, op::CloseVar{v});
        b.jump(1, 3);
        b.jump(2, 3);
        EXPECT_EQ(variable_error(b.f),
                  "variable V0 has incoming edges for block B3 that are not all open or all closed");
    }
    {  // uses before the open and after the close
        IrBuilder b(1);
        VarId v = b.owned();
        b.add(0, op::GetVar{v});
        b.add(0, op::OpenVar{v});
        EXPECT_EQ(variable_error(b.f),
                  "variable V0 has a use at B0:0 which is not dominated by its open or may occur after a close");
        IrBuilder a(1);
        VarId w = a.owned();
        a.add(0, op::OpenVar{w});
        a.add(0, op::CloseVar{w});
        a.add(0, op::GetVar{w});
        EXPECT_EQ(variable_error(a.f),
                  "variable V0 has a use at B0:2 which is not dominated by its open or may occur after a close");
    }
    {  // the debug form
        IrBuilder b(1);
        b.add(0, op::GetVar{b.owned()});
        auto r = analysis::variable_liveness(b.f);
        EXPECT_EQ(r.error().debug(),
                  "VariableVerificationError { var_id: VarId(Id { index: 0, generation: 1 }), kind: BadOpen }");
    }
}

TEST(VariableLiveness, Ranges) {
    // V0 opened and closed in B0; V1 opened in B0, never closed, live to the return of B2; a static
    // used anywhere gets no range; an open in an unreachable block is not looked at.
    IrBuilder b(4);
    VarId v0 = b.owned(), v1 = b.owned();
    VarId st = b.f.variables.insert(Variable::static_var(Constant::undefined()));
    VarId dead = b.owned();
    b.add(0, op::OpenVar{v0});
    b.add(0, op::OpenVar{v1});
    b.add(0, op::GetVar{v0});
    b.add(0, op::CloseVar{v0});
    b.add(0, op::GetVar{st});
    b.jump(0, 1);
    b.jump(1, 2);
    b.add(2, op::GetVar{v1});
    b.add(3, op::OpenVar{dead});
    auto r = analysis::variable_liveness(b.f);
    ASSERT_TRUE(r) << r.error().to_string();
    using L = analysis::ScopeBlockLiveness;
    EXPECT_EQ(r->live_ranges[v0].at(b[0]), (L{0, 3}));
    EXPECT_EQ(r->live_ranges[v0].size(), 1u);
    EXPECT_EQ(r->live_ranges[v1].at(b[0]), (L{1, std::nullopt}));
    EXPECT_EQ(r->live_ranges[v1].at(b[1]), (L{std::nullopt, std::nullopt}));
    EXPECT_EQ(r->live_ranges[v1].at(b[2]), (L{std::nullopt, 1}));
    EXPECT_FALSE(r->live_ranges.contains(st));
    EXPECT_FALSE(r->live_ranges.contains(dead));
    EXPECT_EQ(r->live_ranges[v1].size(), 3u);
    EXPECT_FALSE(r->live_ranges[v0].contains(b[1]));
}

template <class Error>
std::string scope_text(const Result<analysis::CallScopeLiveness, Error>& r) {
    return r ? "ok" : r.error().to_string();
}

TEST(NestedScopeLiveness, DepthsAndInnerScopes) {
    {  // two calls one after the other
        IrBuilder b(1);
        for (int i = 0; i < 2; ++i) {
            CallScope cs = b.call_scope();
            b.open_call(0, cs);
            b.add(0, op::GetReturn{cs, 0});
            b.add(0, op::CloseCall{cs});
        }
        auto r = analysis::call_scope_liveness(b.f);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->max_depth, 1u);
        EXPECT_EQ(r->scopes[CallScope(0, 1)].depth, 0u);
        EXPECT_EQ(r->scopes[CallScope(1, 1)].depth, 0u);
    }
    {  // Cs1 inside Cs0
        IrBuilder b(1);
        CallScope a = b.call_scope(), c = b.call_scope();
        b.open_call(0, a);
        b.open_call(0, c);
        b.add(0, op::CloseCall{c});
        b.add(0, op::CloseCall{a});
        auto r = analysis::call_scope_liveness(b.f);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->max_depth, 2u);
        EXPECT_EQ(r->scopes[c].depth, 1u);
        EXPECT_EQ(r->scopes[a].inner_scopes, std::vector<CallScope>{c});
        EXPECT_EQ(r->block_scopes[b[0]].size(), 2u);
    }
    {  // no scopes at all
        IrBuilder b(1);
        auto calls = analysis::call_scope_liveness(b.f);
        auto these = analysis::this_scope_liveness(b.f);
        ASSERT_TRUE(calls && these);
        EXPECT_EQ(calls->max_depth, 0u);
        EXPECT_TRUE(calls->scopes.empty());
        EXPECT_EQ(these->max_depth, 0u);
    }
}

TEST(NestedScopeLiveness, EachVerificationError) {
    {
        IrBuilder b(1);
        CallScope a = b.call_scope();
        b.open_call(0, a);
        b.open_call(0, a);
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)), "scope Cs0 is not opened exactly once");
    }
    {
        IrBuilder b(1);
        CallScope a = b.call_scope();
        b.add(0, op::CloseCall{a});
        b.open_call(0, a);
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)), "scope Cs0 has close at B0:0 is not dominated by its open");
    }
    {
        IrBuilder b(1);
        CallScope a = b.call_scope();
        b.open_call(0, a);
        b.add(0, op::CloseCall{a});
        b.add(0, op::CloseCall{a});
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)),
                  "scope Cs0 has close instruction at B0:3 does not close an open variable");
    }
    {
        IrBuilder b(4);
        CallScope a = b.call_scope();
        b.open_call(0, a);
        InstId c = b.integer(0, 1);
        b.branch(0, c, 1, 2);
        b.add(1, op::CloseCall{a});
        b.jump(1, 3);
        b.jump(2, 3);
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)),
                  "scope Cs0 has incoming edges for block B3 that are not all open or all closed");
    }
    {
        IrBuilder b(1);
        CallScope a = b.call_scope();
        b.open_call(0, a);
        b.add(0, op::CloseCall{a});
        b.add(0, op::GetReturn{a, 0});
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)),
                  "scope Cs0 has use at B0:3 is not dominated by its open or may occur after a close");
    }
    {  // Cs1 opened inside Cs0 is still open when Cs0 closes
        IrBuilder b(1);
        CallScope a = b.call_scope(), c = b.call_scope();
        b.open_call(0, a);
        b.open_call(0, c);
        b.add(0, op::CloseCall{a});
        b.add(0, op::CloseCall{c});
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)), "scope Cs1 is not strictly nested within scope Cs0");
    }
    {  // a result of Cs0 read while Cs1 is open inside it
        IrBuilder b(1);
        CallScope a = b.call_scope(), c = b.call_scope();
        b.open_call(0, a);
        b.open_call(0, c);
        b.add(0, op::GetReturn{a, 0});
        b.add(0, op::CloseCall{c});
        b.add(0, op::CloseCall{a});
        EXPECT_EQ(scope_text(analysis::call_scope_liveness(b.f)), "scope Cs0 use is within an inner scope Cs1 at location B0:4");
    }
    {  // this-scopes: a set_this before the open
        IrBuilder b(1);
        ThisScope t = b.this_scope();
        InstId v = b.undefined(0);
        b.add(0, op::SetThis{t, v});
        b.add(0, op::OpenThisScope{t});
        auto r = analysis::this_scope_liveness(b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "scope Ts0 has use at B0:1 is not dominated by its open or may occur after a close");
    }
}

TEST(NestedScopeWalk, SiblingArmsSeeTheStackOfTheBranchingBlock) {
    // Ts0 opened in B0; each arm opens and closes its own scope, then closes Ts0.
    IrBuilder b(3);
    ThisScope outer = b.this_scope(), left = b.this_scope(), right = b.this_scope();
    b.add(0, op::OpenThisScope{outer});
    InstId c = b.integer(0, 1);
    b.branch(0, c, 1, 2);
    for (auto [blk, s] : {std::pair{size_t(1), left}, std::pair{size_t(2), right}}) {
        b.add(blk, op::OpenThisScope{s});
        b.add(blk, op::CloseThisScope{s});
        b.add(blk, op::CloseThisScope{outer});
    }
    util::SecondaryMap<ThisScope, analysis::ScopeLiveness<ThisScope>> table;
    for (ThisScope s : {outer, left, right}) table.insert(s, {});
    std::vector<ThisScope> stack;
    ASSERT_TRUE(analysis::walk_scopes<ThisScope>(b.f, table, stack));
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(table[left].depth, 1u);
    EXPECT_EQ(table[right].depth, 1u);
    EXPECT_EQ(table[outer].inner_scopes.size(), 2u);
    EXPECT_EQ(table[outer].inner_scopes[0], right);  // the false arm is walked first
}

}  // namespace
}  // namespace anvil::compiler
