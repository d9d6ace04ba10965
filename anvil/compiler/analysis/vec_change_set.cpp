/*
 * Applies a change set by merging its sorted insertions and removals in one pass over the old
 * list, copying the untouched elements between them into a fresh vector that replaces the target.
 * A position out of range, or one removed twice, ends the program.
 */
#include "anvil/compiler/analysis/vec_change_set.hpp"

#include <algorithm>

#include "anvil/util/fatal.hpp"

namespace anvil::compiler::analysis {

void VecChangeSet::apply(std::vector<ir::InstId>& target) {
    // A stable sort keeps insertions at one index in the order they were recorded.
    std::stable_sort(insertions_.begin(), insertions_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(removals_.begin(), removals_.end());
    const size_t n = target.size();
    // More removals than elements means some index repeats; the change set is emptied before
    // stopping.
    if (removals_.size() > n) {
        insertions_.clear();
        removals_.clear();
        fatal("index removed more than once");
    }
    std::vector<ir::InstId> out;
    out.reserve(n - removals_.size() + insertions_.size());
    size_t copied = 0;  // old elements [0, copied) are handled
    size_t ins = 0, rem = 0;
    bool have_last = false;
    size_t last_removed = 0;
    auto copy_up_to = [&](size_t upto) {
        for (; copied < upto; ++copied) out.push_back(target[copied]);
    };
    while (ins < insertions_.size() || rem < removals_.size()) {
        // On a tie the removal goes first, so an insertion at a removed index takes that element's
        // place. For [a, b, c] with insert(1, x) and remove(1), b is skipped, x is pushed, and the
        // result is [a, x, c].
        if (rem < removals_.size() && (ins == insertions_.size() || insertions_[ins].first >= removals_[rem])) {
            size_t r = removals_[rem++];
            if (r >= n) fatal("change set removes position " + std::to_string(r) + " of a list of " + std::to_string(n));
            // Sorting placed equal removals next to each other.
            if (have_last && r == last_removed) fatal("index removed more than once");
            have_last = true;
            last_removed = r;
            copy_up_to(r);
            copied = r + 1;  // skip the removed element
        } else {
            auto [i, v] = insertions_[ins++];
            // Index n is allowed and appends after the last old element.
            if (i > n) fatal("change set inserts at position " + std::to_string(i) + " of a list of " + std::to_string(n));
            copy_up_to(i);
            out.push_back(v);
        }
    }
    copy_up_to(n);
    insertions_.clear();
    removals_.clear();
    target = std::move(out);
}

}  // namespace anvil::compiler::analysis
