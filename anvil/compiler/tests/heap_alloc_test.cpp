#include <gtest/gtest.h>

#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/code_gen/heap_alloc.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;
using code_gen::HeapVar;
using testing::IrBuilder;

// "O0", "S", "U3": the layout of a descriptor list.
std::string layout(const code_gen::HeapAllocation& a) {
    std::string out;
    for (const HeapVar& h : a.heap_vars) {
        if (!out.empty()) out += ' ';
        switch (h.kind) {
            case HeapVar::Kind::Owned: out += "O" + std::to_string(h.index); break;
            case HeapVar::Kind::Static: out += "S"; break;
            case HeapVar::Kind::UpValue: out += "U" + std::to_string(h.index); break;
        }
    }
    return out;
}

code_gen::HeapAllocation allocate(const Function& f, const util::SecondaryMap<VarId, code_gen::HeapIdx>& parent = {}) {
    auto live = analysis::variable_liveness(f);
    EXPECT_TRUE(live) << live.error().to_string();
    auto r = code_gen::heap_alloc(f, *live, parent);
    EXPECT_TRUE(r);
    return std::move(r).value();
}

TEST(HeapAlloc, NothingToKeep) {
    IrBuilder b(1);
    b.integer(0, 1);
    EXPECT_EQ(layout(allocate(b.f)), "");
}

TEST(HeapAlloc, SequentialVariablesShareASlotOverlappingOnesDoNot) {
    for (bool overlap : {false, true}) {
        IrBuilder b(1);
        VarId a = b.owned(), c = b.owned();
        b.add(0, op::OpenVar{a});
        if (!overlap) b.add(0, op::CloseVar{a});
        b.add(0, op::OpenVar{c});
        b.add(0, op::CloseVar{c});
        if (overlap) b.add(0, op::CloseVar{a});
        auto r = allocate(b.f);
        EXPECT_EQ(r.heap_indexes[a], 0);
        EXPECT_EQ(r.heap_indexes[c], overlap ? 1 : 0);
        EXPECT_EQ(layout(r), overlap ? "O0 O1" : "O0");
    }
}

TEST(HeapAlloc, StaticsAndCapturesComeFirst) {
    // V0 static, V1 own, V2 upper: Static, UpValue, Owned 0 with V0 at 0, V2 at 1, V1 at 2.
    IrBuilder b(1);
    VarId st = b.f.variables.insert(Variable::static_var(Constant::integer(4)));
    VarId own = b.owned();
    VarId up = b.f.variables.insert(Variable::upper(VarId(7, 1)));
    b.add(0, op::OpenVar{own});
    b.add(0, op::GetVar{st});
    b.add(0, op::GetVar{up});
    util::SecondaryMap<VarId, code_gen::HeapIdx> parent;
    parent.insert(VarId(7, 1), 5);
    auto r = allocate(b.f, parent);
    EXPECT_EQ(layout(r), "S U5 O0");
    EXPECT_EQ(r.heap_indexes[st], 0);
    EXPECT_EQ(r.heap_indexes[up], 1);
    EXPECT_EQ(r.heap_indexes[own], 2);
    EXPECT_EQ(r.heap_vars[0].initial.as_integer(), 4);
}

TEST(HeapAlloc, AVariableOpenAcrossBlocksKeepsItsSlot) {
    // V0 opened in B0 and live into B1, where V1 opens while V0 is still open, then V0 closes and
    // V2 takes the slot V0 gave back.
    IrBuilder b(2);
    VarId v0 = b.owned(), v1 = b.owned(), v2 = b.owned();
    b.add(0, op::OpenVar{v0});
    b.jump(0, 1);
    b.add(1, op::OpenVar{v1});
    b.add(1, op::CloseVar{v0});
    b.add(1, op::OpenVar{v2});
    b.add(1, op::CloseVar{v2});
    b.add(1, op::CloseVar{v1});
    auto r = allocate(b.f);
    EXPECT_EQ(r.heap_indexes[v0], 0);
    EXPECT_EQ(r.heap_indexes[v1], 1);
    EXPECT_EQ(r.heap_indexes[v2], 0);
    EXPECT_EQ(layout(r), "O0 O1");
}

TEST(HeapAlloc, AGivenBackSlotIsTakenBeforeALowerFreeOne) {
    // V0 and V1 open; V0 (slot 0) closes, V1 (slot 1) closes, then V2 opens: the slot given back
    // last is taken first.
    IrBuilder b(1);
    VarId v0 = b.owned(), v1 = b.owned(), v2 = b.owned();
    b.add(0, op::OpenVar{v0});
    b.add(0, op::OpenVar{v1});
    b.add(0, op::CloseVar{v0});
    b.add(0, op::CloseVar{v1});
    b.add(0, op::OpenVar{v2});
    auto r = allocate(b.f);
    EXPECT_EQ(r.heap_indexes[v2], 1);
}

TEST(HeapAlloc, TooManySlots) {
    IrBuilder b(1);
    for (int i = 0; i < 65537; ++i) b.f.variables.insert(Variable::static_var(Constant::undefined()));
    auto live = analysis::variable_liveness(b.f);
    ASSERT_TRUE(live);
    auto r = code_gen::heap_alloc(b.f, *live, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "too many heap variables used");
}

TEST(HeapAllocDeathTest, AnUpperVariableNeedsItsParentsSlot) {
    IrBuilder b(1);
    b.f.variables.insert(Variable::upper(VarId(0, 1)));
    analysis::VariableLiveness live;
    EXPECT_DEATH((void)code_gen::heap_alloc(b.f, live, {}), "upvalue not present in parent");
}

}  // namespace
}  // namespace anvil::compiler

namespace anvil::compiler {
namespace {

// A closure in unreachable code captures a variable that is never opened where anything runs:
// code generation still generates the nested function, which must find a slot for it.
TEST(HeapAlloc, ACapturedVariableOpenedOnlyInUnreachableCodeStillGetsASlot) {
    IrBuilder b(2);  // B1 is unreachable
    VarId reached = b.owned(), unreached = b.owned();
    b.add(0, op::OpenVar{reached});
    b.add(1, op::OpenVar{unreached});
    Function nested;
    nested.start_block = nested.blocks.insert(Block{});
    VarId up = nested.variables.insert(Variable::upper(unreached));
    FuncId fn = b.f.functions.insert(std::move(nested));
    b.add(1, op::Closure{fn, true});
    auto r = allocate(b.f);
    EXPECT_EQ(r.heap_indexes[reached], 0);
    EXPECT_EQ(r.heap_indexes[unreached], 1);
    EXPECT_EQ(layout(r), "O0 O1");
    auto live = analysis::variable_liveness(b.f.functions[fn]);
    ASSERT_TRUE(live);
    auto inner = code_gen::heap_alloc(b.f.functions[fn], *live, r.heap_indexes);
    ASSERT_TRUE(inner);
    EXPECT_EQ(layout(*inner), "U1");
    EXPECT_EQ(inner->heap_indexes[up], 0);
}

}  // namespace
}  // namespace anvil::compiler
