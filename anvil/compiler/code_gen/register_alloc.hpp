#pragma once
// Register allocation: every value of a function and every shadow variable gets one of the 256
// registers of a frame.
//
// Shadow variables come first, one by one in slot order, each with the lowest register free of
// interference over its whole live range; that register is then reserved for the whole function.
// Values flowing into a shadow variable (upsilon sources) and out of it (its phi) share its
// register when no other value the register may hold at that point can be observed, so code
// generation drops their copies. All other values are allocated block by block in reverse
// post-order by a linear scan with a stack of free registers: a register released at a position
// is the next one handed out, so an instruction's result can take the register of an operand
// whose last use it is. Calls get no special treatment: a value keeps its register across them.

#include <cstdint>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/code_gen/codegen_error.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::code_gen {

using RegIdx = uint8_t;

struct RegisterAllocation {
    // Every value with a range in some reachable block.
    util::SecondaryMap<ir::InstId, RegIdx> instruction_registers;
    // Every shadow variable the shadow liveness lists.
    util::SecondaryMap<ir::ShadowVar, RegIdx> shadow_registers;
};

// Fails only with `TooManyRegisters`; the inputs are never changed.
Result<RegisterAllocation, CodegenError> register_alloc(const ir::Function& f,
                                                        const analysis::InstructionLiveness& instructions,
                                                        const analysis::ShadowLiveness& shadows);

}  // namespace anvil::compiler::code_gen
