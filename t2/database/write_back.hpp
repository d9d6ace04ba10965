#pragma once
// Applying compiled writes to the world-fact database at run time. A write whose name still holds
// queries is named from the current facts; an expiring write queues its own undoing.

#include <cstdint>
#include <span>

#include "t2/program/program.hpp"
#include "t2/database/write.hpp"
#include "t2/database/expirator.hpp"

namespace t2 {

// The write's name rendered from the facts (a part that was no text is written in its plain form,
// a missing fact as "undefined", with a WARN on "t2::database"); then Set stores the value, and
// Add and Subtract change the fact's Float value (anything else counts as 0) by the amount in
// 32-bit float arithmetic and store a Float. An I64 amount is taken as the nearest float.
//
// With `expires`, the undo is queued at `now` + expires (saturating: never due): the inverse
// operation with the same amount, or for Set a Set back to the fact's initial value (undefined
// when it has none).
void write_back(const Write& write, uint64_t now, Database& database, Expirator& expirator,
                const NameMap<InitFact>& init_facts);

// Each write in order; a later write sees what an earlier one stored.
void apply_writes(Database& database, uint64_t now, Expirator& expirator, const NameMap<InitFact>& init_facts,
                  std::span<const Write> writes);

}  // namespace t2
