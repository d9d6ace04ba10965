/*
 * Checks that ByteCode::encode turns instructions paired with source spans into one opcode byte
 * plus fixed-width little-endian operands each, with a table of byte offsets, and that decode,
 * instruction_at_offset and spans read them back. It also covers encode's errors, opcode_size per
 * opcode, and the labels and line spans of the test assembler.
 */
#include <gtest/gtest.h>

#include <vector>

#include "anvil/vm/instructions/bytecode.hpp"
#include "anvil/vm/tests/assembler.hpp"

using namespace anvil;
using namespace anvil::vm;

namespace {

// Instruction i gets the span [i, i+1), so tests can check that each span stays with its own
// instruction.
std::vector<std::pair<Instruction, util::Span>> with_spans(std::vector<Instruction> code) {
    std::vector<std::pair<Instruction, util::Span>> out;
    for (size_t i = 0; i < code.size(); ++i) out.push_back({code[i], util::Span(i, i + 1)});
    return out;
}

}  // namespace

TEST(ByteCode, ByteExactLayout) {
    auto a = ByteCode::encode(with_spans({Instruction(Opcode::LoadUndefined, {0}), Instruction(Opcode::Return, {})}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bytes(), (std::vector<uint8_t>{0, 0, 76}));
    // There is one offset per instruction plus a final one at the end: the load takes two bytes
    // and the return one.
    EXPECT_EQ(a->offsets(), (std::vector<uint32_t>{0, 2, 3}));

    auto b = ByteCode::encode(with_spans({Instruction(Opcode::JumpIf, {1, 2, 5}),
                                          Instruction(Opcode::LoadUndefined, {1}), Instruction(Opcode::Return, {})}));
    ASSERT_TRUE(b);
    // A target is stored as its instruction's byte offset. JumpIf takes bytes 0..7 and the load
    // 7..9, so index 2 is written 9,0,0,0 between flag 1 and register 5, and decode maps it back
    // to 2.
    EXPECT_EQ(b->bytes(), (std::vector<uint8_t>{69, 1, 9, 0, 0, 0, 5, 0, 1, 76}));
    EXPECT_EQ(b->decode(0), Instruction(Opcode::JumpIf, {1, 2, 5}));

    // Multi-byte operands are little-endian: a magic position and a constant index.
    auto c = ByteCode::encode(with_spans({Instruction(Opcode::GetMagic, {7, 0x01020304}),
                                          Instruction(Opcode::SetFieldConst, {1, 0x0a0b, 2}),
                                          Instruction(Opcode::Throw, {3})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bytes(), (std::vector<uint8_t>{65, 7, 4, 3, 2, 1, 22, 1, 0x0b, 0x0a, 2, 67, 3}));

    auto d = ByteCode::encode(with_spans({Instruction(Opcode::LoadUndefined, {0}), Instruction(Opcode::Jump, {0})}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes(), (std::vector<uint8_t>{0, 0, 68, 0, 0, 0, 0}));
}

TEST(ByteCode, EncodeErrors) {
    using K = ByteCodeError::Kind;
    struct Case {
        std::vector<Instruction> code;
        ByteCodeError error;
    };
    // Only the last instruction is checked, so a return followed by anything fails, as does the
    // empty list.
    const Case cases[] = {
        {{}, {K::NoReturnOrJump}},
        {{Instruction(Opcode::Call, {0, 0, 1})}, {K::NoReturnOrJump}},
        {{Instruction(Opcode::Return, {}), Instruction(Opcode::StackGet, {0, 1})}, {K::NoReturnOrJump}},
        // A jump to the instruction count would run off the end of the function.
        {{Instruction(Opcode::Jump, {1})}, {K::JumpOutOfRange, 1}},
        {{Instruction(Opcode::JumpIfLess, {7, 0, 1}), Instruction(Opcode::Return, {})}, {K::JumpOutOfRange, 7}},
    };
    for (const Case& c : cases) {
        auto r = ByteCode::encode(with_spans(c.code));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ((ByteCodeError{K::JumpOutOfRange, 7}.to_string()), "jump target 7 out of range");
    EXPECT_EQ((ByteCodeError{K::NoReturnOrJump}.to_string()), "no return or jump as last instruction");
    EXPECT_TRUE(ByteCode::encode(with_spans({Instruction(Opcode::Throw, {0})})));
}

TEST(ByteCode, DecodeInvertsEncodeForEveryOpcode) {
    std::vector<Instruction> code;
    for (uint8_t op = 0; op < kOpcodeCount; ++op) {
        const OpcodeInfo& info = *opcode_info(op);
        Instruction in;
        in.op = Opcode(op);
        for (size_t i = 0; i < info.operand_count; ++i) {
            // Values fill each kind's width: registers stay below 256, index kinds sit near the
            // top of 16 bits, magic positions set bit 31, and targets taken modulo the opcode
            // count always name an instruction of this list.
            switch (info.operands[i]) {
                case OperandKind::Register: in.operands[i] = 250 - op - uint32_t(i); break;
                case OperandKind::Flag: in.operands[i] = op & 1; break;
                case OperandKind::Constant:
                case OperandKind::Heap:
                case OperandKind::Prototype: in.operands[i] = 0xfff0u + op % 16; break;
                case OperandKind::Magic: in.operands[i] = 0x80000000u + op; break;
                case OperandKind::Target: in.operands[i] = (op * 7u) % kOpcodeCount; break;
            }
        }
        code.push_back(in);
    }
    code.push_back(Instruction(Opcode::Return, {}));  // a well-formed list ends a path
    auto bc = ByteCode::encode(with_spans(code));
    ASSERT_TRUE(bc);
    ASSERT_EQ(bc->instruction_len(), code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(bc->decode(i), code[i]) << code[i].to_string();
        // Consecutive offsets differ by the opcode byte plus opcode_size operand bytes.
        EXPECT_EQ(bc->offsets()[i + 1] - bc->offsets()[i], opcode_size(code[i].op) + 1u);
        EXPECT_EQ(bc->instruction_at_offset(bc->offsets()[i]), i);
        EXPECT_EQ(bc->spans()[i], util::Span(i, i + 1));
    }
    EXPECT_FALSE(bc->instruction_at_offset(1));  // inside the first instruction
    EXPECT_EQ(bc->offsets().back(), bc->bytes().size());
    // Decoding at the instruction count aborts on the index assertion.
    EXPECT_DEATH(bc->decode(code.size()), "assertion failed: inst_index < self.instruction_len\\(\\)");
}

TEST(ByteCode, OperandSizes) {
    for (Opcode op : {Opcode::OpenThisScope, Opcode::CloseThisScope, Opcode::PushStackFrame, Opcode::PopStackFrame,
                      Opcode::Return})
        EXPECT_EQ(opcode_size(op), 0);
    // Raw opcodes 69 to 74 take six operand bytes, as JumpIf's flag, four-byte target and register
    // do.
    for (uint8_t op = 69; op <= 74; ++op) EXPECT_EQ(opcode_size(Opcode(op)), 6);
    EXPECT_EQ(opcode_size(Opcode::JumpIfNotLess), 6);
    EXPECT_EQ(opcode_size(Opcode::JumpIfNotLessEq), 6);
    EXPECT_EQ(opcode_size(Opcode::Closure), 4);
    EXPECT_EQ(opcode_size(Opcode::GetMagic), 5);
    EXPECT_EQ(opcode_size(Opcode::StackPush4), 4);
    // A byte past the defined opcodes has no info.
    EXPECT_EQ(opcode_info(79), nullptr);
    EXPECT_EQ(opcode_info(Opcode::NullCoalesce).name, "null_coalesce");
}

TEST(ByteCode, AssemblerRoundTrip) {
    const char* text = R"(
        load_constant r0 c0
      loop:
        add r0 r0 r1          # comment
        jump_if_less @loop r0 r2
        jump_if true @end r3
        closure false r4 p2
      end:
        return
    )";
    ByteCode bc = test::assemble(text);
    ASSERT_EQ(bc.instruction_len(), 6u);
    // A label resolves to the index of the instruction after it: @loop is 1 and @end is 5.
    EXPECT_EQ(bc.decode(2).to_string(), "jump_if_less @1 r0 r2");
    EXPECT_EQ(bc.decode(3).to_string(), "jump_if true @5 r3");
    EXPECT_EQ(bc.decode(4).to_string(), "closure false r4 p2");
    EXPECT_EQ(bc.spans()[0], util::Span(1, 2));  // the text's line
}
