#pragma once
// One NPC's compiled schedule. The record is filled in by the schedule compiler; until then it
// only carries the tag that tests of the driver give it.

#include <string>

namespace t2 {

struct NpcSchedule {
    std::string placeholder_tag;
};

}  // namespace t2
