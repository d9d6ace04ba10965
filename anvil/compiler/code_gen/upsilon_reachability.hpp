#pragma once
// Upsilon reachability of one shadow variable: for every block in which it is live, the upsilon
// writes whose stored value the shadow variable may hold there. Register allocation computes it for
// every shadow variable before it coalesces values into shadow registers.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::code_gen {

struct UpsilonReachability {
    using Write = std::pair<ir::BlockId, uint64_t>;  // the upsilon's block and position

    // The live upsilon writes.
    std::vector<Write> starts;
    // For each block where the shadow variable is live: the writes whose value can arrive there
    // along paths inside its live blocks that do not pass its phi, plus a write's own block.
    std::unordered_map<ir::BlockId, std::vector<Write>, util::IdHash> reach;

    // Live blocks are taken in block index order, so `starts` is deterministic.
    static UpsilonReachability compute(const ir::Function& f, const analysis::ShadowLiveness& liveness,
                                       ir::ShadowVar shadow);
};

}  // namespace anvil::compiler::code_gen
