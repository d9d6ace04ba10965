/*
 * Turns one action table into an `Action`. `compile_action` walks `kActionKeys` in order, takes
 * the first key the table holds and passes its value to a fresh `ActionCompiler`. That compiler's
 * per-kind method reads either the short form (a string or number) or the table form, checks each
 * id against the program and records the failures it finds. On success it returns a `Compiled`
 * that says which untaken keys to report, and `compile_action` then reports them, payload table
 * first. Short forms that act on an NPC take it from the scope. A table with no action key gets
 * one of three reports, chosen by how many keys remain.
 */
#include "t2/action/compile_action.hpp"

#include <string>
#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "t2/action/stringer.hpp"
#include "t2/program/lookups.hpp"
#include "t2/facts/fact_parser.hpp"

namespace t2 {

namespace {

using stringer::check_typed_id;

// Which keys are reported as unexpected once the action has compiled.
enum class Leftovers : uint8_t {
    None,              // short forms: what is left is dropped
    ActionTable,       // keys left in the action table
    PayloadThenTable,  // keys left in the payload table, then those left in the action table
};

// What a kind method returns on success: the action and how `compile_action` reports the keys it
// did not take. `payload` is set only by `payload_form`, and `compile_action` reads it only in the
// PayloadThenTable case, so the two stay paired.
struct Compiled {
    Action action;
    Leftovers leftovers;
    std::optional<PropertyTable> payload;  // for PayloadThenTable
};

using Outcome = std::optional<Compiled>;

// The three ways to build a successful `Compiled`. A short form leaves nothing to report, a table
// form leaves only the action table, and a payload form also keeps its payload table so that its
// untaken keys can be reported.
Outcome short_form(Action action) { return Compiled{std::move(action), Leftovers::None, std::nullopt}; }
Outcome table_form(Action action) { return Compiled{std::move(action), Leftovers::ActionTable, std::nullopt}; }
Outcome payload_form(Action action, PropertyTable payload) {
    return Compiled{std::move(action), Leftovers::PayloadThenTable, std::move(payload)};
}

// Records an unexpected name at `at`. The problem is moved into its own heap object because
// `record_error` takes a `unique_ptr`.
void record_variant(SourceSpan at, UnexpectedVariant problem) {
    record_error(at, std::make_unique<UnexpectedVariant>(std::move(problem)));
}

// Holds the scope and program by reference, so it is meant to live only for one `compile` call.
// Each method consumes the key's value and returns none on any failure. The id, NPC and look
// checks it makes itself are recorded here before it returns.
class ActionCompiler {
public:
    ActionCompiler(const ResolutionScope& scope, const Program& program) : scope_(scope), program_(program) {}

    // `key` indexes `kActionKeys`.
    Outcome compile(size_t key, SourceValue value) {
        // The case numbers are positions in `kActionKeys` ("item" is 0, "blackout" is 13), so
        // reordering that array means renumbering these cases.
        switch (key) {
            case 0: return item(std::move(value));
            case 1: return number<ActionKind::Gold>(std::move(value));
            case 2: return heart_points(std::move(value));
            case 3: return npc_look(std::move(value), Look::Animation);
            case 4: return npc_look(std::move(value), Look::Outfit);
            case 5: return bark(std::move(value));
            case 6: return unlock_recipe(std::move(value));
            case 7: return cutscene(std::move(value));
            case 8: return point<ActionKind::Prop>(std::move(value));
            case 9: return point<ActionKind::DestroyProp>(std::move(value));
            case 10: return activity(std::move(value));
            case 11: return routine(std::move(value));
            case 12: return can_talk(std::move(value));
            case 13: return number<ActionKind::Blackout>(std::move(value));
        }
        // Reached only for a position with no case, such as 14, which would mean `kActionKeys`
        // gained a key without a compiler here.
        anvil::fatal("action key " + std::to_string(key) + " has no compiler");
    }

private:
    enum class Look : uint8_t { Animation, Outfit };

    // A required String property of a payload table.
    static std::optional<Spanned<std::string>> required_string(PropertyTable& payload, std::string_view name) {
        // A missing property and a value that is not a string both end in none, so callers stop at
        // either one.
        std::optional<SourceValue> value = take_property(payload, name);
        if (!value) return std::nullopt;
        return expect_string(std::move(*value));
    }

    template <class Id>
    static std::optional<std::string> checked_id(const NameSet& list, Spanned<std::string> text) {
        // The span is saved before `text` is moved into the check, because a failure is recorded
        // at that span.
        SourceSpan span = text.span;
        auto id = check_typed_id<Id>(list, std::move(text));
        if (!id) {
            record_variant(span, std::move(id).error());
            return std::nullopt;
        }
        // Only the text is passed on; the span inside the typed id is dropped once the check has
        // passed.
        return std::move(id->text);
    }

    // The scope's NPC for a short form, or none; naming no NPC is reported at the value.
    std::optional<std::optional<NpcId>> scope_npc(SourceSpan at) const {
        // The outer optional is none after a recorded lookup failure. The inner one is none when
        // the scope has no NPC: bark, activity and routine short forms accept that, while
        // animation and outfit short forms reject it.
        auto npc = lookup_scope_npc(scope_, program_);
        if (!npc) {
            record_variant(at, std::move(npc).error());
            return std::nullopt;
        }
        return std::move(*npc);
    }

    // Every NPC id that passed a lookup is expected to have a record in `by_name`; a miss ends in
    // `anvil::fatal` rather than a user report.
    const NpcRecord& npc_record(const NpcId& npc) const {
        auto it = program_.npcs.by_name.find(npc);
        if (it == program_.npcs.by_name.end()) anvil::fatal("npc `" + npc + "` has an accepted name but no record");
        return it->second;
    }

    Outcome item(SourceValue value) {
        // A bare string is the item id with a count of 1, so "apple" gives ItemsData{"apple",
        // 1`}`. Any other value must be a table with a required "item" and an optional integer
        // "count", which stays 1 when absent.
        if (value.is(ValueKind::String)) {
            SourceSpan span = value.span();
            auto id = checked_id<stringer::ItemId>(program_.items, {std::move(value.as_string()), span});
            if (!id) return std::nullopt;
            return short_form(Action::make<ActionKind::Item>(ItemsData{std::move(*id), 1}));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("items_data", std::move(*table));
        std::optional<Spanned<std::string>> text = required_string(payload, "item");
        if (!text) return std::nullopt;
        auto id = checked_id<stringer::ItemId>(program_.items, std::move(*text));
        if (!id) return std::nullopt;
        int64_t count = 1;
        if (std::optional<SourceValue> written = take_optional_property(payload, "count")) {
            std::optional<Spanned<int64_t>> number = expect_integer(std::move(*written));
            if (!number) return std::nullopt;
            count = number->value;
        }
        // The payload table goes along so that its untaken keys, such as a misspelt "cout", are
        // reported before the action table's.
        return payload_form(Action::make<ActionKind::Item>(ItemsData{std::move(*id), count}), std::move(payload));
    }

    template <ActionKind Kind>
    Outcome number(SourceValue value) {
        std::optional<Spanned<int64_t>> amount = expect_integer(std::move(value));
        if (!amount) return std::nullopt;
        Outcome out = table_form(Action::make<Kind>(amount->value));
        // Gold and blackout both take a bare integer. For gold the table's other keys are
        // reported; for blackout they are dropped without a report, as for a short form.
        if constexpr (Kind == ActionKind::Blackout) out->leftovers = Leftovers::None;
        return out;
    }

    // A heart-points amount as a 32-bit float; one that would not stay finite is refused, since
    // it could not be written to a saved queue and read back.
    static std::optional<float> amount_of(double amount, SourceSpan at) {
        // `finite_f32` gives none when the double cannot become a finite float. For example, 1e39
        // lies above the largest float and is refused with a mismatched-types report.
        std::optional<float> number = finite_f32(amount);
        if (!number) report<MismatchedTypes>(at, "finite number", "Float");
        return number;
    }

    Outcome heart_points(SourceValue value) {
        // A bare float is the amount with no NPC; unlike the bark, activity and routine short
        // forms, this one does not consult the scope's NPC.
        if (value.is(ValueKind::Float)) {
            std::optional<float> amount = amount_of(value.as_float(), value.span());
            if (!amount) return std::nullopt;
            return short_form(Action::make<ActionKind::HeartPoints>(HeartPointData{std::nullopt, *amount}));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("heart_points_data", std::move(*table));
        // The amount is required and must be a float. Only after it passes is the NPC read, so a
        // table with a bad amount never gets its NPC checked.
        std::optional<SourceValue> written = take_property(payload, "amount");
        if (!written) return std::nullopt;
        std::optional<Spanned<double>> number = expect_float(std::move(*written));
        if (!number) return std::nullopt;
        std::optional<float> amount = amount_of(number->value, number->span);
        if (!amount) return std::nullopt;
        auto npc = compile_action_npc(payload, scope_, program_);
        if (!npc) return std::nullopt;
        return payload_form(Action::make<ActionKind::HeartPoints>(HeartPointData{std::move(*npc), *amount}),
                            std::move(payload));
    }

    static Action look_action(Look look, NpcId npc, std::string name) {
        // Both looks carry the same two values; only the action kind differs.
        if (look == Look::Animation) return Action::make<ActionKind::Animation>(AnimationData{std::move(npc), std::move(name)});
        return Action::make<ActionKind::Outfit>(OutfitData{std::move(npc), std::move(name)});
    }

    bool check_look(Look look, const NpcId& npc, const Spanned<std::string>& name) const {
        // The name is checked against this NPC's own cycles or outfits, not those of every NPC,
        // and a failure is recorded at the name's span.
        const NpcRecord& record = npc_record(npc);
        auto checked = look == Look::Animation ? stringer::check_npc_animation(record, name.value)
                                               : stringer::check_npc_outfit(record, name.value);
        if (checked) return true;
        record_variant(name.span, std::move(checked).error());
        return false;
    }

    // An animation or outfit of a known NPC.
    Outcome npc_look(SourceValue value, Look look) {
        // Short form: the string is the look's name and the NPC comes from the scope. A scope
        // without an NPC leaves nothing to check the name against, so it is reported as needing a
        // known NPC.
        if (value.is(ValueKind::String)) {
            Spanned<std::string> name{std::move(value.as_string()), value.span()};
            std::optional<std::optional<NpcId>> npc = scope_npc(name.span);
            if (!npc) return std::nullopt;
            if (!*npc) {
                report<ActionRequiresKnownNpc>(name.span);
                return std::nullopt;
            }
            if (!check_look(look, **npc, name)) return std::nullopt;
            return short_form(look_action(look, std::move(**npc), std::move(name.value)));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        // The payload label and the name's key differ by look: "animation_request_data" with
        // "animation", and "outfit" with "outfit".
        std::string_view property = look == Look::Animation ? "animation" : "outfit";
        PropertyTable payload =
            make_property_table(look == Look::Animation ? "animation_request_data" : "outfit", std::move(*table));
        // The NPC is read before the name because the name can only be checked against that NPC's
        // record. An absent NPC is reported at the whole payload table.
        auto npc = compile_action_npc(payload, scope_, program_);
        if (!npc) return std::nullopt;
        if (!*npc) {
            report<ActionRequiresKnownNpc>(payload.span);
            return std::nullopt;
        }
        std::optional<Spanned<std::string>> name = required_string(payload, property);
        if (!name) return std::nullopt;
        if (!check_look(look, **npc, *name)) return std::nullopt;
        return payload_form(look_action(look, std::move(**npc), std::move(name->value)), std::move(payload));
    }

    Outcome bark(SourceValue value) {
        // Short form: the bark id is checked first, then the scope's NPC, which may be none; the
        // bubble is always speech.
        if (value.is(ValueKind::String)) {
            SourceSpan span = value.span();
            auto id = checked_id<stringer::BarkId>(program_.barks, {std::move(value.as_string()), span});
            if (!id) return std::nullopt;
            std::optional<std::optional<NpcId>> npc = scope_npc(span);
            if (!npc) return std::nullopt;
            return short_form(Action::make<ActionKind::Bark>(
                BarkRequestData{std::move(*npc), std::move(*id), BubbleKind::Speech}));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("bark_data", std::move(*table));
        auto npc = compile_action_npc(payload, scope_, program_);
        if (!npc) return std::nullopt;
        std::optional<Spanned<std::string>> text = required_string(payload, "bark");
        if (!text) return std::nullopt;
        auto id = checked_id<stringer::BarkId>(program_.barks, std::move(*text));
        if (!id) return std::nullopt;
        // An unknown bubble is reported and the bark keeps speech.
        BubbleKind bubble = BubbleKind::Speech;
        // A "bubble" that is not a string also leaves speech, and in either case the bark itself
        // still compiles.
        if (std::optional<SourceValue> written = take_optional_property(payload, "bubble")) {
            if (std::optional<Spanned<std::string>> name = expect_string(std::move(*written))) {
                auto kind = stringer::parse_bubble_kind(name->value);
                if (kind) bubble = *kind;
                else record_variant(name->span, std::move(kind).error());
            }
        }
        return payload_form(Action::make<ActionKind::Bark>(BarkRequestData{std::move(*npc), std::move(*id), bubble}),
                            std::move(payload));
    }

    Outcome unlock_recipe(SourceValue value) {
        // Takes only a string. It is checked against the program's recipes but carries the
        // `ItemId` type, so a failure names the kind "ItemId".
        std::optional<Spanned<std::string>> text = expect_string(std::move(value));
        if (!text) return std::nullopt;
        auto id = checked_id<stringer::ItemId>(program_.recipes, std::move(*text));
        if (!id) return std::nullopt;
        return table_form(Action::make<ActionKind::UnlockRecipe>(std::move(*id)));
    }

    Outcome cutscene(SourceValue value) {
        std::optional<Spanned<std::string>> text = expect_string(std::move(value));
        if (!text) return std::nullopt;
        auto id = checked_id<stringer::CutsceneId>(program_.cutscenes, std::move(*text));
        if (!id) return std::nullopt;
        return table_form(Action::make<ActionKind::Cutscene>(std::move(*id)));
    }

    template <ActionKind Kind>
    Outcome point(SourceValue value) {
        // Prop and destroy_prop share this reader. The whole "location/point" string is looked up
        // in `action_points`, and the `Point` found is moved into the action.
        std::optional<Spanned<std::string>> text = expect_string(std::move(value));
        if (!text) return std::nullopt;
        auto found = stringer::check_point(program_.locations.action_points, text->value);
        if (!found) {
            record_variant(text->span, std::move(found).error());
            return std::nullopt;
        }
        return table_form(Action::make<Kind>(std::move(*found)));
    }

    Outcome activity(SourceValue value) {
        if (value.is(ValueKind::String)) {
            SourceSpan span = value.span();
            auto id = checked_id<stringer::ActivityId>(program_.activities, {std::move(value.as_string()), span});
            if (!id) return std::nullopt;
            std::optional<std::optional<NpcId>> npc = scope_npc(span);
            if (!npc) return std::nullopt;
            return short_form(Action::make<ActionKind::Activity>(ActivityData{std::move(*npc), std::move(*id)}));
        }
        // Table form: the NPC is read first, then the required "activity" id, so a failing NPC
        // stops before the id is checked.
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("activity", std::move(*table));
        auto npc = compile_action_npc(payload, scope_, program_);
        if (!npc) return std::nullopt;
        std::optional<Spanned<std::string>> text = required_string(payload, "activity");
        if (!text) return std::nullopt;
        auto id = checked_id<stringer::ActivityId>(program_.activities, std::move(*text));
        if (!id) return std::nullopt;
        return table_form(Action::make<ActionKind::Activity>(ActivityData{std::move(*npc), std::move(*id)}));
    }

    // "undefined" is no routine; anything else must be a routine id. Gives false after a report.
    bool routine_id(Spanned<std::string> text, std::optional<std::string>& out) {
        // Compared before the id check, so "undefined" passes even when no routine has that name,
        // and `out` stays none.
        if (text.value == "undefined") return true;
        auto id = checked_id<stringer::RoutineId>(program_.routines, std::move(text));
        if (!id) return false;
        out = std::move(*id);
        return true;
    }

    Outcome routine(SourceValue value) {
        if (value.is(ValueKind::String)) {
            SourceSpan span = value.span();
            std::optional<std::string> id;
            if (!routine_id({std::move(value.as_string()), span}, id)) return std::nullopt;
            std::optional<std::optional<NpcId>> npc = scope_npc(span);
            if (!npc) return std::nullopt;
            return short_form(Action::make<ActionKind::Routine>(RoutineData{std::move(*npc), std::move(id)}));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("routine_data", std::move(*table));
        auto npc = compile_action_npc(payload, scope_, program_);
        if (!npc) return std::nullopt;
        std::optional<Spanned<std::string>> text = required_string(payload, "routine");
        if (!text) return std::nullopt;
        std::optional<std::string> id;
        if (!routine_id(std::move(*text), id)) return std::nullopt;
        return table_form(Action::make<ActionKind::Routine>(RoutineData{std::move(*npc), std::move(id)}));
    }

    Outcome can_talk(SourceValue value) {
        if (value.is(ValueKind::String)) {
            // The short form names the NPC directly, looked up among the program's NPCs rather
            // than taken from the scope; that NPC is the CanTalk payload.
            auto npc = lookup_npc_id(program_.npcs, value.as_string());
            if (!npc) {
                record_variant(value.span(), std::move(npc).error());
                return std::nullopt;
            }
            return table_form(Action::make<ActionKind::CanTalk>(std::optional<NpcId>(std::move(*npc))));
        }
        std::optional<SpannedTable> table = expect_table(std::move(value));
        if (!table) return std::nullopt;
        PropertyTable payload = make_property_table("can_talk_inner", std::move(*table));
        auto npc = compile_action_npc(payload, scope_, program_);
        // Without an NPC there is nothing to allow; the table is dropped silently.
        if (!npc || !*npc) return std::nullopt;
        return table_form(Action::make<ActionKind::CanTalk>(std::move(*npc)));
    }

    const ResolutionScope& scope_;
    const Program& program_;
};

// The one key left in a table without an action key.
std::string only_key(const PropertyTable& table) {
    // Returns the first entry not yet taken. `compile_action` calls it only when exactly one entry
    // remains, so the empty fallback is not reached from there.
    for (const SourceEntry& entry : table.entries.entries())
        if (!entry.taken) return entry.key.text;
    return {};
}

}  // namespace

std::optional<Action> compile_action(PropertyTable table, const ResolutionScope& scope, const Program& program) {
    // Keys are tried in `kActionKeys` order, not table order. {gold = 5, item = "apple"} compiles
    // as the item; because "apple" is a short form, "gold" is dropped without a report. In {gold =
    // 5, cutscene = "x"}, gold wins and "cutscene" is reported as unexpected.
    for (size_t key = 0; key < kActionKeys.size(); ++key) {
        std::optional<SourceValue> value = take_optional_property(table, kActionKeys[key]);
        if (!value) continue;
        // A fresh compiler per key holds only two references. A failed compile returns at once, so
        // the table's other keys are neither compiled nor reported.
        Outcome compiled = ActionCompiler(scope, program).compile(key, std::move(*value));
        if (!compiled) return std::nullopt;
        switch (compiled->leftovers) {
            case Leftovers::None: break;
            case Leftovers::PayloadThenTable:
                report_unexpected_properties(*compiled->payload);
                report_unexpected_properties(table);
                break;
            case Leftovers::ActionTable: report_unexpected_properties(table); break;
        }
        return std::move(compiled->action);
    }
    // No action key was found, so the remaining keys decide the report. None means an empty table;
    // one is reported as a wrong action name with all 14 keys offered; two or more get a single
    // report for the table.
    switch (table.entries.remaining()) {
        case 0: report<ActionCannotBeEmpty>(table.span); break;
        case 1:
            report<UnexpectedVariant>(table.span, "action", only_key(table),
                                      std::vector<std::string>(kActionKeys.begin(), kActionKeys.end()));
            break;
        default: report<MultipleInvalidActionNames>(table.span); break;
    }
    return std::nullopt;
}

}  // namespace t2
