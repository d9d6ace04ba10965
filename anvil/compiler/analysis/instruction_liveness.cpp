#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/block_order.hpp"

#include <algorithm>

#include "anvil/compiler/analysis/scope_liveness.hpp"

namespace anvil::compiler::analysis {

namespace {

using Kind = InstructionVerificationError::Kind;

// Where every instruction is placed and which values each block uses (its instructions' operands
// and its exit's), over every block, reachable or not.
struct Placement {
    util::SecondaryMap<ir::InstId, ir::InstLocation> locations;
    util::SecondaryMap<ir::BlockId, std::vector<ir::InstId>> uses;
};

// The values live into and out of each reachable block, by the block's post-order position.
struct LiveSets {
    std::vector<std::vector<ir::InstId>> live_in, live_out;
};

// An instruction listed twice is refused.
Result<Placement, InstructionVerificationError> place_instructions(const ir::Function& f) {
    Placement placed;
    for (const auto& item : f.blocks) {
        const ir::BlockId b = item.first;
        const ir::Block& block = item.second;
        std::vector<ir::InstId>& uses = placed.uses.get_or_insert_default(b);
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            ir::InstId id = block.instructions[i];
            if (placed.locations.contains(id))
                return unexpected(InstructionVerificationError{Kind::InstructionReused});
            placed.locations.insert(id, {b, i});
            f.inst(id).for_each_source([&](ir::InstId s) { uses.push_back(s); });
        }
        block.exit.for_each_source([&](ir::InstId s) { uses.push_back(s); });
    }
    return placed;
}

// Every operand in a reachable block yields a value and is defined before its use in the block or
// in a dominating block.
Result<void, InstructionVerificationError> check_operands(const ir::Function& f, const BlockDominators& doms,
                                                          const Placement& placed) {
    auto location_of = [&](ir::InstId id) -> const ir::InstLocation& { return placed.locations[id]; };
    for (const auto& item : f.blocks) {
        // Plain names, not structured bindings: the lambdas below capture them, which not every
        // compiler we build with allows for bindings.
        const ir::BlockId b = item.first;
        const ir::Block& block = item.second;
        if (!doms.reachable(b)) continue;
        for (size_t p = 0; p < block.instructions.size(); ++p) {
            std::optional<InstructionVerificationError> error;
            f.inst(block.instructions[p]).for_each_source([&](ir::InstId s) {
                if (error) return;
                if (!f.inst(s).has_value()) {
                    error = InstructionVerificationError{Kind::SourceIsVoid};
                    return;
                }
                const ir::InstLocation& at = location_of(s);
                if (at.block_id == b ? at.index >= p : !doms.dominates(at.block_id, b).value_or(false))
                    error = InstructionVerificationError{Kind::UseNotDominated};
            });
            if (error) return unexpected(*error);
        }
        std::optional<InstructionVerificationError> error;
        block.exit.for_each_source([&](ir::InstId s) {
            if (error) return;
            // An exit operand must yield a value too: a void one would reach the start block's
            // live-in set as a use nothing defines.
            if (!f.inst(s).has_value()) {
                error = InstructionVerificationError{Kind::SourceIsVoid};
                return;
            }
            if (!doms.dominates(location_of(s).block_id, b).value_or(false))
                error = InstructionVerificationError{Kind::UseNotDominated};
        });
        if (error) return unexpected(*error);
    }
    return {};
}

// Liveness one value at a time: from every block that uses a value defined elsewhere, back over the
// predecessors to the block that defines it. Values do not interact, so this is the least solution
// of the backward equations, found in time proportional to where each value is live.
LiveSets live_sets(const ir::Function& f, const BlockDominators& doms, const Placement& placed) {
    const auto& po = doms.post_order();
    const uint32_t n = uint32_t(po.size());
    auto defined_in = [&](ir::InstId id, ir::BlockId b) {
        return placed.locations[id].block_id == b && f.inst(id).has_value();
    };
    std::vector<std::pair<ir::InstId, uint32_t>> outside_uses;  // (value, position of the using block)
    for (uint32_t k = 0; k < n; ++k)
        for (ir::InstId u : placed.uses[po[k]])
            if (!defined_in(u, po[k])) outside_uses.emplace_back(u, k);
    std::sort(outside_uses.begin(), outside_uses.end(), [](const auto& x, const auto& y) {
        return x.first.index != y.first.index ? x.first.index < y.first.index : x.second < y.second;
    });
    LiveSets live{std::vector<std::vector<ir::InstId>>(n), std::vector<std::vector<ir::InstId>>(n)};
    std::vector<uint32_t> in_mark(n, UINT32_MAX), out_mark(n, UINT32_MAX);
    std::vector<uint32_t> work;
    uint32_t round = 0;
    for (size_t i = 0; i < outside_uses.size(); ++round) {
        const ir::InstId value = outside_uses[i].first;
        work.clear();
        for (; i < outside_uses.size() && outside_uses[i].first == value; ++i) {
            uint32_t k = outside_uses[i].second;
            if (in_mark[k] == round) continue;
            in_mark[k] = round;
            live.live_in[k].push_back(value);
            work.push_back(k);
        }
        while (!work.empty()) {
            uint32_t k = work.back();
            work.pop_back();
            for (uint32_t p : doms.predecessor_positions(k)) {
                if (out_mark[p] == round) continue;
                out_mark[p] = round;
                live.live_out[p].push_back(value);
                if (!defined_in(value, po[p]) && in_mark[p] != round) {
                    in_mark[p] = round;
                    live.live_in[p].push_back(value);
                    work.push_back(p);
                }
            }
        }
    }
    return live;
}

// Each reachable block's ranges, from its definitions and uses and the live sets. No value may be
// live on entry to the start block.
void build_ranges(const ir::Function& f, const BlockDominators& doms, const LiveSets& live,
                  InstructionLiveness& result) {
    const auto& po = doms.post_order();
    const uint32_t n = uint32_t(po.size());
    // `entry_of` maps an instruction's slot to its entry in the block's list while `entry_block`
    // says the entry belongs to the block being built.
    std::vector<uint32_t> entry_of(f.instructions.slot_count(), 0);
    std::vector<uint32_t> entry_block(f.instructions.slot_count(), UINT32_MAX);
    for (uint32_t k = 0; k < n; ++k) {
        const ir::BlockId b = po[k];
        const ir::Block& block = f.blocks[b];
        BlockRangeList map;
        auto find = [&](ir::InstId id) -> InstBlockRange* {
            if (id.index >= entry_block.size() || entry_block[id.index] != k) return nullptr;
            auto& entry = map[entry_of[id.index]];
            return entry.first == id ? &entry.second : nullptr;
        };
        auto add = [&](ir::InstId id, InstBlockRange range) {
            if (id.index >= entry_block.size()) {
                entry_block.resize(size_t(id.index) + 1, UINT32_MAX);
                entry_of.resize(size_t(id.index) + 1, 0);
            }
            entry_block[id.index] = k;
            entry_of[id.index] = uint32_t(map.size());
            map.emplace_back(id, range);
        };
        auto touch = [&](ir::InstId id, uint64_t i) {
            if (InstBlockRange* r = find(id)) r->end = i;
            else add(id, InstBlockRange{i, i});
        };
        for (size_t p = 0; p < block.instructions.size(); ++p) {
            ir::InstId id = block.instructions[p];
            const ir::Instruction& inst = f.inst(id);
            if (inst.has_value()) touch(id, p);
            inst.for_each_source([&](ir::InstId s) { touch(s, p); });
        }
        block.exit.for_each_source([&](ir::InstId s) { touch(s, block.instructions.size()); });
        // A value live in but not used here passes through to the exit (the walk only carries a
        // value into a block from the blocks after it).
        for (ir::InstId i : live.live_in[k]) {
            if (InstBlockRange* r = find(i)) r->start.reset();
            else add(i, InstBlockRange{});
        }
        for (ir::InstId o : live.live_out[k]) {
            InstBlockRange* r = find(o);
            if (!r) fatal("unused instruction in live-out set must be in live-in set");
            r->end.reset();
        }
        std::sort(map.begin(), map.end(), [](const auto& x, const auto& y) { return x.first.index < y.first.index; });
        result.block_ranges.insert(b, std::move(map));
    }
    size_t live_on_entry = 0;
    for (const auto& [id, range] : result.block_ranges[f.start_block])
        if (!range.start) ++live_on_entry;
    if (live_on_entry != 0)
        fatal("instruction liveness: " + std::to_string(live_on_entry) + " values live on entry to the start block " +
              std::to_string(f.start_block.index));
}

// Each instruction's blocks, in block slot order: counted, then filled.
void list_blocks_of_instructions(const ir::Function& f, InstructionLiveness& result) {
    const size_t slots = f.instructions.slot_count();
    result.block_list_ids.assign(slots, ir::InstId());
    result.block_list_start.assign(slots + 1, 0);
    result.block_ranges.for_each([&](ir::BlockId, const auto& map) {
        for (const auto& [id, range] : map) {
            result.block_list_ids[id.index] = id;
            ++result.block_list_start[id.index + 1];
        }
    });
    for (size_t i = 0; i < slots; ++i) result.block_list_start[i + 1] += result.block_list_start[i];
    result.block_lists.resize(result.block_list_start[slots]);
    std::vector<uint32_t> fill(result.block_list_start.begin(), result.block_list_start.end() - 1);
    result.block_ranges.for_each([&](ir::BlockId b, const auto& map) {
        for (const auto& [id, range] : map) result.block_lists[fill[id.index]++] = b;
    });
}

}  // namespace

std::string InstructionVerificationError::to_string() const {
    switch (kind) {
        case Kind::InstructionReused: return "instruction appears multiple times";
        case Kind::UseNotDominated: return "instruction does not dominate its uses";
        case Kind::SourceIsVoid: return "instruction source is of type Void";
    }
    return {};
}

std::ostream& operator<<(std::ostream& os, const InstructionVerificationError& e) { return os << e.to_string(); }

const InstBlockRange* find_range(const BlockRangeList& ranges, ir::InstId inst) {
    auto it = std::lower_bound(ranges.begin(), ranges.end(), inst.index,
                               [](const auto& entry, uint32_t index) { return entry.first.index < index; });
    if (it == ranges.end() || !(it->first == inst)) return nullptr;
    return &it->second;
}

std::span<const ir::BlockId> InstructionLiveness::blocks_of(ir::InstId inst) const {
    if (inst.index >= block_list_ids.size() || !(block_list_ids[inst.index] == inst)) return {};
    return {block_lists.data() + block_list_start[inst.index], block_lists.data() + block_list_start[inst.index + 1]};
}

const InstBlockRange& InstructionLiveness::live_range(ir::BlockId block, ir::InstId inst) const {
    const InstBlockRange* range = find_range(block_ranges[block], inst);
    if (!range) fatal("no entry found for key");
    return *range;
}

// Four phases: the instructions placed, their operands checked, the live sets found, the ranges
// built (with each instruction's blocks).
Result<InstructionLiveness, InstructionVerificationError> instruction_liveness(const ir::Function& f) {
    const SharedDominators doms_held = shared_block_dominators(f);
    const BlockDominators& doms = *doms_held;
    auto placed = place_instructions(f);
    if (!placed) return unexpected(std::move(placed).error());
    if (auto checked = check_operands(f, doms, *placed); !checked) return unexpected(std::move(checked).error());
    const LiveSets live = live_sets(f, doms, *placed);
    InstructionLiveness result;
    build_ranges(f, doms, live, result);
    list_blocks_of_instructions(f, result);
    return result;
}

}  // namespace anvil::compiler::analysis
