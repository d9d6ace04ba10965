#include "anvil/compiler/analysis/instruction_liveness.hpp"

#include <unordered_set>

#include "anvil/compiler/analysis/scope_liveness.hpp"

namespace anvil::compiler::analysis {

namespace {
using Kind = InstructionVerificationError::Kind;
using InstSet = std::unordered_set<ir::InstId, util::IdHash>;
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

const InstBlockRange& InstructionLiveness::live_range(ir::BlockId block, ir::InstId inst) const {
    const auto& ranges = block_ranges[block];
    auto it = ranges.find(inst);
    if (it == ranges.end()) fatal("no entry found for key");
    return it->second;
}

Result<InstructionLiveness, InstructionVerificationError> instruction_liveness(const ir::Function& f) {
    const BlockDominators doms = block_dominators(f);

    // Placement, definitions and uses, over every block (reachable or not).
    util::SecondaryMap<ir::InstId, ir::InstLocation> locations;
    // A block's definitions are the value instructions it lists (found through `locations`).
    struct BlockData {
        std::vector<ir::InstId> uses;
    };
    util::SecondaryMap<ir::BlockId, BlockData> data;
    for (const auto& item : f.blocks) {
        // Plain names, not structured bindings: the lambdas below capture them, which not every
        // compiler we build with allows for bindings.
        const ir::BlockId b = item.first;
        const ir::Block& block = item.second;
        BlockData& d = data.get_or_insert_default(b);
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            ir::InstId id = block.instructions[i];
            if (locations.contains(id)) return unexpected(InstructionVerificationError{Kind::InstructionReused});
            locations.insert(id, {b, i});
            f.inst(id).for_each_source([&](ir::InstId s) { d.uses.push_back(s); });
        }
        block.exit.for_each_source([&](ir::InstId s) { d.uses.push_back(s); });
    }

    // Operands: values, defined before their use in the block or in a dominating block.
    auto location_of = [&](ir::InstId id) -> const ir::InstLocation& { return locations[id]; };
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

    // Backward fixed point over the post-order.
    const auto& po = doms.post_order();
    util::SecondaryMap<ir::BlockId, InstSet> live_in, live_out;
    for (ir::BlockId b : po) {
        live_in.insert(b, {});
        live_out.insert(b, {});
    }
    auto defined_in = [&](ir::InstId id, ir::BlockId b) {
        return locations[id].block_id == b && f.inst(id).has_value();
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (ir::BlockId b : po) {
            InstSet& out = live_out[b];
            InstSet& in = live_in[b];
            for (ir::BlockId s : f.blocks[b].exit.successors())
                for (ir::InstId i : live_in[s]) changed |= out.insert(i).second;
            for (ir::InstId u : data[b].uses)
                if (!defined_in(u, b)) changed |= in.insert(u).second;
            for (ir::InstId o : out)
                if (!defined_in(o, b)) changed |= in.insert(o).second;
        }
    }

    // Ranges.
    InstructionLiveness result;
    for (ir::BlockId b : po) {
        const ir::Block& block = f.blocks[b];
        std::unordered_map<ir::InstId, InstBlockRange, util::IdHash> map;
        auto touch = [&](ir::InstId id, uint64_t i) {
            auto [it, fresh] = map.try_emplace(id, InstBlockRange{i, i});
            if (!fresh) it->second.end = i;
        };
        for (size_t p = 0; p < block.instructions.size(); ++p) {
            ir::InstId id = block.instructions[p];
            const ir::Instruction& inst = f.inst(id);
            if (inst.has_value()) touch(id, p);
            inst.for_each_source([&](ir::InstId s) { touch(s, p); });
        }
        block.exit.for_each_source([&](ir::InstId s) { touch(s, block.instructions.size()); });
        const InstSet& in = live_in[b];
        const InstSet& out = live_out[b];
        for (ir::InstId i : in) {
            auto it = map.find(i);
            if (it != map.end()) {
                it->second.start.reset();
            } else {
                if (!out.count(i)) fatal("unused instruction in live-in set must be in live-out set");
                map.emplace(i, InstBlockRange{});
            }
        }
        for (ir::InstId o : out) {
            auto it = map.find(o);
            if (it == map.end()) fatal("unused instruction in live-out set must be in live-in set");
            it->second.end.reset();
        }
        result.block_ranges.insert(b, std::move(map));
    }
    size_t live_on_entry = 0;
    for (const auto& [id, range] : result.block_ranges[f.start_block])
        if (!range.start) ++live_on_entry;
    if (live_on_entry != 0)
        fatal("assertion `left == right` failed: values live on entry to the start block\n  left: " +
              std::to_string(live_on_entry) + "\n right: 0");

    result.block_ranges.for_each([&](ir::BlockId b, const auto& map) {
        for (const auto& [id, range] : map) result.inst_blocks.get_or_insert_default(id).push_back(b);
    });
    return result;
}

}  // namespace anvil::compiler::analysis
