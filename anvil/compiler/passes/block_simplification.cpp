// Block simplification: a block that ends in a jump to a block with no other predecessor absorbs
// it, so straight-line chains become one block. The absorbed blocks keep their exits with empty
// instruction lists; nothing jumps to them any more and the next removal of unreachable blocks
// drops them.

#include <vector>

#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

std::vector<std::vector<ir::BlockId>> block_predecessors(const util::IdMap<ir::Block, ir::BlockId>& blocks) {
    std::vector<std::vector<ir::BlockId>> preds(blocks.slot_count());
    for (const auto& [b, block] : blocks) {
        for (ir::BlockId s : block.exit.successors()) {
            if (s.index >= preds.size()) preds.resize(size_t(s.index) + 1);
            preds[s.index].push_back(b);
        }
    }
    return preds;
}

void block_simplification(ir::Function& f) {
    const auto preds = block_predecessors(f.blocks);
    const size_t slots = f.blocks.slot_count();
    // By block slot: the block it absorbs, and whether another block absorbs it.
    std::vector<std::optional<ir::BlockId>> merge(slots);
    std::vector<bool> absorbed(slots, false);
    for (const auto& [b, block] : f.blocks) {
        const auto* j = block.exit.get_if<ir::exit::Jump>();
        // The start block is entered first: its code may never move behind another block's.
        if (!j || j->target == f.start_block) continue;
        const auto& target_preds = preds[j->target.index];
        if (target_preds.size() != 1) continue;
        if (!(target_preds[0] == b)) {
            fatal("block simplification: block " + std::to_string(j->target.index) + " has one predecessor, " +
                  std::to_string(target_preds[0].index) + ", not the block " + std::to_string(b.index) + " that jumps to it");
        }
        merge[b.index] = j->target;
        absorbed[j->target.index] = true;
    }
    for (const auto& [b, block] : f.blocks) {
        if (!merge[b.index] || absorbed[b.index]) continue;
        std::vector<ir::InstId> joined = std::move(block.instructions);
        block.instructions.clear();
        ir::BlockId last = b;
        for (std::optional<ir::BlockId> next = merge[b.index]; next; next = merge[next->index]) {
            ir::Block& t = f.blocks[*next];
            joined.insert(joined.end(), t.instructions.begin(), t.instructions.end());
            t.instructions.clear();
            last = *next;
        }
        const ir::Block& tail = f.blocks[last];
        ir::Exit exit = tail.exit;
        util::Span span = tail.exit_span;
        ir::Block& head = f.blocks[b];
        head.instructions = std::move(joined);
        head.exit = std::move(exit);
        head.exit_span = span;
    }
}

}  // namespace anvil::compiler::passes
