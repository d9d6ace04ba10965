// The shared block orders and dominator trees: what is handed out equals a fresh walk of the
// function as it is now, and a scope hands out its own function's tables.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;
using testing::IrBuilder;

std::vector<BlockId> fresh_post_order(const Function& f) { return graph::dfs_post_order(f.start_block, f.successor_fn()); }

// Every table of a dominator tree, as text, so two trees compare in one expectation.
std::string tables(const analysis::BlockDominators& d) {
    std::string out;
    for (uint32_t p = 0; p < d.size(); ++p) {
        out += "B" + std::to_string(d.node_at(p).index) + "." + std::to_string(d.node_at(p).generation);
        out += " idom " + std::to_string(d.idom_position(p));
        out += " in [" + std::to_string(d.interval(p).first) + "," + std::to_string(d.interval(p).second) + "]";
        out += " df";
        for (uint32_t x : d.frontier_positions(p)) out += " " + std::to_string(x);
        out += " children";
        for (uint32_t x : d.children_positions(p)) out += " " + std::to_string(x);
        out += " preds";
        for (uint32_t x : d.predecessor_positions(p)) out += " " + std::to_string(x);
        out += "\n";
    }
    return out;
}

void expect_fresh(const Function& f, const std::string& what) {
    EXPECT_EQ(*analysis::block_post_order(f), fresh_post_order(f)) << what;
    EXPECT_EQ(tables(*analysis::shared_block_dominators(f)), tables(analysis::block_dominators(f))) << what;
}

TEST(BlockOrder, EveryKindOfEdgeChangeIsSeen) {
    // B0 -> (B1, B2) -> B3 -> B0 back edge or return.
    IrBuilder b(5);
    const InstId c = b.integer(0, 1);
    b.branch(0, c, 1, 2);
    b.jump(1, 3);
    b.jump(2, 3);
    b.branch(3, c, 0, 4);
    b.ret(4);
    expect_fresh(b.f, "initial");

    const analysis::BlockOrder held = analysis::block_post_order(b.f);
    const std::vector<BlockId> before = *held;

    b.jump(0, 2);  // a branch becomes a jump: B1 unreachable
    expect_fresh(b.f, "branch to jump");
    b.branch(0, c, 2, 2);  // both arms to one block: two edges, not one
    expect_fresh(b.f, "branch with equal arms");
    b.branch(0, c, 2, 1);  // arms swapped
    expect_fresh(b.f, "arms swapped");
    b.ret(3);  // the back edge goes
    expect_fresh(b.f, "back edge removed");

    b.branch(3, c, 0, 4);
    expect_fresh(b.f, "back edge back");

    // A block removed and another put in its slot, with the same edges: a new generation.
    const BlockId old = b.blocks[4];
    b.f.blocks.remove(old);
    const BlockId reused = b.f.blocks.insert(Block{});
    ASSERT_EQ(reused.index, old.index);
    b.blocks[4] = reused;
    b.ret(4);
    b.branch(3, c, 0, 4);
    expect_fresh(b.f, "slot reused");

    b.f.start_block = b.blocks[2];
    expect_fresh(b.f, "new start block");

    // What a holder kept stays as it was computed.
    EXPECT_EQ(*held, before);
}

TEST(BlockOrder, ManyFunctionsChangedInTurnEachGetTheirOwnTables) {
    // More functions than are remembered at once, edges rewritten at random between requests.
    std::mt19937 rng(20261214);
    constexpr size_t kFunctions = 7, kBlocks = 9;
    std::vector<IrBuilder> fs;
    for (size_t i = 0; i < kFunctions; ++i) {
        fs.emplace_back(kBlocks);
        for (size_t k = 0; k < kBlocks; ++k) fs.back().ret(k);
    }
    std::vector<InstId> conds;
    for (IrBuilder& b : fs) conds.push_back(b.integer(0, 1));
    for (int step = 0; step < 600; ++step) {
        const size_t i = rng() % kFunctions;
        IrBuilder& b = fs[i];
        const size_t from = rng() % kBlocks, to = rng() % kBlocks, other = rng() % kBlocks;
        switch (rng() % 4) {
            case 0: b.ret(from); break;
            case 1: b.jump(from, to); break;
            default: b.branch(from, conds[i], to, other); break;
        }
        // Some requests without a change in between, on this function and on another one.
        const size_t asked = rng() % 3 == 0 ? rng() % kFunctions : i;
        const Function& f = fs[asked].f;
        ASSERT_EQ(*analysis::block_post_order(f), fresh_post_order(f)) << "step " << step;
        ASSERT_EQ(tables(*analysis::shared_block_dominators(f)), tables(analysis::block_dominators(f))) << "step " << step;
    }
}

TEST(BlockOrder, AScopeSharesItsFunctionsTablesOnly) {
    IrBuilder outer(3), inner(2);
    outer.branch(0, outer.integer(0, 1), 2, 1);
    outer.jump(1, 2);
    outer.ret(2);
    inner.jump(0, 1);
    inner.ret(1);
    {
        const analysis::SharedBlockTables scope(outer.f);
        EXPECT_EQ(analysis::shared_block_dominators(outer.f), scope.dominators());
        EXPECT_EQ(analysis::block_post_order(outer.f), scope.post_order());
        EXPECT_EQ(*scope.post_order(), fresh_post_order(outer.f));
        EXPECT_EQ(tables(*scope.dominators()), tables(analysis::block_dominators(outer.f)));
        {
            const analysis::SharedBlockTables nested(inner.f);
            EXPECT_EQ(analysis::block_post_order(inner.f), nested.post_order());
            EXPECT_EQ(*nested.post_order(), fresh_post_order(inner.f));
            EXPECT_NE(analysis::block_post_order(outer.f), scope.post_order());  // only the innermost
        }
        EXPECT_EQ(analysis::block_post_order(outer.f), scope.post_order());
        EXPECT_NE(analysis::block_post_order(inner.f), analysis::block_post_order(inner.f));
    }
    EXPECT_NE(analysis::shared_block_dominators(outer.f), analysis::shared_block_dominators(outer.f));
    expect_fresh(outer.f, "after the scope");
}

}  // namespace
}  // namespace anvil::compiler
