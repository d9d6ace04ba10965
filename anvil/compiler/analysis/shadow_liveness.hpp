#pragma once
// Shadow liveness: where inside each reachable block each shadow variable is live, from the
// upsilon that writes it to the phi that reads it, across block boundaries like a register; and
// the two rules of the phi/upsilon form: a shadow variable has at most one phi, and every path
// from the entry to a phi passes an upsilon of its shadow variable.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

// A live range inside one block: from the upsilon at `start` (or the block's entry) to the phi at
// `end` (or the block's exit). When `start` is present the instruction there is an upsilon of the
// range's shadow variable.
struct ShadowRange {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
    friend bool operator==(const ShadowRange&, const ShadowRange&) = default;
};

struct ShadowBlockLiveness {
    // In the block of the shadow variable's phi: from the last upsilon before the phi, or entry.
    std::optional<ShadowRange> phi_range;
    // When live at the block's exit: from the block's last upsilon of it, or entry.
    std::optional<ShadowRange> exit_range;
    friend bool operator==(const ShadowBlockLiveness&, const ShadowBlockLiveness&) = default;
};

struct ShadowLiveness {
    // One entry (possibly empty) for every reachable block.
    util::SecondaryMap<ir::BlockId, std::unordered_map<ir::ShadowVar, ShadowBlockLiveness, util::IdHash>> block_ranges;
    // The blocks where a shadow variable has a phi range or an exit range.
    util::SecondaryMap<ir::ShadowVar, std::unordered_set<ir::BlockId, util::IdHash>> shadow_blocks;

    // The record of a shadow variable in a block; both must exist (a broken invariant otherwise).
    const ShadowBlockLiveness& block_liveness(ir::BlockId block, ir::ShadowVar shadow) const;
    // Whether the upsilon of `shadow` at position `index` of `block` writes a value a phi can read.
    bool upsilon_is_live(ir::BlockId block, uint64_t index, ir::ShadowVar shadow) const;
};

struct ShadowVerificationError {
    enum class Kind : uint8_t { ShadowReused, ShadowUndef };
    Kind kind;
    std::string to_string() const;
    std::string debug() const;  // the kind's name
};
std::ostream& operator<<(std::ostream& os, const ShadowVerificationError& e);

Result<ShadowLiveness, ShadowVerificationError> shadow_liveness(const ir::Function& f);

}  // namespace anvil::compiler::analysis
