#include "anvil/compiler/analysis/block_order.hpp"

#include <array>
#include <cstdint>

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {

// The block graph a table was computed from: the start block, then for every block in slot order
// its index, generation, successor count and successors.
class Shape {
public:
    bool matches(const ir::Function& f) const {
        if (words_.empty() || !same(f.start_block, 0)) return false;
        size_t at = 2;
        for (const auto& [b, block] : f.blocks) {
            const ir::Successors succ = block.exit.successors();
            if (at + 3 + 2 * succ.size() > words_.size()) return false;
            if (!same(b, at) || words_[at + 2] != succ.size()) return false;
            at += 3;
            for (ir::BlockId s : succ) {
                if (!same(s, at)) return false;
                at += 2;
            }
        }
        return at == words_.size();
    }

    void take(const ir::Function& f) {
        words_.clear();
        push(f.start_block);
        for (const auto& [b, block] : f.blocks) {
            const ir::Successors succ = block.exit.successors();
            push(b);
            words_.push_back(uint32_t(succ.size()));
            for (ir::BlockId s : succ) push(s);
        }
    }

    void clear() { words_.clear(); }

private:
    bool same(ir::BlockId b, size_t at) const { return words_[at] == b.index && words_[at + 1] == b.generation; }
    void push(ir::BlockId b) {
        words_.push_back(b.index);
        words_.push_back(b.generation);
    }

    std::vector<uint32_t> words_;
};

struct Entry {
    const ir::Function* function = nullptr;
    Shape shape;
    BlockOrder post_order;
    SharedDominators dominators;  // absent until asked for
    uint64_t used = 0;
};

// A few functions' tables: code generation interleaves a function with its nested ones.
struct Cache {
    std::array<Entry, 4> entries;
    uint64_t clock = 0;

    // The entry holding `f`'s current tables, or a fresh one taken over for it.
    Entry& entry_for(const ir::Function& f) {
        Entry* oldest = &entries[0];
        for (Entry& e : entries) {
            if (e.function == &f) {
                if (!e.shape.matches(f)) reset(e, f);
                e.used = ++clock;
                return e;
            }
            if (e.used < oldest->used) oldest = &e;
        }
        reset(*oldest, f);
        oldest->used = ++clock;
        return *oldest;
    }

    static void reset(Entry& e, const ir::Function& f) {
        e.function = &f;
        e.shape.take(f);
        e.post_order.reset();
        e.dominators.reset();
    }
};

Cache& cache() {
    thread_local Cache c;
    return c;
}

}  // namespace

BlockOrder block_post_order(const ir::Function& f) {
    Entry& e = cache().entry_for(f);
    if (!e.post_order) e.post_order = std::make_shared<const std::vector<ir::BlockId>>(
                           graph::dfs_post_order(f.start_block, f.successor_fn()));
    return e.post_order;
}

SharedDominators shared_block_dominators(const ir::Function& f) {
    Entry& e = cache().entry_for(f);
    if (!e.dominators) {
        e.dominators = std::make_shared<const BlockDominators>(block_dominators(f));
        // The tree's post-order is the walk's order: the same successors, taken the same way.
        if (!e.post_order) e.post_order = BlockOrder(e.dominators, &e.dominators->post_order());
    }
    return e.dominators;
}

}  // namespace anvil::compiler::analysis
