// Copy elimination: every user of a `copy` reads the copied value directly and the copy becomes
// `no_op`. Blocks are visited in reverse post-order, so each copy is recorded before any of its
// users is seen.

#include <utility>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

void eliminate_copies(ir::Function& f) {
    // Each removed copy to its real source: the first instruction up the chain that is no copy.
    // By slot: the removed copy there and its source.
    std::vector<std::pair<ir::InstId, ir::InstId>> sources(f.instructions.slot_count());
    auto source_of = [&](ir::InstId id) -> const ir::InstId* {
        if (id.index >= sources.size() || !(sources[id.index].first == id)) return nullptr;
        return &sources[id.index].second;
    };
    auto resolve = [&](ir::InstId& operand) {
        if (const ir::InstId* s = source_of(operand)) operand = *s;
    };
    const analysis::BlockOrder po = analysis::block_post_order(f);
    for (ir::BlockId b : analysis::reverse_post_order(po)) {
        ir::Block& block = f.blocks[b];
        for (ir::InstId id : block.instructions) {
            ir::Instruction& inst = f.inst(id);
            if (const auto* copy = inst.get_if<ir::op::Copy>()) {
                ir::InstId source = copy->source;
                resolve(source);
                if (source_of(source)) fatal("copy elimination: instruction " + std::to_string(source.index) + " resolved to a copy");
                if (!source_of(id)) sources[id.index] = {id, source};
                inst = ir::op::NoOp{};
                continue;
            }
            inst.for_each_source_mut(resolve);
        }
        block.exit.for_each_source_mut(resolve);
    }
}

}  // namespace anvil::compiler::passes
