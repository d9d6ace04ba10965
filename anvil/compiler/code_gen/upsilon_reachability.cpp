/*
 * Determines, for one shadow variable, which upsilon writes can still be the held value in each
 * block where it is live. Live blocks are scanned in index order to collect the writes (the starts
 * of phi and exit ranges) and to find the phi block. From each write's block, a depth-first walk
 * follows successors that stay inside the live blocks and are not the phi block, and records the
 * write in every block it visits. Register allocation uses the result to decide whether a value
 * can share the shadow's register.
 */
#include "anvil/compiler/code_gen/upsilon_reachability.hpp"

#include <algorithm>
#include <optional>

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::code_gen {

UpsilonReachability UpsilonReachability::compute(const ir::Function& f, const analysis::ShadowLiveness& liveness,
                                                 ir::ShadowVar shadow) {
    UpsilonReachability out;
    const auto* live = liveness.shadow_blocks.get(shadow);
    std::vector<ir::BlockId> blocks;
    if (live) blocks.assign(live->begin(), live->end());
    std::sort(blocks.begin(), blocks.end(), [](ir::BlockId a, ir::BlockId b) { return a.index < b.index; });

    std::optional<ir::BlockId> phi_block;
    for (ir::BlockId b : blocks) {
        const analysis::ShadowBlockLiveness& l = liveness.block_liveness(b, shadow);
        if (l.phi_range) {
            if (l.phi_range->start) out.starts.emplace_back(b, *l.phi_range->start);
            // If several blocks carry a phi range, the one with the highest index is kept.
            phi_block = b;
        }
        if (l.exit_range && l.exit_range->start) out.starts.emplace_back(b, *l.exit_range->start);
    }
    if (!phi_block) fatal("assertion failed: the shadow variable has a phi block");
    // Creates an empty entry for every live block, so that blocks no write reaches still have an
    // entry.
    for (ir::BlockId b : blocks) out.reach[b];

    for (const Write& w : out.starts) {
        graph::dfs_walk(
            w.first,
            [&](ir::BlockId b) {
                auto it = out.reach.find(b);
                if (it == out.reach.end()) fatal("assertion failed: a visited block has an entry in reach");
                it->second.push_back(w);
                ir::Successors next;
                std::array<ir::BlockId, 2> kept{};
                size_t n = 0;
                for (ir::BlockId s : f.blocks[b].exit.successors())
                    if (!(s == *phi_block) && live->count(s)) kept[n++] = s;
                // Blocks have at most two successors, so at most two of them are kept.
                if (n == 1) next = ir::Successors(kept[0]);
                if (n == 2) next = ir::Successors(kept[0], kept[1]);
                return next;
            },
            [](ir::BlockId) {});
    }
    return out;
}

}  // namespace anvil::compiler::code_gen
