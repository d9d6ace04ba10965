#pragma once
// Every fixed_argument names an argument below the function's declared parameter count.

#include <cstdint>
#include <string>

#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

struct ArgumentVerificationError {
    ir::InstLocation location;
    uint64_t index = 0;
    // "instruction at B0:2 references argument that is out of range".
    std::string to_string() const;
};
std::ostream& operator<<(std::ostream& os, const ArgumentVerificationError& e);

Result<void, ArgumentVerificationError> verify_arguments(const ir::Function& f);

}  // namespace anvil::compiler::analysis
