#include "anvil/compiler/code_gen/heap_alloc.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::code_gen {

namespace {

constexpr uint32_t kSlots = 65536;

// The free slots of one block: a stack of slots handed back inside the block on top of the slots
// free at the block's entry, taken lowest first. Only the slots in use at the entry are stored, so
// a block costs what it holds rather than the whole slot range.
class FreeSlots {
public:
    FreeSlots(uint32_t first, std::vector<uint32_t> used) : next_(first), used_(std::move(used)) {
        std::sort(used_.begin(), used_.end());
    }
    std::optional<uint32_t> take() {
        if (!returned_.empty()) {
            uint32_t s = returned_.back();
            returned_.pop_back();
            return s;
        }
        while (j_ < used_.size() && used_[j_] < next_) ++j_;
        while (j_ < used_.size() && used_[j_] == next_) {
            ++next_;
            ++j_;
        }
        if (next_ >= kSlots) return std::nullopt;
        return next_++;
    }
    void give_back(uint32_t slot) { returned_.push_back(slot); }

private:
    uint32_t next_;
    std::vector<uint32_t> used_;
    size_t j_ = 0;
    std::vector<uint32_t> returned_;
};

}  // namespace

Result<HeapAllocation, TooManyHeapVariables> heap_alloc(const ir::Function& f,
                                                        const analysis::VariableLiveness& liveness,
                                                        const util::SecondaryMap<ir::VarId, HeapIdx>& parent_indexes) {
    HeapAllocation out;
    auto record = [&](ir::VarId v, HeapIdx idx) {
        if (out.heap_indexes.insert(v, idx)) fatal("assertion failed: heap_indexes.insert(var_id, heap_idx).is_none()");
    };

    // Shared slots: statics and captures, in variable order.
    for (const auto& [v, var] : f.variables) {
        if (var.kind == ir::Variable::Kind::Owned) continue;
        if (out.heap_vars.size() > kSlots - 1) return unexpected(TooManyHeapVariables{});
        HeapVar hv;
        if (var.kind == ir::Variable::Kind::Static) {
            hv.kind = HeapVar::Kind::Static;
            hv.initial = var.initial;
        } else {
            const HeapIdx* parent = parent_indexes.get(var.parent);
            if (!parent) fatal("upvalue not present in parent");
            hv.kind = HeapVar::Kind::UpValue;
            hv.index = *parent;
        }
        record(v, HeapIdx(out.heap_vars.size()));
        out.heap_vars.push_back(hv);
    }
    const uint32_t shared = uint32_t(out.heap_vars.size());

    // Own slots. A slot is taken where a variable opens, lowest free first, and only blocks that
    // open variables decide anything: in each, the slots of the variables open at its entry are in
    // use, and a slot comes free where its variable's range ends in the block. Blocks are taken in
    // reverse post-order, so every variable open at a block's entry already has its slot.
    struct BlockEvents {
        std::vector<ir::VarId> entry_live;
        std::vector<std::pair<uint64_t, ir::VarId>> opens;
        std::vector<std::pair<uint64_t, ir::VarId>> ends;
    };
    std::unordered_map<uint32_t, BlockEvents> events;  // by block index, for blocks that open variables
    std::unordered_map<const analysis::RangeBlocks*, std::vector<ir::VarId>> groups;
    std::vector<const analysis::RangeBlocks*> group_order;
    liveness.live_ranges.for_each([&](ir::VarId v, const analysis::LiveRanges& ranges) {
        const ir::InstLocation& open = ranges.open();
        events[open.block_id.index].opens.emplace_back(open.index, v);
        auto& members = groups[ranges.shared_blocks().get()];
        if (members.empty()) group_order.push_back(ranges.shared_blocks().get());
        members.push_back(v);
    });
    for (const analysis::RangeBlocks* blocks : group_order) {
        const std::vector<ir::VarId>& members = groups[blocks];
        for (const analysis::RangeBlocks::Entry& e : blocks->entries) {
            auto it = events.find(e.block.index);
            if (it == events.end()) continue;
            for (ir::VarId v : members) {
                analysis::ScopeBlockLiveness range = liveness.live_ranges[v].at(e.block);
                if (!range.start) it->second.entry_live.push_back(v);
                if (range.end) it->second.ends.emplace_back(*range.end, v);
            }
        }
    }

    util::SecondaryMap<ir::VarId, uint32_t> assigned;
    const analysis::BlockOrder po = analysis::block_post_order(f);
    for (ir::BlockId b : analysis::reverse_post_order(po)) {
        auto it = events.find(b.index);
        if (it == events.end()) continue;
        BlockEvents& ev = it->second;
        std::vector<uint32_t> used;
        used.reserve(ev.entry_live.size());
        for (ir::VarId v : ev.entry_live) used.push_back(assigned[v]);
        FreeSlots free(shared, std::move(used));
        auto by_position = [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second.index < y.second.index;
        };
        std::sort(ev.opens.begin(), ev.opens.end(), by_position);
        std::sort(ev.ends.begin(), ev.ends.end(), by_position);
        for (size_t k = 1; k < ev.opens.size(); ++k)
            if (ev.opens[k].first == ev.opens[k - 1].first)
                fatal("assertion failed: var_life_starts.insert(start, var_id).is_none()");
        // At each position the open comes first, then the ends.
        size_t o = 0, c = 0;
        while (o < ev.opens.size() || c < ev.ends.size()) {
            if (o < ev.opens.size() && (c == ev.ends.size() || ev.opens[o].first <= ev.ends[c].first)) {
                auto slot = free.take();
                if (!slot) return unexpected(TooManyHeapVariables{});
                if (assigned.insert(ev.opens[o].second, *slot))
                    fatal("assertion failed: assigned_indexes.insert(var_life_start, idx).is_none()");
                ++o;
            } else {
                free.give_back(assigned[ev.ends[c].second]);
                ++c;
            }
        }
    }

    // A variable a nested function captures but that is never opened where the function can run
    // (its block is unreachable, so the closure is never made either) still needs a slot for the
    // nested function to name; it gets a fresh one above the others.
    uint32_t next = shared;
    assigned.for_each([&](ir::VarId, uint32_t slot) { next = std::max(next, slot + 1); });
    for (const auto& [fid, nested] : f.functions) {
        for (const auto& [uv, var] : nested.variables) {
            if (var.kind != ir::Variable::Kind::Upper || assigned.contains(var.parent)) continue;
            const ir::Variable* parent = f.variables.get(var.parent);
            if (!parent || parent->kind != ir::Variable::Kind::Owned) continue;
            if (next >= kSlots) return unexpected(TooManyHeapVariables{});
            assigned.insert(var.parent, next++);
        }
    }

    // Own descriptors: slots from `shared` up to the highest one used, numbered densely.
    if (!assigned.empty()) {
        uint32_t highest = 0;
        assigned.for_each([&](ir::VarId v, uint32_t slot) {
            if (slot < out.heap_vars.size()) fatal("assertion failed: heap_idx.0 as usize >= heap_vars.len()");
            record(v, HeapIdx(slot));
            highest = std::max(highest, slot);
        });
        for (uint32_t slot = shared; slot <= highest; ++slot)
            out.heap_vars.push_back(HeapVar{HeapVar::Kind::Owned, HeapIdx(slot - shared), {}});
    }
    return out;
}

}  // namespace anvil::compiler::code_gen
