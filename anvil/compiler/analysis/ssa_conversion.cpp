/*
 * Rewrites the function's converted variables (owned ones that no nested function captures) from
 * set_var/get_var form into phi/upsilon form. `run` first finds the reachable blocks defining each
 * variable, then places phis on their iterated dominance frontier with one fresh shadow variable
 * per phi, and then inserts those phis at the front of their blocks. Last, it renames by walking
 * the dominator tree. Each set_var pushes its value onto the variable's stack, each get_var
 * becomes a copy of the stack top (or undefined), and each block ends with upsilons that feed its
 * successors' phis. Stacks are unwound through a push log when the walk leaves a block.
 */
#include "anvil/compiler/analysis/ssa_conversion.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/analysis/vec_change_set.hpp"
#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {

// The dominator-tree children of a block, as a successor sequence for the walk.
struct Children {
    const BlockDominators* doms;
    // Positions in the dominator analysis; `operator[]` maps them back to block ids.
    std::span<const uint32_t> positions;
    size_t size() const { return positions.size(); }
    ir::BlockId operator[](size_t i) const { return doms->node_at(positions[i]); }
};

using VarSet = util::SecondaryMap<ir::VarId, bool>;

// The variables left alone: those not `Owned`, and those a nested function captures.
VarSet skipped_vars(const ir::Function& f) {
    VarSet skip;
    for (const auto& [v, var] : f.variables)
        if (var.kind != ir::Variable::Kind::Owned) skip.insert(v, true);
    // An `Upper` variable of a nested function names, through `parent`, a variable of this
    // function, which then stays unconverted.
    for (const auto& [fid, nested] : f.functions)
        for (const auto& [v, var] : nested.variables)
            if (var.kind == ir::Variable::Kind::Upper) skip.insert(var.parent, true);
    return skip;
}

// Whether any instruction opens, closes, reads or writes a converted variable. Without one the
// conversion leaves the function as it is (no definitions, so no phis, and nothing to rewrite):
// the usual case in every round after the first.
bool has_converted_access(const ir::Function& f, const VarSet& skip) {
    // Scans the whole instruction table rather than the block lists.
    for (const auto& [id, entry] : f.instructions) {
        const ir::Instruction& inst = entry.instruction;
        std::optional<ir::VarId> v;
        switch (inst.kind()) {
            case ir::InstKind::OpenVar: v = inst.get_if<ir::op::OpenVar>()->var; break;
            case ir::InstKind::CloseVar: v = inst.get_if<ir::op::CloseVar>()->var; break;
            case ir::InstKind::SetVar: v = inst.get_if<ir::op::SetVar>()->var; break;
            case ir::InstKind::GetVar: v = inst.get_if<ir::op::GetVar>()->var; break;
            default: break;
        }
        if (v && !skip.contains(*v)) return true;
    }
    return false;
}

class SsaConversion {
public:
    // The dominators are computed once, before any instruction is added; the pass adds no blocks
    // or edges, so they stay valid throughout.
    SsaConversion(ir::Function& f, VarSet skip) : f_(f), doms_(shared_block_dominators(f)), skip_vars_(std::move(skip)) {}

    // The order is required: phis need the definition blocks, insertion needs the placed phis, and
    // renaming needs the stacks and shadow sources set up by the earlier steps.
    void run() {
        collect_definitions();
        place_phis();
        insert_phis();
        rename();
    }

private:
    bool skipped(ir::VarId v) const { return skip_vars_.contains(v); }

    // The reachable blocks holding a set_var of each converted variable.
    void collect_definitions() {
        const auto& po = doms_->post_order();
        for (size_t k = po.size(); k-- > 0;) {
            ir::BlockId b = po[k];
            for (ir::InstId id : f_.blocks[b].instructions) {
                auto* set = f_.inst(id).get_if<ir::op::SetVar>();
                if (!set || skipped(set->var)) continue;
                auto& blocks = def_blocks_.get_or_insert_default(set->var);
                // A block's instructions are scanned consecutively, so comparing with the last
                // entry is enough to list each block once per variable.
                if (blocks.empty() || !(blocks.back() == b)) blocks.push_back(b);
            }
        }
    }

    // Iterated dominance frontier, one variable at a time in index order.
    void place_phis() {
        // Tagging by round avoids clearing between variables; 0 means never visited, because
        // `round` starts at 1.
        std::vector<uint32_t> visited_by(doms_->size(), 0);  // by position: 1 + the variable's round
        uint32_t round = 0;
        std::vector<uint32_t> work;
        def_blocks_.for_each([&](ir::VarId v, const std::vector<ir::BlockId>& blocks) {
            ++round;
            work.clear();
            for (ir::BlockId b : blocks) {
                uint32_t p = doms_->position_of(b);
                visited_by[p] = round;
                work.push_back(p);
            }
            while (!work.empty()) {
                uint32_t b = work.back();
                work.pop_back();
                for (uint32_t y : doms_->frontier_positions(b)) {
                    auto& phis = block_phis_.get_or_insert_default(doms_->node_at(y));
                    // Variables are handled one at a time, so if this block already has a phi for
                    // `v` it is the last entry; each block gets at most one phi per variable. Phis
                    // are placed whether or not the variable is read later.
                    if (!phis.empty() && phis.back().first == v) continue;  // this variable's entries come last
                    ir::ShadowVar s = f_.shadow_vars.insert(ir::Unit{});
                    phis.emplace_back(v, s);
                    shadow_sources_.insert(s, v);
                    // A block given a phi becomes a definition itself, so its own frontier is
                    // visited too, which makes the frontier iterated.
                    if (visited_by[y] != round) {
                        visited_by[y] = round;
                        work.push_back(y);
                    }
                }
            }
        });
    }

    void insert_phis() {
        VecChangeSet changes;
        const auto& po = doms_->post_order();
        for (size_t k = po.size(); k-- > 0;) {
            ir::BlockId b = po[k];
            const auto* phis = block_phis_.get(b);
            if (!phis || phis->empty()) continue;
            // Every phi of the block goes before its existing instructions, with a null span,
            // applied to the block in one batch.
            for (const auto& [v, s] : *phis) changes.insert(0, f_.add_instruction(ir::op::Phi{s}, ir::Span::null()));
            changes.apply(f_.blocks[b].instructions);
        }
    }

    void push(ir::VarId v, ir::InstId value) {
        stacks_[v].push_back(value);
        pushed_.push_back(v);
    }

    Children enter(ir::BlockId b) {
        const size_t count = f_.blocks[b].instructions.size();
        // Records the log length so that `leave` can restore every stack to what it was in the
        // dominator parent.
        marks_.push_back(pushed_.size());
        for (size_t i = 0; i < count; ++i) {
            ir::InstId id = f_.blocks[b].instructions[i];
            ir::Instruction& inst = f_.inst(id);
            switch (inst.kind()) {
                case ir::InstKind::OpenVar:
                    if (!skipped(inst.get_if<ir::op::OpenVar>()->var)) inst = ir::op::NoOp{};
                    break;
                case ir::InstKind::CloseVar:
                    if (!skipped(inst.get_if<ir::op::CloseVar>()->var)) inst = ir::op::NoOp{};
                    break;
                case ir::InstKind::SetVar: {
                    auto set = *inst.get_if<ir::op::SetVar>();
                    // Only variables defined in some reachable block have a stack. A converted
                    // set_var reached by the walk is expected to have one, and the fatal fires
                    // when it does not.
                    if (stacks_.contains(set.var)) {
                        inst = ir::op::NoOp{};
                        push(set.var, set.value);
                    } else if (!skipped(set.var)) {
                        fatal("assertion failed: skip_vars.contains(&var_id)");
                    }
                    break;
                }
                case ir::InstKind::GetVar: {
                    ir::VarId v = inst.get_if<ir::op::GetVar>()->var;
                    auto* stack = stacks_.get(v);
                    // A read with no dominating write becomes undefined; for example, a variable
                    // that is only read never gets a stack at all.
                    if (stack && !stack->empty()) inst = ir::op::Copy{stack->back()};
                    else if (!skipped(v)) inst = ir::op::Constant{compiler::Constant::undefined()};
                    break;
                }
                case ir::InstKind::Phi: {
                    // Only phis placed by this pass have a source variable; the phi itself becomes
                    // the variable's current value below it in the dominator tree.
                    if (auto* v = shadow_sources_.get(inst.get_if<ir::op::Phi>()->shadow)) {
                        if (!stacks_.contains(*v)) fatal("no such id in `SecondaryMap`");
                        push(*v, id);
                    }
                    break;
                }
                default:
                    break;
            }
        }
        // Upsilons for the phis of every successor, one set per edge.
        for (ir::BlockId c : f_.blocks[b].exit.successors()) {
            const auto* phis = block_phis_.get(c);
            if (!phis) continue;
            for (const auto& [v, s] : *phis) {
                auto* stack = stacks_.get(v);
                ir::InstId value;
                // The value live at the end of this block feeds the successor's phi; with none, a
                // fresh undefined constant is appended just before the upsilon.
                if (stack && !stack->empty()) {
                    value = stack->back();
                } else {
                    value = f_.add_instruction(ir::op::Constant{compiler::Constant::undefined()}, ir::Span::null());
                    f_.blocks[b].instructions.push_back(value);
                }
                ir::InstId up = f_.add_instruction(ir::op::Upsilon{s, value}, f_.span_of(value));
                f_.blocks[b].instructions.push_back(up);
            }
        }
        // The walk descends the dominator tree rather than the control-flow edges, so the stack
        // tops are always the dominating definitions.
        return Children{doms_.get(), doms_->children_positions(doms_->position_of(b))};
    }

    void leave(ir::BlockId) {
        size_t mark = marks_.back();
        marks_.pop_back();
        while (pushed_.size() > mark) {
            stacks_[pushed_.back()].pop_back();
            pushed_.pop_back();
        }
    }

    void rename() {
        // Every variable with a definition starts with an empty stack; variables without one never
        // get a stack.
        def_blocks_.for_each([&](ir::VarId v, const auto&) { stacks_.insert(v, {}); });
        graph::dfs_walk(
            f_.start_block, [&](ir::BlockId b) { return enter(b); }, [&](ir::BlockId b) { leave(b); });
    }

    ir::Function& f_;
    const SharedDominators doms_;
    const VarSet skip_vars_;
    util::SecondaryMap<ir::VarId, std::vector<ir::BlockId>> def_blocks_;
    // The phis placed in a block, in placement order.
    util::SecondaryMap<ir::BlockId, std::vector<std::pair<ir::VarId, ir::ShadowVar>>> block_phis_;
    util::SecondaryMap<ir::ShadowVar, ir::VarId> shadow_sources_;
    // The current value of each variable along the dominator path, newest last.
    util::SecondaryMap<ir::VarId, std::vector<ir::InstId>> stacks_;
    std::vector<ir::VarId> pushed_;  // every push of the walk, undone when its block is left
    std::vector<size_t> marks_;      // the log's length when each block on the walk was entered
};

}  // namespace

void ssa_conversion(ir::Function& f) {
    VarSet skip = skipped_vars(f);
    // Skipping avoids computing dominators for a function that has nothing to convert.
    if (!has_converted_access(f, skip)) return;
    SsaConversion(f, std::move(skip)).run();
}

}  // namespace anvil::compiler::analysis
