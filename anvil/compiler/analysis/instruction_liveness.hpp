#pragma once
// Instruction liveness: for a function in SSA form, where the value of every instruction is live
// in each reachable block. While building the ranges it checks the SSA discipline (every
// instruction placed once, every operand dominating its use, every operand yielding a value).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

// `start` absent: live on entry; `start` = i: defined at i. `end` absent: live on exit;
// `end` = i: last used at i (the block's instruction count for a use by the exit). A value defined
// and never used has start = end = its position.
struct InstBlockRange {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
    friend bool operator==(const InstBlockRange&, const InstBlockRange&) = default;
};

// The ranges of one block, one per instruction, in ascending slot index.
using BlockRangeList = std::vector<std::pair<ir::InstId, InstBlockRange>>;
// The range of `inst` in a block's list, or null.
const InstBlockRange* find_range(const BlockRangeList& ranges, ir::InstId inst);

struct InstructionLiveness {
    // Exactly the reachable blocks: every instruction defined, used, live in or live out there.
    util::SecondaryMap<ir::BlockId, BlockRangeList> block_ranges;
    // The blocks whose list holds the instruction, in slot order; empty for an instruction in none.
    std::span<const ir::BlockId> blocks_of(ir::InstId inst) const;

    // The range of an instruction in a block; both must be present (a broken invariant otherwise).
    const InstBlockRange& live_range(ir::BlockId block, ir::InstId inst) const;

    // `blocks_of` for every instruction: by slot, the instruction and where its blocks start.
    std::vector<ir::InstId> block_list_ids;
    std::vector<uint32_t> block_list_start;
    std::vector<ir::BlockId> block_lists;
};

struct InstructionVerificationError {
    enum class Kind : uint8_t { InstructionReused, UseNotDominated, SourceIsVoid };
    Kind kind;
    std::string to_string() const;
};
std::ostream& operator<<(std::ostream& os, const InstructionVerificationError& e);

Result<InstructionLiveness, InstructionVerificationError> instruction_liveness(const ir::Function& f);

}  // namespace anvil::compiler::analysis
