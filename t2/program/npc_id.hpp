#pragma once
// NPC names in payloads, lookups and records are the canonical names of the NPC table.

#include <string>

namespace t2 {

using NpcId = std::string;

}  // namespace t2
