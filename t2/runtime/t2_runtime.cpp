/*
 * Builds the dialogue runtime from compiled content. build_t2_runtime first turns the
 * conversations and schedules into candidate lists, then has check_basements vet every NPC of the
 * program, and only then seeds the fact database and moves the program and lists into the runtime.
 * On the first problem nothing is built and that problem's message is the error.
 */
#include "t2/runtime/t2_runtime.hpp"

#include <fmt/format.h>

#include <utility>

namespace t2 {

namespace {

// Formats the message of a build error; every refusal in check_basements goes through here.
template <class... Args>
RuntimeBuildError failure(fmt::format_string<Args...> text, Args&&... args) {
    return RuntimeBuildError{fmt::format(text, std::forward<Args>(args)...)};
}

}  // namespace

std::optional<RuntimeBuildError> check_basements(const LoadedProgram& loaded, const Program& program) {
    for (const auto& [npc, record] : program.npcs.by_name) {
        auto normal = loaded.normal.find(npc);
        if (normal == loaded.normal.end()) return failure("{} did not have NPC_Conversations initialized", npc);
        if (normal->second.empty())
            return failure("{} did not have any NPC_Conversations (it should at least have the basement)", npc);
        // The list's last entry is taken as the basement, the lowest-ranked candidate, so it must
        // stand unconditionally for the NPC to always have a conversation.
        const ConversationCandidate& basement = normal->second.back();
        if (!basement.item->requirements.empty())
            return failure(
                "{}'s basement CONVERSATION ({}) had requirements, which means it is not a true basement.", npc,
                basement.name);

        auto schedules = loaded.schedules.find(npc);
        if (schedules == loaded.schedules.end()) return failure("{} did not have SCHEDULES initialized", npc);
        if (schedules->second.empty())
            return failure("{} did not have any SCHEDULES (it should at least have the basement)", npc);
        // Same rule as for conversations: the last schedule candidate must pass with no
        // requirements, so selection always finds one.
        const ScheduleCandidate& basement_schedule = schedules->second.back();
        if (!basement_schedule.item->requirements.empty())
            return failure("{}'s basement SCHEDULE ({}) had requirements, which means it is not a true basement.",
                           npc, basement_schedule.name);
        // Every schedule operation needs an item at the cursor.
        for (const ScheduleCandidate& schedule : schedules->second)
            if (schedule.item->itinerary.empty())
                return failure("{}'s SCHEDULE ({}) has no items", npc, schedule.name);
    }
    return std::nullopt;
}

anvil::Result<T2Runtime, RuntimeBuildError> build_t2_runtime(Program program, NameMap<Conversation> conversations,
                                                             NameMap<NameMap<NpcSchedule>> schedules) {
    LoadedProgram loaded = load_program(std::move(conversations), std::move(schedules), program);
    // Returns before the runtime exists, so a refused program never reaches the fact database.
    if (auto problem = check_basements(loaded, program)) return anvil::unexpected(std::move(*problem));

    T2Runtime runtime;
    // Runs before the move on the next line because it reads program.init_facts.
    for (const auto& [name, fact] : program.init_facts) runtime.database.insert(std::string_view(name), fact.value);
    runtime.program = std::move(program);
    runtime.loaded = std::move(loaded);
    return runtime;
}

}  // namespace t2
