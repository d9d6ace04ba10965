#pragma once
// Checks of the names that dialogue sources write as plain strings against the program's lists:
// typed ids of actions and line effects, points, each NPC's animations and outfits, bubble names,
// and the values of initial facts that carry a validator kind. A failed check is an
// `UnexpectedVariant` listing the known values (nearest first, with a "did you mean"), which the
// caller records where the Part says; checks never record anything themselves.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/diagnostics/source_span.hpp"

namespace t2::stringer {

// The part of a full type name after its last "::": "t2::stringer::EffectId" gives "EffectId".
constexpr std::string_view stringer_type_label(std::string_view full_name) {
    size_t colons = full_name.rfind("::");
    return colons == std::string_view::npos ? full_name : full_name.substr(colons + 2);
}

// A checked id with the span it was written at. Each kind is its own type, named in messages by
// the last part of its full name.
#define T2_TYPED_ID(Name)                                                                      \
    struct Name {                                                                              \
        static constexpr std::string_view kFullTypeName = "t2::stringer::" #Name;              \
        static constexpr std::string_view type_name() { return stringer_type_label(kFullTypeName); } \
        std::string text;                                                                      \
        SourceSpan span;                                                                       \
        friend bool operator==(const Name&, const Name&) = default;                            \
    };

T2_TYPED_ID(BarkId)
T2_TYPED_ID(EffectId)
T2_TYPED_ID(ItemId)
T2_TYPED_ID(RoutineId)
T2_TYPED_ID(CutsceneId)
T2_TYPED_ID(ActivityId)

#undef T2_TYPED_ID

// `UnexpectedVariant` of `kind` for `text`, listing all of `list`; none when the list holds it.
std::optional<UnexpectedVariant> check_name(const NameSet& list, std::string_view kind, std::string_view text,
                                            std::optional<uint64_t> limit = std::nullopt);

// The id when `list` holds the text, else `UnexpectedVariant` of kind `Id::type_name()` listing
// every entry, no limit.
template <class Id>
anvil::Result<Id, UnexpectedVariant> check_typed_id(const NameSet& list, Spanned<std::string> text) {
    if (list.contains(text.value)) return Id{std::move(text.value), text.span};
    return anvil::unexpected(UnexpectedVariant(std::string(Id::type_name()), std::move(text.value), names_of(list)));
}

// The point a "location/point" text names in `index` (the program's `action_points`), else
// `UnexpectedVariant` of kind "point" listing every point text, at most five of them.
anvil::Result<Point, UnexpectedVariant> check_point(const NameMap<Point>& index, std::string_view text);

// One of the NPC's own animation cycles (kind "animation_cycles") or outfits (kind "outfit");
// the failure lists that NPC's set, no limit.
anvil::Result<void, UnexpectedVariant> check_npc_animation(const NpcRecord& npc, std::string_view animation);
anvil::Result<void, UnexpectedVariant> check_npc_outfit(const NpcRecord& npc, std::string_view outfit);

// "thought", "Thought", "think", "Think" and "speech", "Speech", "talk", "Talk"; anything else
// is `UnexpectedVariant` of kind "speech_bubble" listing "thought" and "speech".
anvil::Result<BubbleKind, UnexpectedVariant> parse_bubble_kind(std::string_view text);

// What a value check of a requirement is given: the NPC the scope is about (its `npc` fact when
// that is a string) and the kind of value, which the failure names.
struct CheckContext {
    std::optional<std::string_view> npc;
    ValidatorKind kind;
};

// The context for `kind` in `scope`; it refers into the scope.
CheckContext check_context(const ResolutionScope& scope, ValidatorKind kind);

// The value check of one validator kind: `check` passes or gives `UnexpectedVariant` with the
// context's kind name, the value and `list`'s values, at most five listed; `test` answers without
// a report; `list` gives every value the kind knows, each once, in byte order.
struct ValueChecker {
    anvil::Result<void, UnexpectedVariant> (*check)(const Program& program, std::string_view value,
                                                    const CheckContext& context);
    bool (*test)(const Program& program, std::string_view value);
    std::vector<std::string> (*list)(const Program& program);
};

const ValueChecker& value_checker(ValidatorKind kind);

// The checks of "building" (a building name of some location) and "trellis_point" (a key of the
// program's `points`).
anvil::Result<void, UnexpectedVariant> check_building(const Program& program, std::string_view value,
                                                      const CheckContext& context);
anvil::Result<void, UnexpectedVariant> check_trellis_point(const Program& program, std::string_view value,
                                                           const CheckContext& context);

}  // namespace t2::stringer
