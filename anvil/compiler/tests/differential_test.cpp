// Random scripts checked against plain reference forms of the analyses whose fast forms differ
// from the textbook ones: shadow and instruction liveness (a backward walk per shadow variable or
// value instead of per-block sets swept to a fixed point), scope liveness (walks shared between
// scopes alike) and heap slots (only the blocks that open variables, without a 65,536-slot list
// per block).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/code_gen/heap_alloc.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/tests/ir_gen_support.hpp"
#include "anvil/compiler/tests/verify_support.hpp"

namespace anvil::compiler {
namespace {

using namespace ir;

// Structured scripts over a few variables: declarations, assignments, branches, loops with break
// and continue, blocks, and closures that capture what they read.
class ScriptGen {
public:
    // Every choice comes from one seeded generator, so a seed always reproduces the same script;
    // the source is printed with each failure.
    explicit ScriptGen(uint32_t seed) : rng_(seed) {}

    // Top-level statements are never inside a loop, so break and continue cannot appear there.
    std::string script() {
        std::string out;
        int n = pick(3, 8);
        for (int i = 0; i < n; ++i) out += statement(0, false);
        return out;
    }

private:
    // Both bounds are inclusive.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Only five names, v0 to v4, so branches and loops keep writing the same variables and their
    // values must merge at joins.
    std::string var() { return "v" + std::to_string(pick(0, 4)); }
    std::string expr() {
        switch (pick(0, 4)) {
            case 0: return std::to_string(pick(0, 9));
            case 1: return var();
            case 2: return var() + " + " + var();
            case 3: return var() + " ?? " + std::to_string(pick(0, 9));
            default: return "g(" + var() + ")";
        }
    }
    // in_loop passes through nested blocks and ifs, so break and continue stay legal anywhere
    // inside a loop body.
    std::string body(int depth, bool in_loop) {
        std::string out = "{ ";
        int n = pick(0, 3);
        for (int i = 0; i < n; ++i) out += statement(depth + 1, in_loop);
        return out + "} ";
    }
    std::string statement(int depth, bool in_loop) {
        // Below depth 4, kinds 0 to 8 are possible. Deeper, only kinds 0 to 2 are, which have no
        // nested body, so nesting stops within a few levels.
        int kind = pick(0, depth > 3 ? 2 : 8);
        switch (kind) {
            case 0: return "var " + var() + " = " + expr() + "; ";
            case 1: return var() + " = " + expr() + "; ";
            case 2:
                // One loop statement in four of this kind becomes a jump, split evenly between
                // break and continue.
                if (in_loop && pick(0, 3) == 0) return pick(0, 1) ? "break; " : "continue; ";
                return "f(" + expr() + "); ";
            case 3: return "if (" + expr() + ") " + body(depth, in_loop) + "else " + body(depth, in_loop);
            case 4: return "while (" + var() + " < 3) " + body(depth, true);
            case 5: return body(depth, in_loop);
            // The closure reads a variable from the enclosing scope, which makes that variable
            // captured. This is what gives the heap-slot check its cases.
            case 6: return "h = function() { return " + var() + "; }; ";
            case 7: return "if (" + expr() + ") " + body(depth, in_loop);
            default: return "repeat (2) " + body(depth, true);
        }
    }

    std::mt19937 rng_;
};

// Shadow liveness as a fixed point of per-block sets, swept in post-order.
std::map<std::pair<uint32_t, uint32_t>, analysis::ShadowBlockLiveness> reference_shadow_liveness(const Function& f) {
    // Upsilon positions are recorded per block and shadow, in ascending order. A phi's range
    // starts at the last upsilon for its shadow that comes before it in the same block; with none,
    // the shadow is live into the block. For example, upsilons at 1 and 4 and a phi at 3 give a
    // start of 1.
    auto po = graph::dfs_post_order(f.start_block, f.successor_fn());
    std::map<uint32_t, std::map<uint32_t, std::vector<uint64_t>>> ups;
    std::map<std::pair<uint32_t, uint32_t>, analysis::ShadowBlockLiveness> out;
    std::map<uint32_t, std::set<uint32_t>> live_in, live_out;
    for (BlockId b : po) {
        const auto& list = f.blocks[b].instructions;
        for (size_t p = 0; p < list.size(); ++p)
            if (auto* u = f.inst(list[p]).get_if<op::Upsilon>()) ups[b.index][u->shadow.index].push_back(p);
    }
    for (BlockId b : po) {
        const auto& list = f.blocks[b].instructions;
        for (size_t p = 0; p < list.size(); ++p) {
            auto* phi = f.inst(list[p]).get_if<op::Phi>();
            if (!phi) continue;
            analysis::ShadowRange r{std::nullopt, p};
            for (uint64_t u : ups[b.index][phi->shadow.index])
                if (u < p) r.start = u;
            if (!r.start) live_in[b.index].insert(phi->shadow.index);
            out[{b.index, phi->shadow.index}].phi_range = r;
        }
    }
    // Shadows live into successors become live out of this block. A block whose exit sees no
    // upsilon for the shadow passes it on as live in. Sweeps repeat until no set or record
    // changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (BlockId b : po) {
            for (BlockId s : f.blocks[b].exit.successors())
                for (uint32_t v : live_in[s.index]) changed |= live_out[b.index].insert(v).second;
            for (uint32_t v : live_out[b.index]) {
                auto& rec = out[{b.index, v}];
                // Each (block, shadow) exit record is built once. Later sweeps only add records
                // for shadows that are newly live out.
                if (rec.exit_range) continue;
                const auto& list = ups[b.index][v];
                // The exit range starts at the block's last upsilon, or at block entry when there
                // is none. It always runs to the exit.
                rec.exit_range = analysis::ShadowRange{list.empty() ? std::nullopt : std::optional<uint64_t>(list.back()),
                                                       std::nullopt};
                if (list.empty()) live_in[b.index].insert(v);
                changed = true;
            }
        }
    }
    return out;
}

// Instruction liveness as a fixed point of per-block sets swept in post-order, then the ranges.
std::map<std::pair<uint32_t, uint32_t>, analysis::InstBlockRange> reference_instruction_liveness(const Function& f) {
    // Textbook liveness: a value is live in when the block uses it without defining it, or when it
    // is live out and not defined there. live_out is the union of the successors' live_in.
    auto po = graph::dfs_post_order(f.start_block, f.successor_fn());
    std::map<uint32_t, std::set<uint32_t>> defs, live_in, live_out;
    std::map<uint32_t, std::vector<uint32_t>> uses;
    std::map<uint32_t, InstId> ids;
    for (BlockId b : po) {
        for (InstId id : f.blocks[b].instructions) {
            ids[id.index] = id;
            if (f.inst(id).has_value()) defs[b.index].insert(id.index);
            f.inst(id).for_each_source([&](InstId s) { uses[b.index].push_back(s.index); });
        }
        f.blocks[b].exit.for_each_source([&](InstId s) { uses[b.index].push_back(s.index); });
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (BlockId b : po) {
            for (BlockId s : f.blocks[b].exit.successors())
                for (uint32_t i : live_in[s.index]) changed |= live_out[b.index].insert(i).second;
            for (uint32_t u : uses[b.index])
                if (!defs[b.index].count(u)) changed |= live_in[b.index].insert(u).second;
            for (uint32_t o : live_out[b.index])
                if (!defs[b.index].count(o)) changed |= live_in[b.index].insert(o).second;
        }
    }
    // Each (block, value) range spans the first to the last position that defines or uses the
    // value. Exit operands count at position list.size(), one past the last instruction. A value
    // live in loses its start, and a value live out loses its end. For example, a value defined at
    // 2 and used at 5 gives {2, 5}; if it is also live out, it gives {2, none}.
    std::map<std::pair<uint32_t, uint32_t>, analysis::InstBlockRange> out;
    for (BlockId b : po) {
        const auto& list = f.blocks[b].instructions;
        auto touch = [&](uint32_t i, uint64_t p) {
            auto [it, fresh] = out.try_emplace({b.index, i}, analysis::InstBlockRange{p, p});
            if (!fresh) it->second.end = p;
        };
        for (size_t p = 0; p < list.size(); ++p) {
            if (f.inst(list[p]).has_value()) touch(list[p].index, p);
            f.inst(list[p]).for_each_source([&](InstId s) { touch(s.index, p); });
        }
        f.blocks[b].exit.for_each_source([&](InstId s) { touch(s.index, list.size()); });
        for (uint32_t i : live_in[b.index]) out[{b.index, i}].start.reset();
        for (uint32_t o : live_out[b.index]) out[{b.index, o}].end.reset();
    }
    return out;
}

// Heap slots as first described: per block a used-slot set and a free list built from it (over
// 1,024 slots rather than 65,536, which no test script comes near).
std::map<uint32_t, uint32_t> reference_heap_slots(const Function& f, const analysis::VariableLiveness& live,
                                                  uint32_t shared) {
    constexpr uint32_t kSlots = 1024;
    std::map<uint32_t, uint32_t> assigned;
    // A variable live into a block reads its slot with at(), which throws std::out_of_range if no
    // block visited earlier gave it one.
    for (BlockId b : graph::dfs_reverse_post_order(f.start_block, f.successor_fn())) {
        std::vector<bool> used(kSlots, false);
        // The first `shared` slots are held for the variables that are not owned, in every block.
        for (uint32_t i = 0; i < shared; ++i) used[i] = true;
        std::map<uint64_t, uint32_t> starts;
        std::map<uint64_t, std::vector<uint32_t>> ends;
        live.live_ranges.for_each([&](VarId v, const analysis::LiveRanges& ranges) {
            auto r = ranges.find(b);
            if (!r) return;
            // A variable with no start in this block is live on entry, so its slot is taken from
            // the first position on.
            if (r->start) starts[*r->start] = v.index;
            else used[assigned.at(v.index)] = true;
            if (r->end) ends[*r->end].push_back(v.index);
        });
        std::vector<uint32_t> free;
        // The free list is filled from the top down, so back() is always the lowest free slot. If
        // slots 0 and 1 are taken, the next variable gets 2.
        for (uint32_t s = kSlots; s-- > 0;)
            if (!used[s]) free.push_back(s);
        // Positions run through the exit, and at each one the claim comes before the releases. A
        // variable that opens where another closes therefore never takes the slot being freed at
        // that same position.
        for (uint64_t p = 0; p <= f.blocks[b].instructions.size(); ++p) {
            if (auto it = starts.find(p); it != starts.end()) {
                assigned[it->second] = free.back();
                free.pop_back();
            }
            if (auto it = ends.find(p); it != ends.end())
                for (uint32_t v : it->second) free.push_back(assigned.at(v));
        }
    }
    return assigned;
}

class Differential : public testing::IrTest {};

TEST_F(Differential, RandomScriptsAgreeWithTheReferenceForms) {
    int checked_shadow = 0, checked_heap = 0;
    // 300 seeds times two flag sets: 600 functions, all compared against all three reference
    // forms.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::string source = ScriptGen(seed).script();
        for (IrFlags flags : {IrFlags{true, true, true, true}, IrFlags{false, true, true, true}}) {
            auto lowered = lower(source, flags);
            ASSERT_TRUE(lowered) << source;
            Function f = std::move(lowered).value();
            // An empty string means the lowered function passed every structural check. The
            // analyses below assume that.
            ASSERT_EQ(testing::verify_all(f), "") << source;

            // Scope liveness with shared walks equals one computer per scope.
            auto shared = analysis::variable_liveness(f);
            ASSERT_TRUE(shared) << source;
            auto doms = analysis::block_dominators(f);
            // For each variable, scope liveness is computed again from that variable alone. It
            // uses its open ranges and its CloseVar sites in reachable blocks. The result must
            // match the shared computation block for block, with the same number of blocks.
            shared->live_ranges.for_each([&](VarId v, const analysis::LiveRanges& ranges) {
                std::vector<InstLocation> closes;
                for (auto [b, block] : f.blocks)
                    for (size_t i = 0; i < block.instructions.size(); ++i)
                        if (auto* c = f.inst(block.instructions[i]).get_if<op::CloseVar>(); c && c->var == v && doms.reachable(b))
                            closes.push_back({b, i});
                auto alone = analysis::scope_liveness(f, doms, ranges.open(), closes);
                ASSERT_TRUE(alone);
                ASSERT_EQ(alone->size(), ranges.size()) << source;
                ranges.for_each([&](BlockId b, const analysis::ScopeBlockLiveness& l) { EXPECT_EQ(alone->at(b), l); });
            });

            // Heap slots of the captured variables.
            auto heap = code_gen::heap_alloc(f, *shared, {});
            ASSERT_TRUE(heap);
            // Variables that are not owned fill the lowest heap slots, so the reference reserves
            // that many before it assigns any.
            uint32_t statics = 0;
            for (const auto& [v, var] : f.variables) statics += var.kind != Variable::Kind::Owned;
            auto expected = reference_heap_slots(f, *shared, statics);
            // Only variables the reference assigned a slot are compared; id_at maps the stored
            // index back to the variable.
            for (const auto& [v, slot] : expected) EXPECT_EQ(heap->heap_indexes[*f.variables.id_at(v)], slot) << source;
            checked_heap += int(expected.size());

            // Shadow liveness after SSA conversion.
            analysis::ssa_conversion(f);
            auto fast = analysis::shadow_liveness(f);
            ASSERT_TRUE(fast) << source;
            auto reference = reference_shadow_liveness(f);
            size_t records = 0;
            // Every fast record must be in the reference with an equal value. The counts must
            // match too, so neither side can hold an extra record.
            fast->block_ranges.for_each([&](BlockId b, const auto& map) {
                for (const auto& [s, l] : map) {
                    ++records;
                    auto it = reference.find({b.index, s.index});
                    ASSERT_NE(it, reference.end()) << source;
                    EXPECT_EQ(it->second, l) << source;
                }
            });
            EXPECT_EQ(records, reference.size()) << source;
            checked_shadow += int(records);
            // The reduced function must still pass verification before instruction liveness is
            // compared on it.
            ASSERT_TRUE(analysis::shadow_reduction(f));
            EXPECT_EQ(testing::verify_all(f), "") << source;

            // Instruction liveness of the SSA form.
            auto values = analysis::instruction_liveness(f);
            ASSERT_TRUE(values) << source;
            auto expected_values = reference_instruction_liveness(f);
            size_t value_records = 0;
            values->block_ranges.for_each([&](BlockId b, const auto& map) {
                for (const auto& [i, r] : map) {
                    ++value_records;
                    auto it = expected_values.find({b.index, i.index});
                    ASSERT_NE(it, expected_values.end()) << source;
                    EXPECT_EQ(it->second, r) << source;
                }
            });
            EXPECT_EQ(value_records, expected_values.size()) << source;
        }
    }
    // Lower bounds on the records compared, so a generator that stopped producing shadows or
    // captured variables fails here instead of passing with nothing checked.
    EXPECT_GT(checked_shadow, 1000);
    EXPECT_GT(checked_heap, 300);
}

}  // namespace
}  // namespace anvil::compiler
