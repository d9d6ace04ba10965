#pragma once
// A compiled conversation. The record is filled in by the conversation compiler; until then it
// only carries the tag that tests of the driver give it.

#include <string>

namespace t2 {

struct Conversation {
    std::string placeholder_tag;
};

}  // namespace t2
