/*
 * Builds IR functions by hand for analysis tests. The constructor makes a chunk function with a
 * fixed number of empty blocks and makes the first one the start block. Helpers address blocks by
 * creation index to append instructions, set exits and create variables and scopes.
 */
#pragma once
// Hand-built functions for the analysis tests.

#include <optional>
#include <vector>

#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::testing {

struct IrBuilder {
    ir::Function f;
    std::vector<ir::BlockId> blocks;

    // blocks.at(0) throws std::out_of_range when block_count is zero, so at least one block is
    // needed.
    explicit IrBuilder(size_t block_count) : f(ir::FunctionRef::chunk()) {
        for (size_t i = 0; i < block_count; ++i) blocks.push_back(f.blocks.insert(ir::Block{}));
        f.start_block = blocks.at(0);
    }

    ir::BlockId operator[](size_t i) const { return blocks.at(i); }
    ir::Block& block(size_t i) { return f.blocks[blocks.at(i)]; }

    // Instructions get a null span, and a block's instructions run in the order add was called for
    // it.
    ir::InstId add(size_t b, ir::Instruction inst) {
        ir::InstId id = f.add_instruction(std::move(inst), util::Span::null());
        block(b).instructions.push_back(id);
        return id;
    }
    ir::InstId integer(size_t b, int64_t v) { return add(b, ir::op::Constant{Constant::integer(v)}); }
    ir::InstId undefined(size_t b) { return add(b, ir::op::Constant{Constant::undefined()}); }

    // Setting an exit replaces whatever exit the block had.
    void jump(size_t from, size_t to) { block(from).exit = ir::exit::Jump{blocks.at(to)}; }
    void branch(size_t from, ir::InstId c, size_t if_true, size_t if_false) {
        block(from).exit = ir::exit::Branch{ir::BranchCondition::unary(ir::BranchCondition::Kind::IsTrue, c),
                                            blocks.at(if_true), blocks.at(if_false)};
    }
    void ret(size_t from, std::optional<ir::InstId> v = std::nullopt) { block(from).exit = ir::exit::Return{v}; }

    ir::VarId owned() { return f.variables.insert(ir::Variable::owned()); }
    ir::ShadowVar shadow() { return f.shadow_vars.insert(ir::Unit{}); }
    ir::CallScope call_scope() { return f.call_scopes.insert(ir::Unit{}); }
    ir::ThisScope this_scope() { return f.this_scopes.insert(ir::Unit{}); }

    // open_call without function operand worth a value: calls a constant.
    ir::InstId open_call(size_t b, ir::CallScope cs) {
        ir::InstId fn = undefined(b);
        return add(b, ir::op::OpenCall{cs, fn, std::nullopt, {}});
    }
};

}  // namespace anvil::compiler::testing
