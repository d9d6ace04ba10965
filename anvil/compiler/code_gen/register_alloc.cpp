/*
 * Assigns registers in two phases that share the allocator's state. Each shadow variable first
 * gets the lowest register that no overlapping, already placed shadow or coalesced value holds,
 * and the values flowing into and out of it are coalesced into that register where that is sound.
 * Then every other value is placed by a linear scan over each reachable block in reverse
 * post-order. The scan never hands out a shadow register and leaves coalesced values where they
 * are. Phase one fills `coalesced_`, `coalesced_by_block_` and `register_shadows_`, and phase two
 * reads them, so the two phases must run in that order.
 */
#include "anvil/compiler/code_gen/register_alloc.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/code_gen/upsilon_reachability.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::code_gen {

namespace {

using analysis::InstBlockRange;
using analysis::ShadowBlockLiveness;
using analysis::ShadowRange;
using ir::BlockId;
using ir::InstId;
using ir::ShadowVar;

// A stretch of one block: `start` absent is the block's entry, `end` absent its exit.
struct Segment {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
};

Segment segment(const InstBlockRange& r) { return {r.start, r.end}; }
Segment segment(const ShadowRange& r) { return {r.start, r.end}; }

// A range that ends at p and one that starts at p do not overlap.
bool overlaps(const Segment& a, const Segment& b) {
    // Touching ranges do not overlap, so [2,5) and [5,8) are disjoint. A missing bound never
    // proves disjointness, so a range open at both ends overlaps every other range.
    bool disjoint = (a.end && b.start && *a.end <= *b.start) || (b.end && a.start && *b.end <= *a.start);
    return !disjoint;
}

bool overlaps(const ShadowBlockLiveness& l, const Segment& s) {
    // A shadow variable's liveness in a block is its phi range plus its exit range. It overlaps a
    // segment when either part does.
    return (l.phi_range && overlaps(segment(*l.phi_range), s)) || (l.exit_range && overlaps(segment(*l.exit_range), s));
}

bool overlaps(const ShadowBlockLiveness& a, const ShadowBlockLiveness& b) {
    return (b.phi_range && overlaps(a, segment(*b.phi_range))) || (b.exit_range && overlaps(a, segment(*b.exit_range)));
}

// A set of the 256 registers.
struct RegSet {
    // Register r is bit r&63 of word r>>6, so register 70 is bit 6 of word 1.
    uint64_t words[4] = {0, 0, 0, 0};
    void set(size_t r) { words[r >> 6] |= uint64_t(1) << (r & 63); }
    bool test(size_t r) const { return (words[r >> 6] >> (r & 63)) & 1; }
};

// The free registers of one block walk, as a stack: at the bottom every register not in use on
// entry, highest first (so the lowest is taken first), and on top the registers released since,
// last released first. The bottom part is a bit set (taken from its lowest member), so starting
// a block does not push all 256 registers.
class FreeRegisters {
public:
    // Every register that is not in use becomes free, and releases left over from the previous
    // block are dropped.
    void reset(const RegSet& in_use) {
        released_.clear();
        for (size_t w = 0; w < 4; ++w) base_[w] = ~in_use.words[w];
    }
    bool empty() const { return released_.empty() && !(base_[0] | base_[1] | base_[2] | base_[3]); }
    void push(RegIdx r) { released_.push_back(r); }
    // The register on top; the stack must not be empty.
    RegIdx back() const {
        if (!released_.empty()) return released_.back();
        for (size_t w = 0; w < 4; ++w)
            if (base_[w]) return RegIdx(w * 64 + size_t(std::countr_zero(base_[w])));
        fatal("assertion failed: a free register is left");
    }
    void pop() {
        if (!released_.empty()) {
            released_.pop_back();
            return;
        }
        for (size_t w = 0; w < 4; ++w) {
            if (base_[w]) {
                // Clears the lowest set bit, the one `back` returned. For example, 0b1100 becomes
                // 0b1000.
                base_[w] &= base_[w] - 1;
                return;
            }
        }
    }

private:
    uint64_t base_[4] = {0, 0, 0, 0};
    std::vector<RegIdx> released_;
};

// Runs once per function and builds `out_` along the way.
class Allocator {
public:
    Allocator(const ir::Function& f, const analysis::InstructionLiveness& insts, const analysis::ShadowLiveness& shadows)
        : f_(f), insts_(insts), shadows_(shadows) {}

    Result<RegisterAllocation, CodegenError> run() {
        // Every shadow's reachability is computed before any shadow is placed, because
        // `acceptable` consults the reachability of shadows that were placed earlier.
        shadows_.shadow_blocks.for_each([&](ShadowVar s, const auto&) {
            reach_.insert(s, UpsilonReachability::compute(f_, shadows_, s));
        });
        std::optional<CodegenError> failed;
        // Allocation stops at the first shadow that finds no register. The shadows after it are
        // skipped.
        shadows_.shadow_blocks.for_each([&](ShadowVar s, const auto& blocks) {
            if (!failed) failed = allocate_shadow(s, blocks);
        });
        if (failed) return unexpected(*failed);
        if (auto e = allocate_values()) return unexpected(*e);
        return std::move(out_);
    }

private:
    // The value an upsilon at a block position stores.
    InstId upsilon_value(BlockId b, uint64_t pos) const {
        const ir::Block& block = f_.blocks[b];
        // An upsilon position that falls outside its block, or that does not hold an upsilon,
        // breaks the shadow liveness invariant and aborts.
        if (pos >= block.instructions.size()) fatal("assertion failed: upsilon position inside its block");
        const ir::op::Upsilon* u = f_.inst(block.instructions[pos]).get_if<ir::op::Upsilon>();
        if (!u) fatal("all `start` fields in shadow ranges should be upsilon instructions");
        return u->value;
    }

    // Returns null when the shadow variable is not live in block `b`.
    const ShadowBlockLiveness* shadow_in(BlockId b, ShadowVar s) const {
        const auto& ranges = shadows_.block_ranges[b];
        auto it = ranges.find(s);
        return it == ranges.end() ? nullptr : &it->second;
    }

    template <class Set>
    static std::vector<BlockId> sorted_blocks(const Set& set) {
        std::vector<BlockId> v(set.begin(), set.end());
        // Sorting by index makes the interference scan and the candidate order independent of the
        // set's iteration order.
        std::sort(v.begin(), v.end(), [](BlockId a, BlockId b) { return a.index < b.index; });
        return v;
    }

    template <class Set>
    std::optional<CodegenError> allocate_shadow(ShadowVar s, const Set& block_set) {
        const std::vector<BlockId> blocks = sorted_blocks(block_set);

        // Interference with the shadow variables and coalesced values already placed.
        RegSet taken;
        for (BlockId b : blocks) {
            // Every block in the shadow's set is expected to have a liveness entry for it. The
            // dereference relies on that.
            const ShadowBlockLiveness& mine = *shadow_in(b, s);
            for (const auto& [t, theirs] : shadows_.block_ranges[b]) {
                if (t == s) continue;
                if (const RegIdx* r = out_.shadow_registers.get(t); r && overlaps(mine, theirs)) taken.set(*r);
            }
            if (const auto* values = coalesced_by_block_.get(b)) {
                for (InstId k : *values)
                    if (overlaps(mine, segment(insts_.live_range(b, k)))) taken.set(coalesced_[k]);
            }
        }
        // Takes the lowest register outside `taken`. A shadow that interferes with all 256
        // registers fails with `TooManyRegisters`.
        size_t reg = 0;
        while (reg < 256 && taken.test(reg)) ++reg;
        if (reg == 256) return CodegenError::of(CodegenError::Kind::TooManyRegisters);
        const RegIdx r = RegIdx(reg);
        out_.shadow_registers.insert(s, r);
        register_shadows_[r].push_back(s);

        // The values that flow into the shadow variable and the phi that reads it.
        std::vector<InstId> candidates;
        // Skips values that an earlier shadow already coalesced, and lists each candidate only
        // once even if several ranges name it.
        auto add = [&](InstId id) {
            if (coalesced_.contains(id)) return;
            if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) candidates.push_back(id);
        };
        for (BlockId b : blocks) {
            const ShadowBlockLiveness& l = *shadow_in(b, s);
            if (l.phi_range) {
                const ir::Block& block = f_.blocks[b];
                // The phi range ends at the phi that reads the shadow, so the instruction at its
                // end is the phi's value.
                if (!l.phi_range->end || *l.phi_range->end >= block.instructions.size())
                    fatal("assertion failed: phi range ends at its phi");
                add(block.instructions[*l.phi_range->end]);
                if (l.phi_range->start) add(upsilon_value(b, *l.phi_range->start));
            }
            if (l.exit_range && l.exit_range->start) add(upsilon_value(b, *l.exit_range->start));
        }

        std::vector<InstId> accepted;
        // Candidates are tried greedily in the order found. Each one is also checked against those
        // already accepted here, because two overlapping values cannot share `r`.
        for (InstId j : candidates)
            if (acceptable(j, r, accepted)) accepted.push_back(j);
        for (InstId j : accepted) {
            if (coalesced_.insert(j, r)) fatal("assertion failed: value coalesced twice");
            // Indexed per block so that later interference checks only look at the values live in
            // that block.
            for (BlockId b : insts_.blocks_of(j)) coalesced_by_block_.get_or_insert_default(b).push_back(j);
        }
        return std::nullopt;
    }

    // Whether `j` can live in register `r` without another value that `r` may hold being seen
    // where `j` is live.
    bool acceptable(InstId j, RegIdx r, const std::vector<InstId>& accepted) const {
        for (BlockId b : insts_.blocks_of(j)) {
            const Segment js = segment(insts_.live_range(b, j));
            for (ShadowVar t : register_shadows_[r]) {
                const ShadowBlockLiveness* tl = shadow_in(b, t);
                if (!tl) continue;
                const UpsilonReachability& reach = reach_[t];
                // Where j is live across the phi range, the register may hold any live write of
                // `t`. Every such write must therefore store j itself.
                if (tl->phi_range && overlaps(segment(*tl->phi_range), js)) {
                    for (const auto& [wb, wp] : reach.starts)
                        if (upsilon_value(wb, wp) != j) return false;
                }
                // Across the exit range, only the writes that reach block `b` matter. Each of them
                // must also store j.
                if (tl->exit_range && overlaps(segment(*tl->exit_range), js)) {
                    auto it = reach.reach.find(b);
                    if (it == reach.reach.end()) fatal("no entry found for key");
                    for (const auto& [wb, wp] : it->second)
                        if (upsilon_value(wb, wp) != j) return false;
                }
            }
            // Values that earlier shadows coalesced into `r` must not be live at the same time as
            // j.
            if (const auto* values = coalesced_by_block_.get(b)) {
                for (InstId k : *values)
                    if (coalesced_[k] == r && overlaps(segment(insts_.live_range(b, k)), js)) return false;
            }
            const auto& here = insts_.block_ranges[b];
            for (InstId a : accepted) {
                const InstBlockRange* range = analysis::find_range(here, a);
                if (range && overlaps(segment(*range), js)) return false;
            }
        }
        return true;
    }

    std::optional<CodegenError> allocate_values() {
        RegSet reserved;
        // Shadow registers are reserved in every block, so the scan never gives them to other
        // values.
        out_.shadow_registers.for_each([&](ShadowVar, RegIdx r) { reserved.set(r); });
        coalesced_.for_each([&](InstId id, RegIdx r) { out_.instruction_registers.insert(id, r); });

        // `starts[p]` holds the value born at position p, which ranges from 0 to n.
        std::vector<std::optional<InstId>> starts;
        // The values whose range ends at each position, in id order: `ends[end_start[p] ..
        // end_start[p + 1])`.
        std::vector<uint32_t> end_start;
        std::vector<InstId> ends;
        FreeRegisters free;

        const analysis::BlockOrder po = analysis::block_post_order(f_);
        for (BlockId b : analysis::reverse_post_order(po)) {
            const size_t n = f_.blocks[b].instructions.size();
            starts.assign(n + 1, std::nullopt);
            // This is a counting sort by end position. Each end at p is counted at p+1, and the
            // prefix sum then turns the counts into bucket offsets. For example, with n=3 and ends
            // at 0, 2 and 2, the counts [0,1,0,2,0] become [0,1,1,3,3], so position 2 owns
            // `ends[1..3)`.
            end_start.assign(n + 2, 0);

            // By id (the order of the block's list), so releases at one position come in id order.
            const analysis::BlockRangeList& entries = insts_.block_ranges[b];

            // A value live on entry already has a register. Reverse post-order places a block's
            // predecessors first, apart from back edges.
            RegSet in_use = reserved;
            for (const auto& [id, range] : entries) {
                // Coalesced values are skipped entirely. Their registers are shadow registers,
                // which are already reserved and are never released.
                if (coalesced_.contains(id)) continue;
                if (range.start) {
                    if (*range.start > n) fatal("assertion failed: live range inside its block");
                    if (starts[*range.start]) fatal("assertion failed: one value born per position");
                    starts[*range.start] = id;
                } else {
                    in_use.set(out_.instruction_registers[id]);
                }
                if (range.end) {
                    if (*range.end > n) fatal("assertion failed: live range inside its block");
                    ++end_start[*range.end + 1];
                }
            }
            for (size_t p = 0; p <= n; ++p) end_start[p + 1] += end_start[p];
            ends.resize(end_start[n + 1]);
            {
                // Filled in id order, so each position lists its values by id.
                std::vector<uint32_t>& fill = end_fill_;
                // Uses per-position write cursors. `end_fill_` is kept as a member so the buffer
                // is reused from block to block.
                fill.assign(end_start.begin(), end_start.end() - 1);
                for (const auto& [id, range] : entries)
                    if (range.end && !coalesced_.contains(id)) ends[fill[*range.end]++] = id;
            }

            free.reset(in_use);

            // Releases come before the birth at the same position. This lets a result take the
            // register of an operand whose last use is its own instruction.
            for (size_t p = 0; p <= n; ++p) {
                const std::optional<InstId> born = starts[p];
                bool dies_at_birth = false;
                for (uint32_t k = end_start[p]; k < end_start[p + 1]; ++k) {
                    const InstId e = ends[k];
                    if (born && e == *born) dies_at_birth = true;
                    else free.push(out_.instruction_registers[e]);
                }
                if (!born) continue;
                // The error points at the source of the value that found no free register.
                if (free.empty()) return CodegenError::at(CodegenError::Kind::TooManyRegisters, f_.span_of(*born));
                RegIdx r = free.back();
                // A value that ends where it is born is used nowhere. It gets the top register but
                // does not pop it, so the register stays free.
                if (!dies_at_birth) free.pop();
                if (out_.instruction_registers.insert(*born, r)) fatal("assertion failed: value allocated twice");
            }
        }
        return std::nullopt;
    }

    const ir::Function& f_;
    const analysis::InstructionLiveness& insts_;
    const analysis::ShadowLiveness& shadows_;

    RegisterAllocation out_;
    // One entry per shadow variable, filled in `run` before allocation.
    util::SecondaryMap<ShadowVar, UpsilonReachability> reach_;
    // Registers of values that share a shadow's register. Phase two copies them unchanged.
    util::SecondaryMap<InstId, RegIdx> coalesced_;
    // Per block, the coalesced values with a range there.
    util::SecondaryMap<BlockId, std::vector<InstId>> coalesced_by_block_;
    // Per register, the shadow variables given it.
    std::array<std::vector<ShadowVar>, 256> register_shadows_;
    std::vector<uint32_t> end_fill_;
};

}  // namespace

Result<RegisterAllocation, CodegenError> register_alloc(const ir::Function& f,
                                                        const analysis::InstructionLiveness& instructions,
                                                        const analysis::ShadowLiveness& shadows) {
    return Allocator(f, instructions, shadows).run();
}

}  // namespace anvil::compiler::code_gen
