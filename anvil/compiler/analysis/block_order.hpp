#pragma once
// The depth-first post-order of a function's reachable blocks and their dominator tree, shared by
// the passes and analyses that ask for them one after another. Most steps of a round and most of
// code generation leave a function's edges alone, so the tables computed for one step serve the
// next. A remembered table is handed out only while the function's blocks and their successors
// are exactly those it was computed from; any change to them computes it afresh.
//
// The tables are shared and immutable: a holder keeps them alive after the function changes.

#include <memory>
#include <vector>

#include "anvil/compiler/analysis/scope_liveness.hpp"
#include "anvil/compiler/ir.hpp"

namespace anvil::compiler::analysis {

using BlockOrder = std::shared_ptr<const std::vector<ir::BlockId>>;
using SharedDominators = std::shared_ptr<const BlockDominators>;

// The blocks reachable from the start block in depth-first post-order (the start block last):
// the order of `graph::dfs_post_order` over the function's successors.
BlockOrder block_post_order(const ir::Function& f);

// The dominator tree of the function's blocks: the tables of `block_dominators`.
SharedDominators shared_block_dominators(const ir::Function& f);

}  // namespace anvil::compiler::analysis
