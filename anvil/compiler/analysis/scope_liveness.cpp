/*
 * Computes where a scope is open, block by block, from its open and its closes, using the
 * dominator tree of the function's reachable blocks. ScopeLivenessComputer::compute validates the
 * closes, then takes a walk from the open block that stops at closing blocks and function exits,
 * reusing a cached walk whenever the open block and the set of closing blocks repeat. The
 * resulting LiveRanges shares that walk's sorted block list and keeps its own open and closes,
 * from which liveness derives each block's start and end on request.
 */
#include "anvil/compiler/analysis/scope_liveness.hpp"

#include <algorithm>
#include <unordered_map>

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

BlockDominators block_dominators(const ir::Function& f) {
    return BlockDominators::compute(f.start_block, f.successor_fn());
}

// Binary search over entries, which walk sorts by block index.
const RangeBlocks::Entry* RangeBlocks::find(ir::BlockId b) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), b.index,
                               [](const Entry& e, uint32_t index) { return e.block.index < index; });
    if (it == entries.end() || !(it->block == b)) return nullptr;
    return &*it;
}

ScopeBlockLiveness LiveRanges::liveness(const RangeBlocks::Entry& e) const {
    ScopeBlockLiveness l;
    // Only the open block has a start; elsewhere the scope is live on entry.
    if (e.block == open_.block_id) l.start = open_.index;
    if (e.closes) {
        // e.closes means closes_ holds exactly one close in this block, so the lower bound is that
        // close.
        auto it = std::lower_bound(closes_.begin(), closes_.end(), e.block.index,
                                   [](const ir::InstLocation& c, uint32_t index) { return c.block_id.index < index; });
        l.end = it->index;
    } else {
        // exit_end is the instruction count for a block that ends the function and absent
        // otherwise, meaning live on exit.
        l.end = e.exit_end;
    }
    return l;
}

std::optional<ScopeBlockLiveness> LiveRanges::find(ir::BlockId b) const {
    // A default LiveRanges has no block list and covers no block.
    const RangeBlocks::Entry* e = blocks_ ? blocks_->find(b) : nullptr;
    if (!e) return std::nullopt;
    return liveness(*e);
}

ScopeBlockLiveness LiveRanges::at(ir::BlockId b) const {
    auto l = find(b);
    if (!l) fatal("no entry found for key");
    return *l;
}

namespace {

using Kind = ScopeLivenessError::Kind;

bool dominates_or_die(const BlockDominators& doms, ir::BlockId a, ir::BlockId b) {
    auto d = doms.dominates(a, b);
    // dominates answers nothing for a block unreachable from the start; such a location is treated
    // as a broken invariant.
    if (!d) fatal("assertion failed: scope location lies in a block unreachable from the start block");
    return *d;
}

ScopeLivenessError at_location(Kind k, ir::InstLocation loc) { return {k, loc, loc.block_id}; }
ScopeLivenessError at_block(ir::BlockId b) { return {Kind::IndeterminateState, ir::InstLocation{b, 0}, b}; }

}  // namespace

ScopeLivenessComputer::Walk ScopeLivenessComputer::walk(ir::BlockId open_block,
                                                        const std::vector<ir::InstLocation>& closes_by_block) {
    Walk w;
    auto blocks = std::make_shared<RangeBlocks>();
    auto closes_in = [&](ir::BlockId b) {
        return std::binary_search(closes_by_block.begin(), closes_by_block.end(), ir::InstLocation{b, 0},
                                  [](const ir::InstLocation& x, const ir::InstLocation& y) {
                                      return x.block_id.index < y.block_id.index;
                                  });
    };

    // From the open along successor edges, stopping at closes and at function exits.
    auto walked = graph::try_dfs_walk(
        open_block,
        [&](ir::BlockId b) -> Result<ir::Successors, ScopeLivenessError> {
            const ir::Block& block = f_.blocks[b];
            RangeBlocks::Entry e{b, closes_in(b), std::nullopt};
            // A block with a close stops the walk there; one that ends the function records its
            // instruction count as the end.
            if (!e.closes && block.exit.ends_function()) e.exit_end = block.instructions.size();
            blocks->entries.push_back(e);
            if (e.closes || e.exit_end) return ir::Successors();
            ir::Successors succ = block.exit.successors();
            for (ir::BlockId s : succ)
                if (s == open_block || !dominates_or_die(doms_, open_block, s)) return unexpected(at_block(s));
            return succ;
        },
        [](ir::BlockId) {});
    if (!walked.has_value()) w.walk_error = walked.error();
    std::sort(blocks->entries.begin(), blocks->entries.end(),
              [](const RangeBlocks::Entry& a, const RangeBlocks::Entry& b) { return a.block.index < b.block.index; });

    // Edges into the range from blocks where it is not open at the exit. Only predecessors of
    // blocks in the range can break the rule; of all offenders the one first in reverse
    // post-order is reported, with its first offending successor in exit order.
    if (!w.walk_error) {
        auto open_at_exit = [&](ir::BlockId b) {
            const RangeBlocks::Entry* e = blocks->find(b);
            // A block keeps the scope open at its exit only if it is in the range, does not close
            // and does not end the function.
            return e && !e->closes && !e->exit_end;
        };
        uint32_t worst = BlockDominators::kNone;
        for (const RangeBlocks::Entry& e : blocks->entries) {
            // Edges into the open block come from where the scope is not yet open, which is
            // expected.
            if (e.block == open_block) continue;
            for (uint32_t p : doms_.predecessor_positions(doms_.position_of(e.block)))
                if (!open_at_exit(doms_.node_at(p)) && (worst == BlockDominators::kNone || p > worst)) worst = p;
        }
        if (worst != BlockDominators::kNone) {
            for (ir::BlockId s : f_.blocks[doms_.node_at(worst)].exit.successors()) {
                if (s != open_block && blocks->find(s)) {
                    w.edge_error = at_block(s);
                    break;
                }
            }
        }
    }
    w.blocks = std::move(blocks);
    return w;
}

Result<LiveRanges, ScopeLivenessError> ScopeLivenessComputer::compute(ir::InstLocation open,
                                                                      std::span<const ir::InstLocation> closes) {
    const ir::BlockId open_block = open.block_id;

    // Closes: each dominated by the open, at most one per block.
    std::vector<ir::InstLocation> by_block;
    by_block.reserve(closes.size());
    std::unordered_map<uint32_t, uint64_t> close_at;  // by block index
    for (const ir::InstLocation& c : closes) {
        if (c.block_id == open_block) {
            // In the open block a close must come after the open; elsewhere its block must be
            // dominated by the open block.
            if (c.index < open.index) return unexpected(at_location(Kind::CloseNotDominated, c));
        } else if (!dominates_or_die(doms_, open_block, c.block_id)) {
            return unexpected(at_location(Kind::CloseNotDominated, c));
        }
        auto [at, fresh] = close_at.emplace(c.block_id.index, c.index);
        // A second close in one block is dead and the later of the two is reported: closes at
        // indices 2 and 6 of one block report index 6.
        if (!fresh) return unexpected(at_location(Kind::DeadClose, {c.block_id, std::max(at->second, c.index)}));
        by_block.push_back(c);
    }
    std::sort(by_block.begin(), by_block.end(),
              [](const ir::InstLocation& a, const ir::InstLocation& b) { return a.block_id.index < b.block_id.index; });

    std::vector<uint32_t> key_blocks;
    key_blocks.reserve(by_block.size());
    for (const ir::InstLocation& c : by_block) key_blocks.push_back(c.block_id.index);
    // The walk depends only on the open block and the set of closing blocks, not on positions
    // inside them, so that pair keys the cache.
    auto key = std::make_pair(open_block.index, std::move(key_blocks));
    auto it = walks_.find(key);
    if (it == walks_.end()) it = walks_.emplace(std::move(key), walk(open_block, by_block)).first;
    const Walk& w = it->second;

    if (w.walk_error) return unexpected(*w.walk_error);
    // Errors rank the walk's first, then a close the walk never reached, such as one only
    // reachable through another closing block, then an edge into the range.
    for (const ir::InstLocation& c : closes)
        if (!w.blocks->find(c.block_id)) return unexpected(at_location(Kind::DeadClose, c));
    if (w.edge_error) return unexpected(*w.edge_error);

    LiveRanges out;
    // blocks_ is shared with the cached walk and with every other scope that reused it.
    out.blocks_ = w.blocks;
    out.open_ = open;
    out.closes_ = std::move(by_block);
    return out;
}

Result<LiveRanges, ScopeLivenessError> scope_liveness(const ir::Function& f, const BlockDominators& doms,
                                                      ir::InstLocation open,
                                                      std::span<const ir::InstLocation> closes) {
    // A fresh computer, so nothing is cached across calls.
    return ScopeLivenessComputer(f, doms).compute(open, closes);
}

}  // namespace anvil::compiler::analysis
