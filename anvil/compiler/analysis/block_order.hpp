#pragma once
// The depth-first post-order of a function's reachable blocks and its dominator tree, as shared
// immutable tables. Code generation computes them once per function and every analysis and
// allocation step of that function uses the same tables (`SharedBlockTables`); elsewhere each
// request walks the function as it is.

#include <memory>
#include <vector>

#include "anvil/compiler/analysis/scope_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::analysis {

using BlockOrder = std::shared_ptr<const std::vector<ir::BlockId>>;
using SharedDominators = std::shared_ptr<const BlockDominators>;

// The blocks reachable from the start block in depth-first post-order (the start block last):
// the order of `graph::dfs_post_order` over the function's successors.
BlockOrder block_post_order(const ir::Function& f);

// A post-order read backwards: reverse post-order, where every block comes before its successors
// except along back edges.
struct ReversePostOrder {
    const std::vector<ir::BlockId>& blocks;
    auto begin() const { return blocks.rbegin(); }
    auto end() const { return blocks.rend(); }
};
inline ReversePostOrder reverse_post_order(const BlockOrder& post_order) { return {*post_order}; }

// The dominator tree of the function's blocks: the tables of `block_dominators`.
SharedDominators shared_block_dominators(const ir::Function& f);

// While one lives, the two requests above for its function (which must not change meanwhile)
// return the tables it computed. Scopes nest: one for a nested function covers only that one.
class SharedBlockTables {
public:
    explicit SharedBlockTables(const ir::Function& f);
    ~SharedBlockTables();
    SharedBlockTables(const SharedBlockTables&) = delete;
    SharedBlockTables& operator=(const SharedBlockTables&) = delete;

    const ir::Function& function() const { return f_; }
    const SharedDominators& dominators() const { return doms_; }
    const BlockOrder& post_order() const { return po_; }

private:
    const ir::Function& f_;
    SharedDominators doms_;
    BlockOrder po_;
    SharedBlockTables* outer_;
};

}  // namespace anvil::compiler::analysis
