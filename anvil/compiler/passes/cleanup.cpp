// The cleanup passes of an optimisation round: dropping `no_op`s, threading jumps through empty
// blocks, and removing the variables, shadow variables, this-scopes, calls and nested functions
// that no instruction names any more. Side tables keep the ids of the entries they keep.

#include <optional>
#include <unordered_map>
#include <vector>

#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

void remove_unreachable_blocks(ir::Function& f) {
    util::BitSlice reachable;
    graph::dfs_walk(
        f.start_block,
        [&](ir::BlockId b) {
            reachable.set(b.index);
            return f.blocks[b].exit.successors();
        },
        [](ir::BlockId) {});
    f.blocks.compact(reachable);
}

void branches_to_jumps(ir::Function& f) {
    for (auto [id, block] : f.blocks) {
        if (const auto* br = block.exit.get_if<ir::exit::Branch>(); br && br->if_true == br->if_false) {
            block.exit = ir::exit::Jump{br->if_true};
        }
    }
}

void remove_no_ops(ir::Function& f) {
    util::BitSlice removed;
    for (auto [b, block] : f.blocks) {
        std::erase_if(block.instructions, [&](ir::InstId id) {
            if (!f.inst(id).is<ir::op::NoOp>()) return false;
            removed.set(id.index);
            return true;
        });
    }
    removed.for_each_set([&](size_t index) {
        std::optional<ir::InstId> id = f.instructions.id_at(uint32_t(index));
        if (!id) fatal("assertion failed: a removed no_op is in the instruction map");
        f.instructions.remove(*id);
    });
}

void thread_empty_blocks(ir::Function& f) {
    // Per empty block, its exit and, once resolved, the exit at the end of its chain of empty
    // jumping blocks. A chain that runs into a cycle of empty blocks makes each of its blocks jump
    // to itself.
    enum class State : uint8_t { Open, OnPath, Resolved, Loops };
    struct Entry {
        ir::Exit exit;
        State state = State::Open;
    };
    std::unordered_map<ir::BlockId, Entry, util::IdHash> empty;
    std::vector<ir::BlockId> order;
    for (const auto& [b, block] : f.blocks) {
        if (!block.instructions.empty()) continue;
        empty.emplace(b, Entry{block.exit});
        order.push_back(b);
    }
    // Each chain is walked once: its blocks are resolved together when the walk ends, so a block
    // reached again later answers at once (a block count's work overall, not a chain per block).
    std::vector<ir::BlockId> path;
    for (ir::BlockId e : order) {
        if (empty.at(e).state != State::Open) continue;
        path.clear();
        ir::BlockId c = e;
        std::optional<ir::Exit> end;  // the chain's end; none when it loops
        for (;;) {
            Entry& entry = empty.at(c);
            if (entry.state == State::Resolved) {
                end = entry.exit;
                break;
            }
            if (entry.state == State::Loops || entry.state == State::OnPath) break;
            entry.state = State::OnPath;
            path.push_back(c);
            const auto* j = entry.exit.get_if<ir::exit::Jump>();
            if (!j || !empty.contains(j->target)) {
                end = entry.exit;
                break;
            }
            c = j->target;
        }
        for (ir::BlockId b : path) {
            Entry& entry = empty.at(b);
            if (end) {
                entry.exit = *end;
                entry.state = State::Resolved;
            } else {
                f.blocks[b].exit = ir::exit::Jump{b};
                entry.exit = ir::exit::Jump{b};
                entry.state = State::Loops;
            }
        }
    }
    for (auto [b, block] : f.blocks) {
        if (const auto* j = block.exit.get_if<ir::exit::Jump>()) {
            if (auto it = empty.find(j->target); it != empty.end()) block.exit = it->second.exit;
        } else if (auto* br = block.exit.get_if<ir::exit::Branch>()) {
            for (ir::BlockId* target : {&br->if_false, &br->if_true}) {
                auto it = empty.find(*target);
                if (it == empty.end()) continue;
                if (const auto* j = it->second.exit.get_if<ir::exit::Jump>()) *target = j->target;
            }
        }
    }
}

void remove_unused_variables(ir::Function& f) {
    util::BitSlice used;
    for (const auto& [id, entry] : f.instructions) {
        const ir::Instruction& inst = entry.instruction;
        if (const auto* g = inst.get_if<ir::op::GetVar>()) used.set(g->var.index);
        else if (const auto* s = inst.get_if<ir::op::SetVar>()) used.set(s->var.index);
        else if (const auto* c = inst.get_if<ir::op::Closure>()) {
            for (const auto& [v, var] : f.functions[c->func].variables)
                if (var.kind == ir::Variable::Kind::Upper) used.set(var.parent.index);
        }
    }
    for (auto [id, entry] : f.instructions) {
        ir::Instruction& inst = entry.instruction;
        if (const auto* o = inst.get_if<ir::op::OpenVar>(); o && !used.get(o->var.index)) inst = ir::op::NoOp{};
        else if (const auto* c = inst.get_if<ir::op::CloseVar>(); c && !used.get(c->var.index)) inst = ir::op::NoOp{};
    }
    f.variables.compact(used);
}

namespace {

// Keeps in `table` only the entries some instruction names through `named(inst, set)`.
template <class Table, class Named>
void keep_named(ir::Function& f, Table& table, Named named) {
    util::BitSlice used;
    for (const auto& [id, entry] : f.instructions) named(entry.instruction, used);
    table.compact(used);
}

}  // namespace

void remove_unused_shadow_vars(ir::Function& f) {
    keep_named(f, f.shadow_vars, [](const ir::Instruction& inst, util::BitSlice& used) {
        if (const auto* p = inst.get_if<ir::op::Phi>()) used.set(p->shadow.index);
        else if (const auto* u = inst.get_if<ir::op::Upsilon>()) used.set(u->shadow.index);
    });
}

void remove_unused_this_scopes(ir::Function& f) {
    keep_named(f, f.this_scopes, [](const ir::Instruction& inst, util::BitSlice& used) {
        if (const auto* o = inst.get_if<ir::op::OpenThisScope>()) used.set(o->scope.index);
        else if (const auto* s = inst.get_if<ir::op::SetThis>()) used.set(s->scope.index);
        else if (const auto* c = inst.get_if<ir::op::CloseThisScope>()) used.set(c->scope.index);
    });
}

void remove_unused_calls(ir::Function& f) {
    keep_named(f, f.call_scopes, [](const ir::Instruction& inst, util::BitSlice& used) {
        if (const auto* o = inst.get_if<ir::op::OpenCall>()) used.set(o->scope.index);
        else if (const auto* g = inst.get_if<ir::op::GetReturn>()) used.set(g->scope.index);
        else if (const auto* c = inst.get_if<ir::op::CloseCall>()) used.set(c->scope.index);
    });
}

void remove_unused_functions(ir::Function& f) {
    keep_named(f, f.functions, [](const ir::Instruction& inst, util::BitSlice& used) {
        if (const auto* c = inst.get_if<ir::op::Closure>()) used.set(c->func.index);
    });
}

}  // namespace anvil::compiler::passes
