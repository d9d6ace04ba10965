// Register allocation on hand-built functions in SSA form.

#include <gtest/gtest.h>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/code_gen/register_alloc.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"

namespace anvil::compiler::code_gen {
namespace {

using compiler::testing::IrBuilder;

Result<RegisterAllocation, CodegenError> allocate(const ir::Function& f) {
    auto insts = analysis::instruction_liveness(f);
    EXPECT_TRUE(insts) << insts.error().to_string();
    auto shadows = analysis::shadow_liveness(f);
    EXPECT_TRUE(shadows) << shadows.error().to_string();
    return register_alloc(f, *insts, *shadows);
}

ir::InstId binary(IrBuilder& b, size_t block, ir::BinOp op, ir::InstId l, ir::InstId r) {
    return b.add(block, ir::op::Binary{op, l, r});
}

TEST(RegisterAlloc, StraightLineValuesReuseReleasedRegisters) {
    IrBuilder b(1);
    ir::InstId x = b.integer(0, 1);                          // r0
    ir::InstId y = b.integer(0, 2);                          // r1
    ir::InstId unused = b.integer(0, 3);                     // r2, not taken off the stack
    ir::InstId sum = binary(b, 0, ir::BinOp::Add, x, y);     // last use of both: takes r1
    ir::InstId z = b.integer(0, 4);                          // r0, released with x
    ir::InstId total = binary(b, 0, ir::BinOp::Add, sum, z);
    b.ret(0, total);
    auto r = allocate(b.f);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->shadow_registers.empty());
    const auto& regs = r->instruction_registers;
    EXPECT_EQ(regs[x], 0);
    EXPECT_EQ(regs[y], 1);
    EXPECT_EQ(regs[unused], 2);
    EXPECT_EQ(regs[sum], 1);
    EXPECT_EQ(regs[z], 0);
    EXPECT_EQ(regs[total], 0);
}

TEST(RegisterAlloc, UnusedValueLeavesItsRegisterToTheNext) {
    IrBuilder b(1);
    ir::InstId a = b.integer(0, 1);
    ir::InstId c = b.integer(0, 2);
    b.ret(0, c);
    auto r = allocate(b.f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->instruction_registers[a], 0);
    EXPECT_EQ(r->instruction_registers[c], 0);
}

// B0: c0 = 0; upsilon S c0; jump B1
// B1: p = phi S; lim = 10; cmp = p < lim; branch cmp B2 B3
// B2: one = 1; n = p + one; upsilon S n; jump B1
// B3: return p + base   (base defined in B0 and live across the loop)
TEST(RegisterAlloc, LoopVariableSharesItsShadowRegister) {
    IrBuilder b(4);
    ir::ShadowVar s = b.shadow();
    ir::InstId base = b.integer(0, 100);
    ir::InstId c0 = b.integer(0, 0);
    b.add(0, ir::op::Upsilon{s, c0});
    b.jump(0, 1);
    ir::InstId p = b.add(1, ir::op::Phi{s});
    ir::InstId lim = b.integer(1, 10);
    ir::InstId cmp = binary(b, 1, ir::BinOp::LessThan, p, lim);
    b.branch(1, cmp, 2, 3);
    ir::InstId one = b.integer(2, 1);
    ir::InstId n = binary(b, 2, ir::BinOp::Add, p, one);
    b.add(2, ir::op::Upsilon{s, n});
    b.jump(2, 1);
    ir::InstId out = binary(b, 3, ir::BinOp::Add, p, base);
    b.ret(3, out);

    auto r = allocate(b.f);
    ASSERT_TRUE(r);
    const uint8_t shadow = r->shadow_registers[s];
    EXPECT_EQ(shadow, 0);
    for (ir::InstId id : {p, c0, n}) EXPECT_EQ(r->instruction_registers[id], shadow) << ir::to_string(id);
    // No other value gets the reserved register, and `base` keeps one register through the loop.
    for (ir::InstId id : {base, lim, cmp, one, out}) EXPECT_NE(r->instruction_registers[id], shadow);
    EXPECT_NE(r->instruction_registers[base], r->instruction_registers[lim]);
    EXPECT_NE(r->instruction_registers[base], r->instruction_registers[one]);
}

// A source still live while the shadow variable may hold another value keeps a register of its
// own: `x` enters the loop through S but is used after the loop, when S holds `n`.
// B0: x = 1; upsilon S x; jump B1
// B1: p = phi S; n = p + 1; upsilon S n; lim = 10; cmp = n < lim; branch cmp B1 B2
// B2: return x + n
TEST(RegisterAlloc, SourceLiveWhileTheShadowHoldsAnotherValueIsNotCoalesced) {
    IrBuilder b(3);
    ir::ShadowVar s = b.shadow();
    ir::InstId x = b.integer(0, 1);
    b.add(0, ir::op::Upsilon{s, x});
    b.jump(0, 1);
    ir::InstId p = b.add(1, ir::op::Phi{s});
    ir::InstId one = b.integer(1, 1);
    ir::InstId n = binary(b, 1, ir::BinOp::Add, p, one);
    b.add(1, ir::op::Upsilon{s, n});
    ir::InstId lim = b.integer(1, 10);
    ir::InstId cmp = binary(b, 1, ir::BinOp::LessThan, n, lim);
    b.branch(1, cmp, 1, 2);
    ir::InstId out = binary(b, 2, ir::BinOp::Add, x, n);
    b.ret(2, out);
    auto r = allocate(b.f);
    ASSERT_TRUE(r);
    const uint8_t shadow = r->shadow_registers[s];
    EXPECT_EQ(r->instruction_registers[p], shadow);
    EXPECT_EQ(r->instruction_registers[n], shadow);
    EXPECT_NE(r->instruction_registers[x], shadow);
}

TEST(RegisterAlloc, TwoHundredFiftySevenLiveValuesAreTooMany) {
    for (size_t count : {256u, 257u}) {
        IrBuilder b(1);
        std::vector<ir::InstId> values;
        for (size_t i = 0; i < count; ++i) values.push_back(b.integer(0, int64_t(i)));
        ir::CallScope cs = b.call_scope();
        ir::InstId fn = values[0];
        b.add(0, ir::op::OpenCall{cs, fn, std::nullopt, values});
        b.add(0, ir::op::CloseCall{cs});
        b.ret(0);
        auto r = allocate(b.f);
        if (count == 256) {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), "too many registers used");
        }
    }
}

TEST(RegisterAlloc, UnreachableBlocksGetNoRegisters) {
    IrBuilder b(2);
    ir::InstId v = b.integer(0, 1);
    b.ret(0, v);
    ir::InstId dead = b.integer(1, 2);
    b.ret(1, dead);
    auto r = allocate(b.f);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->instruction_registers.get(v));
    EXPECT_FALSE(r->instruction_registers.get(dead));
}

}  // namespace
}  // namespace anvil::compiler::code_gen
