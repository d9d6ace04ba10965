#pragma once
// Where one scope of the IR is open: a variable (open_var .. close_var), a call scope
// (open_call .. close_call) or a this-scope (open_this_scope .. close_this_scope). Given the
// location of the open and of every close, checks that the scope is well formed and returns, for
// every block in which it is open, the part of the block it covers.
//
// The blocks a range covers depend only on the open's block and on which blocks hold closes, so
// scopes that share both (every function-wide variable of a function without block scoping is
// opened in the entry block and never closed) share one walk and one block list. That keeps the
// liveness of a long chunk near-linear in its size rather than variables times blocks.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "anvil/compiler/graph/dominators.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

using BlockDominators = graph::Dominators<ir::BlockId>;

// The dominator analysis of a function's blocks from its start block.
BlockDominators block_dominators(const ir::Function& f);

// Where a scope is open within one block. `start`: the position of the open (only in the open's
// block); absent means open from the block's entry. `end`: the position of the close, or the
// instruction count of a block that ends the function; absent means open through the exit.
// Position p is inside when (no start or p > start) and (no end or p < end).
struct ScopeBlockLiveness {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;

    bool contains(uint64_t p) const { return (!start || p > *start) && (!end || p < *end); }
    bool open_at_exit() const { return !end.has_value(); }
    friend bool operator==(const ScopeBlockLiveness&, const ScopeBlockLiveness&) = default;
};

// The blocks one walk covers, in block index order.
struct RangeBlocks {
    struct Entry {
        ir::BlockId block;
        bool closes = false;               // the range ends at a close in this block
        std::optional<uint64_t> exit_end;  // else: the instruction count of a block ending the function
    };
    std::vector<Entry> entries;

    const Entry* find(ir::BlockId b) const;
};

// The range of one scope: the blocks where it is open, each with its `ScopeBlockLiveness`.
class LiveRanges {
public:
    LiveRanges() = default;

    std::optional<ScopeBlockLiveness> find(ir::BlockId b) const;
    bool contains(ir::BlockId b) const { return blocks_ && blocks_->find(b); }
    // The block's liveness; the block must be in the range ("no entry found for key" otherwise).
    ScopeBlockLiveness at(ir::BlockId b) const;
    size_t size() const { return blocks_ ? blocks_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    // Calls `f(BlockId, ScopeBlockLiveness)` for every block, in block index order.
    template <class F>
    void for_each(F&& f) const {
        if (!blocks_) return;
        for (const RangeBlocks::Entry& e : blocks_->entries) f(e.block, liveness(e));
    }

    const ir::InstLocation& open() const { return open_; }
    // The block list, shared with every scope of the same walk.
    const std::shared_ptr<const RangeBlocks>& shared_blocks() const { return blocks_; }

private:
    friend class ScopeLivenessComputer;
    ScopeBlockLiveness liveness(const RangeBlocks::Entry& e) const;

    std::shared_ptr<const RangeBlocks> blocks_;
    ir::InstLocation open_;
    std::vector<ir::InstLocation> closes_;  // one per block, in block index order
};

struct ScopeLivenessError {
    enum class Kind : uint8_t {
        CloseNotDominated,   // `location`: a close before the open or in a block it does not dominate
        DeadClose,           // `location`: a second close in a block, or a close the open never reaches
        IndeterminateState,  // `block`: entered both with the scope open and closed
    };
    Kind kind;
    ir::InstLocation location;
    ir::BlockId block;
};

// Computes ranges for many scopes of one function, sharing the walks of scopes alike.
class ScopeLivenessComputer {
public:
    ScopeLivenessComputer(const ir::Function& f, const BlockDominators& doms) : f_(f), doms_(doms) {}

    // `closes` in the caller's order. The open and every close must lie in reachable blocks.
    Result<LiveRanges, ScopeLivenessError> compute(ir::InstLocation open, std::span<const ir::InstLocation> closes);

private:
    struct Walk {
        std::shared_ptr<const RangeBlocks> blocks;
        std::optional<ScopeLivenessError> walk_error;  // found while following the edges
        std::optional<ScopeLivenessError> edge_error;  // an edge into the range from outside it
    };
    Walk walk(ir::BlockId open_block, const std::vector<ir::InstLocation>& closes_by_block);

    const ir::Function& f_;
    const BlockDominators& doms_;
    std::map<std::pair<uint32_t, std::vector<uint32_t>>, Walk> walks_;
};

// One scope alone.
Result<LiveRanges, ScopeLivenessError> scope_liveness(const ir::Function& f, const BlockDominators& doms,
                                                      ir::InstLocation open,
                                                      std::span<const ir::InstLocation> closes);

}  // namespace anvil::compiler::analysis
