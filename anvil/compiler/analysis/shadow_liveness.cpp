#include "anvil/compiler/analysis/shadow_liveness.hpp"

#include <vector>

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {
using Kind = ShadowVerificationError::Kind;
using ShadowSet = std::unordered_set<ir::ShadowVar, util::IdHash>;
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

Result<ShadowLiveness, ShadowVerificationError> shadow_liveness(const ir::Function& f) {
    const std::vector<ir::BlockId> po = graph::dfs_post_order(f.start_block, f.successor_fn());

    // Upsilon positions per block and shadow variable, ascending.
    using UpsilonLists = std::unordered_map<ir::ShadowVar, std::vector<uint64_t>, util::IdHash>;
    util::SecondaryMap<ir::BlockId, UpsilonLists> upsilons;
    for (ir::BlockId b : po) {
        UpsilonLists& lists = upsilons.get_or_insert_default(b);
        const auto& list = f.blocks[b].instructions;
        for (size_t i = 0; i < list.size(); ++i)
            if (auto* u = f.inst(list[i]).get_if<ir::op::Upsilon>()) lists[u->shadow].push_back(i);
    }

    // Phis: one per shadow variable; the range starts at the last upsilon before it in its block.
    struct PhiRecord {
        ir::ShadowVar shadow;
        ShadowRange range;
    };
    util::SecondaryMap<ir::BlockId, std::vector<PhiRecord>> phis;
    util::BitSlice has_phi;  // by shadow variable index
    util::SecondaryMap<ir::BlockId, ShadowSet> live_in;
    for (ir::BlockId b : po) {
        const auto& list = f.blocks[b].instructions;
        live_in.insert(b, {});
        for (size_t p = 0; p < list.size(); ++p) {
            auto* phi = f.inst(list[p]).get_if<ir::op::Phi>();
            if (!phi) continue;
            if (!has_phi.insert(phi->shadow.index)) return unexpected(ShadowVerificationError{Kind::ShadowReused});
            ShadowRange range{std::nullopt, p};
            auto lists = upsilons[b].find(phi->shadow);
            if (lists != upsilons[b].end()) {
                for (uint64_t u : lists->second)
                    if (u < p) range.start = u;
            }
            if (!range.start) live_in[b].insert(phi->shadow);
            phis.get_or_insert_default(b).push_back({phi->shadow, range});
        }
    }

    // Backward liveness. An exit decision, once made, is final: a block's upsilons never change.
    util::SecondaryMap<ir::BlockId, ShadowSet> live_out;
    util::SecondaryMap<ir::BlockId, std::unordered_map<ir::ShadowVar, ShadowRange, util::IdHash>> exits;
    for (ir::BlockId b : po) {
        live_out.insert(b, {});
        exits.insert(b, {});
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (ir::BlockId b : po) {
            ShadowSet& out = live_out[b];
            for (ir::BlockId s : f.blocks[b].exit.successors())
                for (ir::ShadowVar v : live_in[s]) changed |= out.insert(v).second;
            auto& exit_records = exits[b];
            const UpsilonLists& lists = upsilons[b];
            for (ir::ShadowVar v : out) {
                if (exit_records.count(v)) continue;
                auto it = lists.find(v);
                if (it != lists.end() && !it->second.empty()) {
                    exit_records.emplace(v, ShadowRange{it->second.back(), std::nullopt});
                } else {
                    exit_records.emplace(v, ShadowRange{});
                    live_in[b].insert(v);
                }
                changed = true;
            }
        }
    }
    if (!live_in[f.start_block].empty()) return unexpected(ShadowVerificationError{Kind::ShadowUndef});

    ShadowLiveness out;
    for (ir::BlockId b : po) {
        auto& map = out.block_ranges.get_or_insert_default(b);
        if (auto* records = phis.get(b)) {
            for (const PhiRecord& r : *records) {
                map[r.shadow].phi_range = r.range;
                out.shadow_blocks.get_or_insert_default(r.shadow).insert(b);
            }
        }
        for (const auto& [v, range] : exits[b]) {
            map[v].exit_range = range;
            out.shadow_blocks.get_or_insert_default(v).insert(b);
        }
    }
    return out;
}

}  // namespace anvil::compiler::analysis
