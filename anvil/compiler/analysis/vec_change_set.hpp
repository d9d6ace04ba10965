#pragma once
// Batched edits to one block's instruction list: a pass records insertions and removals by
// position in the list as it stands, then applies them all in one pass over the list, so the
// positions it recorded never shift under it. One change set serves block after block.

#include <cstddef>
#include <utility>
#include <vector>

#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::analysis {

class VecChangeSet {
public:
    // `value` is to stand before the element now at `index` (`index` == length: at the end).
    // Several insertions at one index keep the order in which they were recorded.
    void insert(size_t index, ir::InstId value) { insertions_.emplace_back(index, value); }
    // The element now at `index` is to go.
    void remove(size_t index) { removals_.push_back(index); }
    bool empty() const { return insertions_.empty() && removals_.empty(); }

    // Performs every recorded change on `target` and empties the change set (keeping its
    // storage). An insertion and a removal at one index both take effect.
    void apply(std::vector<ir::InstId>& target);

private:
    std::vector<std::pair<size_t, ir::InstId>> insertions_;
    std::vector<size_t> removals_;
};

}  // namespace anvil::compiler::analysis
