/*
 * Serves a function's block post-order and dominator tables from the innermost SharedBlockTables
 * on the calling thread when that scope was built for the same function object, and computes them
 * afresh otherwise. Constructors push onto a thread-local chain and destructors pop it, so scopes
 * must end in reverse order of creation.
 */
#include "anvil/compiler/analysis/block_order.hpp"

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {

SharedBlockTables*& innermost() {
    thread_local SharedBlockTables* scope = nullptr;
    return scope;
}

const SharedBlockTables* scope_for(const ir::Function& f) {
    const SharedBlockTables* s = innermost();
    // Compared by address; an outer scope hidden behind a nested one is not consulted.
    return s && &s->function() == &f ? s : nullptr;
}

}  // namespace

BlockOrder block_post_order(const ir::Function& f) {
    if (const SharedBlockTables* s = scope_for(f)) return s->post_order();
    return std::make_shared<const std::vector<ir::BlockId>>(graph::dfs_post_order(f.start_block, f.successor_fn()));
}

SharedDominators shared_block_dominators(const ir::Function& f) {
    if (const SharedBlockTables* s = scope_for(f)) return s->dominators();
    return std::make_shared<const BlockDominators>(block_dominators(f));
}

SharedBlockTables::SharedBlockTables(const ir::Function& f)
    : f_(f), doms_(std::make_shared<const BlockDominators>(block_dominators(f))), outer_(innermost()) {
    // The tree's post-order is the walk's order: the same successors, taken the same way.
    po_ = BlockOrder(doms_, &doms_->post_order());
    innermost() = this;
}

SharedBlockTables::~SharedBlockTables() { innermost() = outer_; }

}  // namespace anvil::compiler::analysis
