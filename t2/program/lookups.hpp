#pragma once
// The name lookups the compile steps share: NPCs, speakers and portrait fallbacks by name, the
// NPC an action is about, and the scope a conversation or schedule starts with. Lookups report
// nothing themselves: a failure is an `UnexpectedVariant` (without a limit on the listed values)
// for the caller to record or collect. `compile_action_npc` is the one that records.

#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/program/npc_id.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// A speaker's canonical name.
using SpeakerId = std::string;

// A scope holding only `SELF`, the conversation's or schedule's name as a String.
ResolutionScope self_scope(std::string_view name);

// The canonical name of the NPC that accepts `name`, else kind "npc_id" listing every canonical
// NPC name.
anvil::Result<NpcId, UnexpectedVariant> lookup_npc_id(const NpcTable& npcs, std::string_view name);

// The run-time forms, borrowing the name: the canonical name of the NPC that accepts `name` (the
// table's own text), or null; and the same with `lookup_npc_id`'s failure.
const NpcId* find_npc(const NpcTable& npcs, std::string_view name);
anvil::Result<std::string_view, UnexpectedVariant> lookup_npc(const NpcTable& npcs, std::string_view name);

// The speaker name behind an accepted name, else kind "speaker_id" listing every speaker name.
anvil::Result<SpeakerId, UnexpectedVariant> lookup_speaker_id(const SpeakerTable& speakers, std::string_view name);

// The portrait id itself when the fallback table has it, else kind "portrait_fallbacks" listing
// every key of the table.
anvil::Result<std::string, UnexpectedVariant> portrait_fallback(const NameMap<PortraitFallback>& fallbacks,
                                                                std::string portrait_id);

// The fallback entry of a portrait id, else the same failure as `portrait_fallback`.
anvil::Result<const PortraitFallback*, UnexpectedVariant> lookup_portrait_fallback(
    const NameMap<PortraitFallback>& fallbacks, std::string_view portrait_id);
// The fallback entry of an id known to be in the table; any other id is a broken invariant.
const PortraitFallback& portrait_fallback_entry(const NameMap<PortraitFallback>& fallbacks,
                                                std::string_view portrait_id);

// The NPC of the scope: none when the scope's `npc` fact is absent or not a String, the lookup's
// failure when it names no NPC.
anvil::Result<std::optional<NpcId>, UnexpectedVariant> lookup_scope_npc(const ResolutionScope& scope,
                                                                        const Program& program);

// `compile_action_npc` failed and recorded why.
struct ActionNpcFailed {};

// The NPC of an action's payload table: its `npc` property (a String, read as a template that must
// resolve with the scope, then looked up), or without one the scope's NPC, or none. Failures are
// recorded: `MismatchedTypes` or `TemplateParseError` or `ActionRequiresKnownNpc` or the lookup's
// `UnexpectedVariant` at the `npc` value; a scope `npc` naming no NPC at the table.
anvil::Result<std::optional<NpcId>, ActionNpcFailed> compile_action_npc(PropertyTable& table,
                                                                        const ResolutionScope& scope,
                                                                        const Program& program);

}  // namespace t2
