/*
 * Runs shadow liveness and, on success, simplifies the function in two passes that only overwrite
 * instructions in place and never insert or remove them, so every block position the liveness
 * recorded still names the same slot in the second pass. The first pass turns dead upsilons into
 * no_op. The second pass then turns each phi whose live upsilons all carry one value into a copy
 * of that value.
 */
#include "anvil/compiler/analysis/shadow_reduction.hpp"

#include <vector>

namespace anvil::compiler::analysis {

Result<void, ShadowVerificationError> shadow_reduction(ir::Function& f) {
    auto computed = shadow_liveness(f);
    if (!computed.has_value()) return unexpected(computed.error());
    const ShadowLiveness& live = *computed;

    // Dead upsilons, in every block (those of unreachable blocks all go).
    for (auto [b, block] : f.blocks) {
        // Blocks unreachable from the start have no map, so `keep` stays false and each of their
        // upsilons becomes no_op.
        const auto* map = live.block_ranges.get(b);
        for (size_t j = 0; j < block.instructions.size(); ++j) {
            ir::Instruction& inst = f.inst(block.instructions[j]);
            auto* u = inst.get_if<ir::op::Upsilon>();
            if (!u) continue;
            bool keep = false;
            if (map) {
                auto it = map->find(u->shadow);
                if (it != map->end()) {
                    const ShadowBlockLiveness& l = it->second;
                    // An upsilon survives only as the start of a range. For example, upsilons of s
                    // at 2 and 5 in a block where s is live at exit keep only 5; the one at 2 goes
                    // unless it is the last before s's phi there.
                    keep = (l.phi_range && l.phi_range->start == j) || (l.exit_range && l.exit_range->start == j);
                }
            }
            if (!keep) inst = ir::op::NoOp{};
        }
    }

    // Trivial phis, shadow variables in index order.
    live.shadow_blocks.for_each([&](ir::ShadowVar s, const auto& blocks) {
        std::optional<ir::InstId> phi;
        std::vector<ir::InstId> inputs;
        for (ir::BlockId b : blocks) {
            const ShadowBlockLiveness& l = live.block_liveness(b, s);
            const auto& list = f.blocks[b].instructions;
            if (l.phi_range) {
                // The phi range's end is the phi's own position in the block.
                phi = list.at(*l.phi_range->end);
                if (l.phi_range->start) inputs.push_back(list.at(*l.phi_range->start));
            }
            // In the phi's block, the same upsilon can start both ranges and be listed twice; that
            // does not change the comparison or the no_op writes.
            if (l.exit_range && l.exit_range->start) inputs.push_back(list.at(*l.exit_range->start));
        }
        if (!phi) fatal("shadow reduction: shadow variable " + std::to_string(s.index) + " has no phi");
        if (inputs.empty()) fatal("shadow reduction: the phi of shadow variable " + std::to_string(s.index) + " has no live upsilon");
        std::optional<ir::InstId> value;
        bool same = true;
        for (ir::InstId u : inputs) {
            auto* up = f.inst(u).get_if<ir::op::Upsilon>();
            if (!up) fatal("internal error: entered unreachable code");
            if (!value) value = up->value;
            else if (!(*value == up->value)) same = false;
        }
        // Upsilons carrying different values leave the phi and all its inputs as they are.
        if (!same) return;
        f.inst(*phi) = ir::op::Copy{*value};
        for (ir::InstId u : inputs) f.inst(u) = ir::op::NoOp{};
    });
    return {};
}

}  // namespace anvil::compiler::analysis
