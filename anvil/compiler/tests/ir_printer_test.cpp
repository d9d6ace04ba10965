/*
 * Checks the text form of IR. A function built by hand with IrBuilder, holding operations and
 * exits the lowering never emits plus a nested function, must print exactly as expected. Smaller
 * tests pin the display and debug forms of ids and the byte layout of IrFlags words. Another
 * checks that dropping a very deep chain of nested functions does not need one native frame per
 * level.
 */
#include <gtest/gtest.h>

#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"
#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;
using testing::IrBuilder;

class IrPrinter : public testing::CompilerTest {};

// The forms the lowering never emits, and the exits, in a hand-built function with a nested one.
TEST_F(IrPrinter, FormsAndLayout) {
    IrBuilder b(3);
    // The quote in the name checks that display escapes it as \" inside the Named reference.
    b.f.reference = FunctionRef::named(names.intern("f\"n"), util::Span(2, 9));
    ShadowVar s = b.shadow();
    VarId st = b.f.variables.insert(Variable::static_var(Constant::number(0.25)));
    InstId arr = b.add(0, op::NewArray{});
    InstId one = b.integer(0, 1);
    b.add(0, op::GetIndexConst{arr, Constant::integer(0)});
    b.add(0, op::SetFieldConst{arr, Constant::string(names.intern("k")), one});
    b.add(0, op::ArgumentCount{});
    b.add(0, op::Upsilon{s, one});
    b.add(0, op::GetVar{st});
    // A binary branch condition prints as greater_equal(I1, I0) with both targets.
    b.block(0).exit = exit::Branch{BranchCondition::binary(BranchCondition::Kind::GreaterEqual, one, arr), b[1], b[2]};
    InstId phi = b.add(1, op::Phi{s});
    b.block(1).exit = exit::Throw{phi};
    // B2 gets no exit set and prints return(), as the nested function's only block does.
    b.add(2, op::NoOp{});
    b.add(2, op::Copy{one});
    Function nested(FunctionRef::expression(util::Span(4, 5)));
    nested.start_block = nested.blocks.insert(Block{});
    // Prints as Upper(V0): the nested variable refers to the parent's V0, and ids print only their
    // index.
    nested.variables.insert(Variable::upper(st));
    b.f.functions.insert(std::move(nested));
    EXPECT_EQ(display(b.f),
              "Function(\n"
              "    reference: Named(\"f\\\"n\", Span { start: 2, end: 9 })\n"
              "    start_block(B0)\n"
              "    block B0:\n"
              "        I0: new_array()\n"
              "        I1: constant(Integer(1))\n"
              "        I2: get_index(array = I0, indexes = [Integer(0)])\n"
              "        I3: set_field(object = I0, key = String(\"k\"), value = I1)\n"
              "        I4: argument_count()\n"
              "        I5: upsilon(S0, I1)\n"
              "        I6: get_var(V0)\n"
              "        branch(greater_equal(I1, I0), true => B1, false => B2)\n"
              "    block B1:\n"
              "        I7: phi(S0)\n"
              "        throw(I7)\n"
              "    block B2:\n"
              "        I8: no_op()\n"
              "        I9: copy(I1)\n"
              "        return()\n"
              "    shadow_vars: S0\n"
              "    variables:\n"
              "        V0: Static(Float(0.25))\n"
              "    function F0:\n"
              "        reference: Expression(Span { start: 4, end: 5 })\n"
              "        start_block(B0)\n"
              "        block B0:\n"
              "            return()\n"
              "        variables:\n"
              "            V0: Upper(V0)\n"
              ")\n");
}

TEST(IrIds, DisplayAndDebugForms) {
    // Display forms show only the index after a kind prefix; debug forms also show the generation.
    EXPECT_EQ(to_string(InstId(3, 5)), "I3");
    EXPECT_EQ(to_string(ThisScope(2, 1)), "Ts2");
    EXPECT_EQ(to_string(CallScope(0, 1)), "Cs0");
    EXPECT_EQ(to_string(InstLocation{BlockId(2, 1), 5}), "B2:5");
    EXPECT_EQ(debug(InstLocation{BlockId(2, 1), 5}),
              "InstLocation { block_id: BlockId(Id { index: 2, generation: 1 }), index: 5 }");
    EXPECT_EQ(debug(VarId(1, 3)), "VarId(Id { index: 1, generation: 3 })");
}

TEST(IrFlagsWord, ByteZeroInTheLowestBits) {
    // Byte 0 is 0x01, so block_scoping is on; byte 1 is 0x00, so closure_capture is off; bytes 2
    // and 3 are 0x01, so constructors and try/catch are allowed. word() gives back the same value.
    IrFlags f = IrFlags::from_word(0x01010001);
    EXPECT_TRUE(f.block_scoping);
    EXPECT_FALSE(f.closure_capture);
    EXPECT_TRUE(f.allow_constructors);
    EXPECT_TRUE(f.allow_try_catch);
    EXPECT_EQ(f.word(), 0x01010001u);
}

TEST(IrFunction, DeeplyNestedFunctionsDropWithoutRecursion) {
    Function root;
    Function* at = &root;
    // Each step inserts an empty child into the last function and moves down to it, making a chain
    // 200,000 deep.
    for (int i = 0; i < 200000; ++i) {
        FuncId id = at->functions.insert(Function());
        at = &at->functions[id];
    }
    root = Function();  // would take 200,000 native frames if dropped recursively
    EXPECT_TRUE(root.functions.empty());
}

}  // namespace
}  // namespace anvil::compiler
