// Dead code elimination, driven by control dependence: everything is presumed dead until proven
// live from the roots (instructions with an effect, returned and thrown values, branches whose
// condition may fail, loop back edges). A live instruction makes its operands live, a live phi its
// upsilons, and anything live makes live the branches it is control dependent on (its block's
// post-dominance frontier). What stays dead becomes `no_op`; a dead branch becomes a jump to its
// false target, since nothing that stays depends on which way it goes.

#include <optional>
#include <span>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/graph/dominators.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/compiler/passes/round_analyses.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

namespace {

// A node of the reverse block graph: a block's slot index, or the virtual exit node.
struct RNode {
    uint32_t index = 0;
    friend bool operator==(RNode, RNode) = default;
};
inline size_t dense_index(RNode n) { return n.index; }

class DeadCode {
public:
    explicit DeadCode(ir::Function& f) : f_(f), te_(detail::take_types_and_effects(f)) {}

    void run() {
        const analysis::BlockOrder po = analysis::block_post_order(f_);
        order_.assign(po->rbegin(), po->rend());
        const size_t slots = f_.blocks.slot_count();
        position_.assign(slots, kNone);
        for (size_t i = 0; i < order_.size(); ++i) position_[order_[i].index] = uint32_t(i);
        // Reachable predecessors by block slot, in slot order: counted, then filled.
        pred_start_.assign(slots + 1, 0);
        for (const auto& [b, block] : f_.blocks) {
            if (!reachable(b)) continue;
            for (ir::BlockId s : block.exit.successors()) ++pred_start_[s.index + 1];
        }
        for (size_t i = 0; i < slots; ++i) pred_start_[i + 1] += pred_start_[i];
        preds_.resize(pred_start_[slots]);
        {
            std::vector<uint32_t> fill(pred_start_.begin(), pred_start_.end() - 1);
            for (const auto& [b, block] : f_.blocks) {
                if (!reachable(b)) continue;
                for (ir::BlockId s : block.exit.successors()) preds_[fill[s.index]++] = RNode{b.index};
            }
        }
        location_.assign(f_.instructions.slot_count(), Location{});
        for (ir::BlockId b : order_) {
            for (ir::InstId id : f_.blocks[b].instructions) location_[id.index] = Location{id.generation, b};
        }

        // The reverse graph's roots: the returning and throwing blocks, then the blocks of loops
        // from which no exit is reachable.
        const RNode exit_node{uint32_t(slots)};
        for (const auto& [b, block] : f_.blocks)
            if (reachable(b) && block.exit.ends_function()) roots_.push_back(RNode{b.index});
        util::BitSlice reverse_reachable;
        graph::dfs_walk(
            exit_node, [&](RNode n) { reverse_reachable.set(n.index); return successors(n, exit_node); },
            [](RNode) {});
        for (ir::BlockId b : order_) {
            bool back_edge = false;
            for (ir::BlockId s : f_.blocks[b].exit.successors())
                if (position_[s.index] <= position_[b.index]) back_edge = true;
            if (!back_edge) continue;
            make_block_live(b);
            if (!reverse_reachable.get(b.index)) roots_.push_back(RNode{b.index});
        }
        post_doms_.emplace(graph::Dominators<RNode>::compute(exit_node, [&](RNode n) { return successors(n, exit_node); }));
        for (ir::BlockId b : order_)
            if (!post_doms_->reachable(RNode{b.index})) fatal("assertion failed: every block reaches the virtual exit");

        // Instruction roots.
        for (ir::BlockId b : order_) {
            for (ir::InstId id : f_.blocks[b].instructions) {
                if (const auto* u = f_.inst(id).get_if<ir::op::Upsilon>()) {
                    upsilons_.get_or_insert_default(u->shadow).push_back(id);
                } else if (te_[id].has_effect()) {
                    make_live(id);
                }
            }
        }
        // Block roots.
        for (ir::BlockId b : order_) {
            const ir::Block& block = f_.blocks[b];
            if (const bool* fails = te_.branch_may_fail.get(b); fails && *fails) make_block_live(b);
            if (block.exit.ends_function()) block.exit.for_each_source([&](ir::InstId id) { make_live(id); });
        }

        propagate();
        sweep();
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    bool reachable(ir::BlockId b) const { return b.index < position_.size() && position_[b.index] != kNone; }

    std::span<const RNode> successors(RNode n, RNode exit_node) const {
        if (n == exit_node) return roots_;
        return {preds_.data() + pred_start_[n.index], preds_.data() + pred_start_[n.index + 1]};
    }

    void make_live(ir::InstId id) {
        if (live_insts_.insert(id.index)) work_.push_back(Item{false, id.index, id.generation});
    }
    void make_block_live(ir::BlockId b) {
        if (live_blocks_.insert(b.index)) work_.push_back(Item{true, b.index, b.generation});
    }

    void propagate() {
        while (!work_.empty()) {
            const Item item = work_.back();
            work_.pop_back();
            ir::BlockId block;
            if (item.is_block) {
                block = ir::BlockId(item.index, item.generation);
                if (const auto* br = f_.blocks[block].exit.get_if<ir::exit::Branch>())
                    br->condition.for_each_operand([&](ir::InstId id) { make_live(id); });
            } else {
                const ir::InstId id(item.index, item.generation);
                const ir::Instruction& inst = f_.inst(id);
                inst.for_each_source([&](ir::InstId s) { make_live(s); });
                if (const auto* phi = inst.get_if<ir::op::Phi>()) {
                    if (const auto* writes = upsilons_.get(phi->shadow))
                        for (ir::InstId u : *writes) make_live(u);
                }
                const Location& at = location_[id.index];
                if (at.generation != id.generation) fatal("no such id in `SecondaryMap`");
                block = at.block;
            }
            // Everything live in a block makes the same branches live: the first does it.
            if (!frontier_done_.insert(block.index)) continue;
            const auto position = post_doms_->position(RNode{block.index});
            if (!position) fatal("assertion failed: every block reaches the virtual exit");
            for (uint32_t fp : post_doms_->frontier_positions(*position)) {
                const RNode n = post_doms_->node_at(fp);
                if (n.index >= position_.size()) fatal("assertion failed: control dependence on the virtual exit");
                make_block_live(order_[position_[n.index]]);
            }
        }
    }

    void sweep() {
        for (ir::BlockId b : order_) {
            ir::Block& block = f_.blocks[b];
            for (ir::InstId id : block.instructions)
                if (!live_insts_.get(id.index)) f_.inst(id) = ir::op::NoOp{};
            if (const auto* br = block.exit.get_if<ir::exit::Branch>(); br && !live_blocks_.get(b.index)) {
                block.exit = ir::exit::Jump{br->if_false};
            }
        }
    }

    struct Item {
        bool is_block;
        uint32_t index;
        uint32_t generation;
    };

    ir::Function& f_;
    const analysis::TypesAndEffects te_;
    std::vector<ir::BlockId> order_;
    std::vector<uint32_t> position_;   // by block slot
    std::vector<uint32_t> pred_start_;  // by block slot: where its reachable predecessors start
    std::vector<RNode> preds_;
    struct Location {
        uint32_t generation = 0;  // of the instruction in the slot; 0 for none
        ir::BlockId block;
    };
    std::vector<Location> location_;  // by instruction slot: the reachable block holding it
    util::SecondaryMap<ir::ShadowVar, std::vector<ir::InstId>> upsilons_;
    std::vector<RNode> roots_;
    std::optional<graph::Dominators<RNode>> post_doms_;
    util::BitSlice live_insts_;
    util::BitSlice live_blocks_;
    util::BitSlice frontier_done_;  // blocks whose control dependences are live
    std::vector<Item> work_;
};

}  // namespace

void dead_code_elim(ir::Function& f) { DeadCode(f).run(); }

}  // namespace anvil::compiler::passes
