#include "anvil/compiler/analysis/shadow_liveness.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {
using Kind = ShadowVerificationError::Kind;
constexpr uint32_t kNone = UINT32_MAX;
}  // namespace

std::string ShadowVerificationError::to_string() const {
    return kind == Kind::ShadowReused ? "shadow variable used by multiple phi instructions"
                                      : "not all paths to a phi instruction contain an upsilon to define the shadow "
                                        "variable";
}
std::string ShadowVerificationError::debug() const {
    return kind == Kind::ShadowReused ? "ShadowReused" : "ShadowUndef";
}
std::ostream& operator<<(std::ostream& os, const ShadowVerificationError& e) { return os << e.to_string(); }

const ShadowBlockLiveness& ShadowLiveness::block_liveness(ir::BlockId block, ir::ShadowVar shadow) const {
    const auto& map = block_ranges[block];
    auto it = map.find(shadow);
    if (it == map.end()) fatal("no entry found for key");
    return it->second;
}

bool ShadowLiveness::upsilon_is_live(ir::BlockId block, uint64_t index, ir::ShadowVar shadow) const {
    const auto* map = block_ranges.get(block);
    if (!map) return false;
    auto it = map->find(shadow);
    if (it == map->end()) return false;
    const ShadowBlockLiveness& l = it->second;
    return (l.phi_range && l.phi_range->start == index) || (l.exit_range && l.exit_range->start == index);
}

// Each shadow variable's liveness is independent of the others', so instead of sweeping per-block
// sets to a fixed point, it is found per shadow variable by a backward walk from its phi over the
// predecessors, stopping at blocks that write it. That is the same least solution, found in time
// proportional to the blocks where it is live.
Result<ShadowLiveness, ShadowVerificationError> shadow_liveness(const ir::Function& f) {
    const BlockOrder po_held = block_post_order(f);
    const std::vector<ir::BlockId>& po = *po_held;
    const uint32_t n = uint32_t(po.size());
    std::vector<uint32_t> pos_of;  // by block index
    for (uint32_t i = 0; i < n; ++i) {
        if (po[i].index >= pos_of.size()) pos_of.resize(size_t(po[i].index) + 1, kNone);
        pos_of[po[i].index] = i;
    }

    // Predecessors by position, one entry per edge.
    std::vector<uint32_t> pred_start(size_t(n) + 1, 0), preds;
    for (uint32_t i = 0; i < n; ++i)
        for (ir::BlockId s : f.blocks[po[i]].exit.successors()) ++pred_start[pos_of[s.index] + 1];
    for (uint32_t i = 0; i < n; ++i) pred_start[i + 1] += pred_start[i];
    preds.resize(pred_start[n]);
    {
        std::vector<uint32_t> fill(pred_start.begin(), pred_start.end() - 1);
        for (uint32_t i = 0; i < n; ++i)
            for (ir::BlockId s : f.blocks[po[i]].exit.successors()) preds[fill[pos_of[s.index]]++] = i;
    }

    // Upsilons as (block position, shadow index, instruction position), sorted; and the phis.
    struct Upsilon {
        uint32_t block, shadow;
        uint64_t index;
    };
    std::vector<Upsilon> upsilons;
    struct Phi {
        uint32_t block;
        ir::ShadowVar shadow;
        uint64_t index;
    };
    std::vector<Phi> phis;
    util::BitSlice has_phi;  // by shadow index
    for (uint32_t i = 0; i < n; ++i) {
        const auto& list = f.blocks[po[i]].instructions;
        for (size_t p = 0; p < list.size(); ++p) {
            const ir::Instruction& inst = f.inst(list[p]);
            if (auto* u = inst.get_if<ir::op::Upsilon>()) {
                upsilons.push_back({i, u->shadow.index, p});
            } else if (auto* phi = inst.get_if<ir::op::Phi>()) {
                if (!has_phi.insert(phi->shadow.index)) return unexpected(ShadowVerificationError{Kind::ShadowReused});
                phis.push_back({i, phi->shadow, p});
            }
        }
    }
    std::sort(upsilons.begin(), upsilons.end(), [](const Upsilon& a, const Upsilon& b) {
        return std::tie(a.block, a.shadow, a.index) < std::tie(b.block, b.shadow, b.index);
    });
    // The last upsilon of `shadow` in `block` at a position below `before`, if any.
    auto last_upsilon = [&](uint32_t block, uint32_t shadow, uint64_t before) -> std::optional<uint64_t> {
        auto it = std::lower_bound(upsilons.begin(), upsilons.end(), std::tie(block, shadow, before),
                                   [](const Upsilon& u, const std::tuple<uint32_t&, uint32_t&, uint64_t&>& key) {
                                       return std::tie(u.block, u.shadow, u.index) < key;
                                   });
        if (it == upsilons.begin()) return std::nullopt;
        --it;
        if (it->block != block || it->shadow != shadow) return std::nullopt;
        return it->index;
    };

    ShadowLiveness out;
    for (ir::BlockId b : po) out.block_ranges.insert(b, {});
    std::vector<uint32_t> live_in_mark(n, kNone);   // the phi (by number) whose variable is live in
    std::vector<uint32_t> exit_mark(n, kNone);      // the phi whose variable has an exit record
    std::vector<uint32_t> work;
    bool undefined = false;
    for (uint32_t k = 0; k < phis.size(); ++k) {
        const Phi& phi = phis[k];
        const uint32_t s = phi.shadow.index;
        ShadowRange phi_range{last_upsilon(phi.block, s, phi.index), phi.index};
        out.block_ranges[po[phi.block]][phi.shadow].phi_range = phi_range;
        out.shadow_blocks.get_or_insert_default(phi.shadow).insert(po[phi.block]);
        if (phi_range.start) continue;
        // Live into the phi's block: walk back to the writes.
        work.clear();
        live_in_mark[phi.block] = k;
        work.push_back(phi.block);
        while (!work.empty()) {
            uint32_t b = work.back();
            work.pop_back();
            if (po[b] == f.start_block) undefined = true;
            for (uint32_t i = pred_start[b]; i < pred_start[b + 1]; ++i) {
                uint32_t p = preds[i];
                if (exit_mark[p] == k) continue;
                exit_mark[p] = k;
                auto start = last_upsilon(p, s, UINT64_MAX);
                out.block_ranges[po[p]][phi.shadow].exit_range = ShadowRange{start, std::nullopt};
                out.shadow_blocks.get_or_insert_default(phi.shadow).insert(po[p]);
                if (!start && live_in_mark[p] != k) {
                    live_in_mark[p] = k;
                    work.push_back(p);
                }
            }
        }
    }
    if (undefined) return unexpected(ShadowVerificationError{Kind::ShadowUndef});
    return out;
}

}  // namespace anvil::compiler::analysis
