/*
 * Rejects any fixed_argument, in any block whether reachable or not, whose index is not below the
 * function's parameter count. The first one found is reported with its location and index.
 */
#include "anvil/compiler/analysis/verify_arguments.hpp"

namespace anvil::compiler::analysis {

std::string ArgumentVerificationError::to_string() const {
    return "instruction at " + ir::to_string(location) + " references argument that is out of range";
}

std::ostream& operator<<(std::ostream& os, const ArgumentVerificationError& e) { return os << e.to_string(); }

Result<void, ArgumentVerificationError> verify_arguments(const ir::Function& f) {
    for (const auto& [b, block] : f.blocks) {
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            auto* arg = f.inst(block.instructions[i]).get_if<ir::op::FixedArgument>();
            // Indices count from zero, so with two parameters index 2 already fails.
            if (arg && arg->index >= f.num_parameters)
                return unexpected(ArgumentVerificationError{{b, i}, arg->index});
        }
    }
    return {};
}

}  // namespace anvil::compiler::analysis
