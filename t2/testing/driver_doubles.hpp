#pragma once
// Stand-ins for the conversation and schedule compilers behind the driver's seams: they note
// every call and return records tagged with where they came from, so tests of the driver can
// tell which file's result was kept.

#include <string>
#include <string_view>
#include <vector>

#include "t2/compiler/compiler.hpp"

namespace t2::test_support {

// Records that carry a tag, and the tag of a record.
Conversation tagged_conversation(std::string tag);
std::string conversation_tag(const Conversation& conversation);
NpcSchedule tagged_schedule(std::string tag);
std::string schedule_tag(const NpcSchedule& schedule);

// The calls the stand-ins saw, as "conversation <name> key=<start>..<end> entries=<n>" and
// "schedule <name> file=<id> entries=<n>".
std::vector<std::string>& double_calls();

// A conversation is tagged "<file id>:<name>"; a schedule file gives one schedule per entry whose
// value is a table (the entry's key naming the NPC), tagged "<file id>:<schedule name>".
CompileSeams recording_seams();

}  // namespace t2::test_support
