/*
 * Resolves dialogue names against the program's tables: accepted NPC names to canonical names,
 * speaker aliases to speaker names, and portrait ids to their fallback entries. A miss becomes an
 * `UnexpectedVariant` holding a kind, the rejected text and the sorted valid names. The borrowing
 * and pointer forms build their failure by calling the owning form again, so each kind of miss
 * looks the same whichever form was used. `compile_action_npc` ties the pieces together: it reads
 * an action's `npc` property or falls back to the scope's `npc` fact, resolves it as a template
 * and ends in `lookup_npc_id`.
 */
#include "t2/program/lookups.hpp"

#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "t2/facts/template_string.hpp"

namespace t2 {

ResolutionScope self_scope(std::string_view name) {
    ResolutionScope scope;
    scope.insert(std::string_view("SELF"), WorldFact::string(std::string(name)));
    return scope;
}

// The failure lists the keys of `by_name`, not the accepted names, so a miss on "Rob" in a table
// where only "Bob" maps to "robert" lists "robert".
anvil::Result<NpcId, UnexpectedVariant> lookup_npc_id(const NpcTable& npcs, std::string_view name) {
    auto it = npcs.names.find(name);
    if (it != npcs.names.end()) return it->second;
    return anvil::unexpected(UnexpectedVariant("npc_id", std::string(name), names_of(npcs.by_name)));
}

// The pointer refers into the table's own map entry and stays valid only while that map is left
// unchanged.
const NpcId* find_npc(const NpcTable& npcs, std::string_view name) {
    auto it = npcs.names.find(name);
    return it == npcs.names.end() ? nullptr : &it->second;
}

// On a miss `lookup_npc_id` runs again only to build the same failure; its second search misses in
// the same way.
anvil::Result<std::string_view, UnexpectedVariant> lookup_npc(const NpcTable& npcs, std::string_view name) {
    if (const NpcId* npc = find_npc(npcs, name)) return std::string_view(*npc);
    return anvil::unexpected(std::move(lookup_npc_id(npcs, name)).error());
}

anvil::Result<SpeakerId, UnexpectedVariant> lookup_speaker_id(const SpeakerTable& speakers, std::string_view name) {
    auto it = speakers.aliases.find(name);
    if (it != speakers.aliases.end()) return it->second;
    return anvil::unexpected(UnexpectedVariant("speaker_id", std::string(name),
                                               names_of(speakers.names)));
}

// The id is moved into the result on a hit and into the failure on a miss, so the caller's string
// is consumed either way.
anvil::Result<std::string, UnexpectedVariant> portrait_fallback(const NameMap<PortraitFallback>& fallbacks,
                                                                std::string portrait_id) {
    if (fallbacks.contains(portrait_id)) return portrait_id;
    return anvil::unexpected(UnexpectedVariant("portrait_fallbacks", std::move(portrait_id), names_of(fallbacks)));
}

anvil::Result<const PortraitFallback*, UnexpectedVariant> lookup_portrait_fallback(
    const NameMap<PortraitFallback>& fallbacks, std::string_view portrait_id) {
    auto it = fallbacks.find(portrait_id);
    if (it != fallbacks.end()) return &it->second;
    // `portrait_fallback` repeats the membership test, which fails again here, so this failure
    // matches the one `portrait_fallback` gives.
    return anvil::unexpected(std::move(portrait_fallback(fallbacks, std::string(portrait_id))).error());
}

const PortraitFallback& portrait_fallback_entry(const NameMap<PortraitFallback>& fallbacks,
                                                std::string_view portrait_id) {
    auto it = fallbacks.find(portrait_id);
    if (it == fallbacks.end()) anvil::fatal("illegal portrait id somehow?");
    return it->second;
}

anvil::Result<std::optional<NpcId>, UnexpectedVariant> lookup_scope_npc(const ResolutionScope& scope,
                                                                        const Program& program) {
    // A missing `npc` fact and a non-String one are treated alike: both give an empty optional,
    // not a failure. For example, an I64 `npc` fact yields no NPC.
    const WorldFact* npc = scope.get("npc");
    const std::string* name = npc ? npc->if_string() : nullptr;
    if (!name) return std::optional<NpcId>();
    auto found = lookup_npc_id(program.npcs, *name);
    if (!found) return anvil::unexpected(std::move(found).error());
    return std::optional<NpcId>(std::move(*found));
}

anvil::Result<std::optional<NpcId>, ActionNpcFailed> compile_action_npc(PropertyTable& table,
                                                                        const ResolutionScope& scope,
                                                                        const Program& program) {
    std::optional<SourceValue> value = take_optional_property(table, "npc");
    if (!value) {
        // The property is absent, so there is no value span, and a scope `npc` that names no NPC
        // is recorded at the table's span.
        auto npc = lookup_scope_npc(scope, program);
        if (!npc) {
            record_error(table.span, std::make_unique<UnexpectedVariant>(std::move(npc).error()));
            return anvil::unexpected(ActionNpcFailed{});
        }
        return std::move(*npc);
    }
    std::optional<Spanned<std::string>> text = expect_string(std::move(*value));
    // A non-String value returns a failure without reporting anything further here.
    if (!text) return anvil::unexpected(ActionNpcFailed{});
    auto parsed = parse_template(text->value);
    if (!parsed) {
        report<TemplateParseError>(text->span, parsed.error());
        return anvil::unexpected(ActionNpcFailed{});
    }
    std::string name;
    // `resolve_template` writes the text into `name` and returns false when the template cannot be
    // resolved with this scope.
    if (!resolve_template(*parsed, scope, name)) {
        report<ActionRequiresKnownNpc>(text->span);
        return anvil::unexpected(ActionNpcFailed{});
    }
    auto found = lookup_npc_id(program.npcs, name);
    if (!found) {
        // The lookup of the resolved name is recorded at the span of the property's text, not at
        // the table.
        record_error(text->span, std::make_unique<UnexpectedVariant>(std::move(found).error()));
        return anvil::unexpected(ActionNpcFailed{});
    }
    return std::optional<NpcId>(std::move(*found));
}

}  // namespace t2
