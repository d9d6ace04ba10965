#pragma once
// The dialogue runtime the World owns: the compiled program, its candidate lists, the world facts,
// the queue of timed effects, the conversation being played and each NPC's schedule cursor. Built
// once at start-up; content without a true basement conversation or schedule for every NPC is
// refused then.

#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/facts/database.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/database/expirator.hpp"
#include "t2/runtime/conversation.hpp"
#include "t2/runtime/loaded_program.hpp"
#include "t2/runtime/schedule.hpp"
#include "t2/schedule/schedule.hpp"

namespace t2 {

struct T2Runtime {
    std::optional<ConversationState> active_conversation;
    Program program;
    LoadedProgram loaded;
    Expirator expirator;
    Database database;                        // seeded with the initial facts
    NameMap<ScheduleCursor> schedule_cursors;  // NPC name → cursor
};

// Why the content cannot run; start-up fails with the message.
struct RuntimeBuildError {
    std::string message;
};

// Loads the program's conversations and schedules (consuming them) and checks every NPC, in name
// order, for a basement conversation and a basement schedule (the lowest-ranked entries of its
// lists must have no requirements) and for schedules with items; the first failure is the error.
anvil::Result<T2Runtime, RuntimeBuildError> build_t2_runtime(Program program, NameMap<Conversation> conversations,
                                                             NameMap<NameMap<NpcSchedule>> schedules);

// The first basement problem of the loaded program, in NPC name order.
std::optional<RuntimeBuildError> check_basements(const LoadedProgram& loaded, const Program& program);

}  // namespace t2
