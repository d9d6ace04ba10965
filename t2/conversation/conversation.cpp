/*
 * Compiles one conversation table into a Conversation. The table's own keys are taken first
 * (requires, writes, actions, can_talk_after, kind, refresh, priority). Whatever is left becomes
 * the `init` line, and every other table-valued key becomes a further line. The parsed kind goes
 * into the scope, tracked refresh adds a leading requirement and write on the conversation's own
 * name, and the compiled lines give the sorted speaker list, the derived `spoke_to` actions and
 * the group flag. Last, SpeakerWalk passes speakers down from `init`, changing the compiled lines
 * in place.
 */
#include "t2/conversation/conversation.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "t2/action/compile_action.hpp"
#include "t2/program/lookups.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/line_props.hpp"
#include "t2/facts/date_time.hpp"

namespace t2 {

namespace {

// Spans from the start of the key to the end of its value, in the key's file, so a report covers
// the whole `key = value` entry.
SourceSpan key_to_value(const SourceEntry& entry) {
    return SourceSpan{entry.key.span.file, entry.key.span.start, entry.value.span().end};
}

// An absent array property counts as an empty list, so the loops over it need no check.
std::vector<PropertyTable> tables_or_none(std::optional<std::vector<PropertyTable>> tables) {
    return tables ? std::move(*tables) : std::vector<PropertyTable>{};
}

// Returns the name of the line's first Speaker action, or null when it has none.
const std::string* first_speaker(const Line& line) {
    for (const Action& action : line.actions)
        if (const std::string* name = action.get_if<ActionKind::Speaker>()) return name;
    return nullptr;
}

// The speaker walk, iterative so that long chains of lines cannot exhaust the native stack.
class SpeakerWalk {
public:
    SpeakerWalk(LineMap& lines, SourceSpan key_span) : lines_(lines), key_span_(key_span) {}

    // Visits the start line, then repeatedly takes the top frame's next unvisited child and visits
    // it with that frame's speaker. A frame with no children left leaves the path, so a line is in
    // on_path_ exactly while it is an ancestor on the current branch. A start id missing from
    // `lines` leaves the stack empty and nothing happens.
    void run(std::optional<std::string> speaker, std::string_view start) {
        visit(start, speaker ? intern(*speaker) : kNone);
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next_child == frame.children.size()) {
                on_path_.erase(frame.line);
                stack_.pop_back();
                continue;
            }
            // The child and the frame's speaker are read before visit, which may push onto stack_
            // and move its frames.
            const std::string* child = frame.children[frame.next_child++];
            visit(*child, frame.speaker);
        }
    }

private:
    // Speaker id for no speaker; real ids index speaker_names_ and start at 0.
    static constexpr int kNone = -1;

    // One line on the current path: the speaker its children inherit, pointers to the line ids of
    // its options, and how many of them have been visited.
    struct Frame {
        const Line* line;
        int speaker;
        std::vector<const std::string*> children;
        size_t next_child = 0;
    };

    // Gives each distinct name a dense id in order of first sight, e.g. "ann" → 0, "bob" → 1,
    // "ann" again → 0, so visited pairs compare ints rather than strings.
    int intern(const std::string& name) {
        auto [it, fresh] = speaker_ids_.try_emplace(name, int(speaker_names_.size()));
        if (fresh) speaker_names_.push_back(name);
        return it->second;
    }

    // Handles one arrival at a line and, unless it stops early, pushes a frame for the line's
    // children. Unknown ids and lines already on the current path (cycles) are skipped silently.
    void visit(std::string_view id, int speaker) {
        auto found = lines_.find(id);
        if (found == lines_.end()) return;
        Line& line = found->second;
        if (on_path_.count(&line)) return;
        // A line reached again with the same speaker is walked again only when it is reached
        // without one and some line has taken a speaker since: then the walk may find a conflict.
        if (speaker != kNone) {
            if (!walked_.insert({&line, speaker}).second) return;
        } else {
            // walked_without_ holds the epoch of each line's last walk without a speaker; a first
            // arrival is always walked.
            auto [slot, fresh] = walked_without_.try_emplace(&line, epoch_);
            if (!fresh && slot->second == epoch_) return;
            slot->second = epoch_;
        }

        // current is the speaker the children will inherit.
        int current = speaker;
        if (const std::string* own = first_speaker(line)) {
            // A speaker this walk inserted is not the line's own. Reaching the line with none, or
            // with a different name, means two paths give it different speakers (e.g. first from
            // "ann", then from "bob"), and this branch stops here.
            if (inherited_.count(&line)) {
                if (speaker == kNone || speaker_names_[size_t(speaker)] != *own) {
                    report_diamond(found->first, *own, speaker);
                    return;
                }
            } else {
                // A speaker written on the line replaces the incoming one for its children.
                current = intern(*own);
            }
        } else if (speaker != kNone) {
            // Inserting at the front makes first_speaker return the inherited name on later
            // arrivals. The line is marked inherited, and the epoch moves on so lines walked
            // without a speaker get walked again.
            line.actions.insert(line.actions.begin(),
                                Action::make<ActionKind::Speaker>(speaker_names_[size_t(speaker)]));
            inherited_.insert(&line);
            ++epoch_;
        }

        // Options come from `next` when the line has it, otherwise from the options of every
        // prompt in order.
        Frame frame{&line, current, {}, 0};
        if (const auto* options = line.next_line_behavior.if_next_lines()) {
            for (const NextLine& option : *options) frame.children.push_back(&option.line_id);
        } else if (const auto* prompts = line.next_line_behavior.if_prompts()) {
            for (const Prompt& prompt : *prompts)
                for (const NextLine& option : prompt.next_lines) frame.children.push_back(&option.line_id);
        }
        // Marked only after the checks above, so a child leading back to this line stops at the
        // on_path_ test.
        on_path_.insert(&line);
        stack_.push_back(std::move(frame));
    }

    // Each distinct (line, inherited name, incoming name or none) is reported once, however many
    // paths reach it.
    void report_diamond(const std::string& line_id, const std::string& inherited, int target) {
        std::optional<std::string> target_name;
        if (target != kNone) target_name = speaker_names_[size_t(target)];
        if (!reported_.insert({line_id, inherited, target_name}).second) return;
        report<DiamondSpeakerProblem>(key_span_, line_id, inherited, std::move(target_name));
    }

    // Combines the line's address and the speaker id, since std::hash has no specialization for
    // pairs.
    struct PairHash {
        size_t operator()(const std::pair<const Line*, int>& p) const {
            return std::hash<const void*>()(p.first) * 31 + size_t(p.second);
        }
    };

    LineMap& lines_;
    SourceSpan key_span_;
    std::vector<Frame> stack_;
    // Lines on the branch from the start to the current line.
    std::unordered_set<const Line*> on_path_;
    // Lines whose first Speaker action this walk inserted.
    std::unordered_set<const Line*> inherited_;
    std::unordered_set<std::pair<const Line*, int>, PairHash> walked_;
    std::unordered_map<const Line*, uint64_t> walked_without_;
    // Number of inheritances so far; it tags walks made without a speaker.
    uint64_t epoch_ = 0;
    std::unordered_map<std::string, int> speaker_ids_;
    std::vector<std::string> speaker_names_;
    // Diamonds already reported, keyed by line id, inherited name and incoming name.
    std::set<std::tuple<std::string, std::string, std::optional<std::string>>> reported_;
};

}  // namespace

// Each call uses a fresh walk, so visited sets, ids and reports are not shared between calls.
void propagate_speakers(std::optional<std::string> speaker, std::string_view line_id, LineMap& lines,
                        SourceSpan key_span) {
    SpeakerWalk(lines, key_span).run(std::move(speaker), line_id);
}

Conversation compile_conversation(SpannedTable table, std::string_view name, SourceSpan key_span,
                                  const Program& program) {
    Conversation out;
    // Wrapped as kind "conversation" so every take below removes its key; what step 1 leaves feeds
    // the init line.
    PropertyTable conversation{"conversation", key_span, std::move(table.entries)};

    // 1. The conversation's own properties.
    std::vector<PropertyTable> requires_tables = tables_or_none(take_array_property(conversation, "requires"));
    std::vector<PropertyTable> write_tables = tables_or_none(take_array_property(conversation, "writes"));
    std::vector<PropertyTable> action_tables = tables_or_none(take_array_property(conversation, "actions"));
    std::optional<Spanned<bool>> can_talk_after;
    if (std::optional<SourceValue> value = take_optional_property(conversation, "can_talk_after"))
        can_talk_after = expect_bool(std::move(*value));
    std::optional<Spanned<std::string>> kind_text = take_optional_string(conversation, "kind");
    std::optional<Spanned<std::string>> refresh = take_optional_string(conversation, "refresh");
    std::optional<Spanned<std::string>> priority = take_optional_string(conversation, "priority");

    // 2. and 3. The `init` line, then one line per table left.
    std::vector<LineSource> lines;
    // One extra slot for the init line.
    lines.reserve(conversation.entries.remaining() + 1);
    // The init line reads its properties from the conversation table itself, so it must come
    // before take_remaining hands out the other entries.
    lines.push_back(LineSource{Spanned<LineId>{"init", key_span}, compile_line_props(conversation)});
    for (SourceEntry& entry : conversation.entries.take_remaining()) {
        // An explicit `init` key is reported and dropped, because init is always built from the
        // conversation table.
        if (entry.key.text == "init") {
            report<ExplicitInitLine>(entry.key.span);
            continue;
        }
        // A non-table entry is neither a line nor a known property, so it is reported over its
        // whole key = value span.
        if (!entry.value.is(ValueKind::Table)) {
            report<UnexpectedProperty>(key_to_value(entry), entry.key.text);
            continue;
        }
        std::optional<SpannedTable> line_table = as_table(std::move(entry.value));
        PropertyTable line = make_property_table("line", std::move(*line_table));
        LineProps props = compile_line_props(line);
        // Keys compile_line_props did not take are reported, line by line.
        report_unexpected_properties(line);
        lines.push_back(LineSource{Spanned<LineId>{std::move(entry.key.text), entry.key.span}, std::move(props)});
    }

    // 4. Kind, and the scope.
    if (kind_text) {
        // An unknown kind records the error and leaves kind at Normal; the scope fact below holds
        // whichever kind stands.
        if (auto parsed = parse_conversation_kind(kind_text->value))
            out.kind = *parsed;
        else
            record_error(kind_text->span, std::make_unique<UnexpectedVariant>(std::move(parsed).error()));
    }
    // The kind name goes into the scope under `$conversation_kind$` before requirements, lines,
    // actions and writes are compiled with that scope.
    ResolutionScope scope = self_scope(name);
    scope.insert(std::string_view("$conversation_kind$"),
                 WorldFact::string(std::string(conversation_kind_name(out.kind))));

    // 5. Priority.
    out.priority = read_priority(priority);

    // 6. Refresh: tracked for a duration, for ever (no expiry), or not at all.
    bool tracks_refresh = false;
    std::optional<uint64_t> refresh_expires;
    // Only a Normal conversation must state refresh. "instant" or "instantly" tracks nothing,
    // "never" tracks with no expiry, and a date-time string tracks with the parsed duration as its
    // expiry.
    if (!refresh) {
        if (out.kind == ConversationKind::Normal) report<TableMissingProperty>(key_span, "conversation", "refresh");
    } else if (refresh->value == "instant" || refresh->value == "instantly") {
    } else if (refresh->value == "never") {
        tracks_refresh = true;
    } else if (auto duration = parse_date_time(refresh->value)) {
        tracks_refresh = true;
        refresh_expires = *duration;
    } else {
        // An unparsable value records the DateTimeError and tracks nothing.
        record_error(refresh->span, std::make_unique<DateTimeError>(std::move(duration).error()));
    }
    const Template own_fact = Template::literal(WorldFact::string(std::string(name)));
    // Tracking requires the fact named after the conversation to equal undefined. It is pushed
    // before the compiled requires, so it stays first.
    if (tracks_refresh) {
        WorldFactCheck check;
        check.name = own_fact;
        check.value = Template::literal(WorldFact::undefined());
        check.comparator = Comparator::Equal;
        check.priority_value = 0;
        out.requirements.push_back(Requirement{std::move(check)});
    }

    // 7. Requirements, then lines.
    compile_requirements(std::move(requires_tables), scope, program, out.requirements);
    // A failed line compile records each of its errors, and lines stays empty.
    if (auto compiled = compile_lines(std::move(lines), program, scope)) {
        out.lines = std::move(*compiled);
    } else {
        for (ErrorRecord& record : compiled.error()) record_error(record.span, std::move(record.error));
    }

    // 8. Actions and writes.
    for (PropertyTable& action_table : action_tables)
        if (std::optional<Action> action = compile_action(std::move(action_table), scope, program))
            out.actions.push_back(std::move(*action));
    // The refresh write sets the conversation's own fact to 1.0 and carries refresh_expires, which
    // is empty for "never". It goes in before the written writes.
    if (tracks_refresh) out.writes.push_back(Write{own_fact, WorldFact::f32(1.0f), WriteOperator::Set, {}, refresh_expires});
    // can_talk_after is false by default, so writing false is reported as unnecessary.
    if (can_talk_after && !can_talk_after->value) report<UnnecessaryProperty>(can_talk_after->span);
    for (PropertyTable& write_table : write_tables)
        if (std::optional<Write> write = compile_write(std::move(write_table), scope, program))
            out.writes.push_back(std::move(*write));

    // 9. What the runtime derives from the lines.
    out.can_talk_after = out.kind == ConversationKind::Normal ? (can_talk_after && can_talk_after->value) : true;
    // Propagation below starts with no speaker, so it only copies names already written on some
    // line; collecting before it misses no name.
    for (const auto& [id, line] : out.lines)
        for (const Action& action : line.actions)
            if (const std::string* speaker = action.get_if<ActionKind::Speaker>()) out.speakers.push_back(*speaker);
    // Sorted and deduplicated, e.g. ["bob","ann","bob"] becomes ["ann","bob"].
    std::sort(out.speakers.begin(), out.speakers.end());
    out.speakers.erase(std::unique(out.speakers.begin(), out.speakers.end()), out.speakers.end());

    // The NPC counts as known when the scope gives a string "npc" or when the init line names a
    // speaker.
    bool npc_known = false;
    if (const WorldFact* npc = scope.get("npc"); npc && npc->is_string()) npc_known = true;
    if (!npc_known)
        if (auto init = out.lines.find("init"); init != out.lines.end() && first_speaker(init->second))
            npc_known = true;

    // Only when talking again is not allowed: one SpokeTo for each speaker that resolves to an
    // NPC, plus an empty one when the NPC is not known, all placed before the written actions.
    if (!out.can_talk_after) {
        std::vector<Action> spoke_to;
        // Reverse order then a front insert: with speakers ["ann","bob"], both resolving, and no
        // known NPC, actions begin [SpokeTo(none), SpokeTo(bob), SpokeTo(ann)].
        for (auto name = out.speakers.rbegin(); name != out.speakers.rend(); ++name)
            if (auto npc = lookup_npc_id(program.npcs, *name))
                spoke_to.push_back(Action::make<ActionKind::SpokeTo>(std::optional<NpcId>(std::move(*npc))));
        if (!npc_known) spoke_to.insert(spoke_to.begin(), Action::make<ActionKind::SpokeTo>(std::optional<NpcId>()));
        out.actions.insert(out.actions.begin(), std::make_move_iterator(spoke_to.begin()),
                           std::make_move_iterator(spoke_to.end()));
    }
    // With a known NPC, a group needs two speakers; otherwise one is enough, e.g. an unknown NPC
    // with speakers ["ann"] makes a group.
    out.is_group = out.speakers.size() >= (npc_known ? 2u : 1u);

    propagate_speakers(std::nullopt, "init", out.lines, key_span);
    return out;
}

// The weight is summed over every requirement, the refresh check included.
RankKey conversation_rank_key(const Conversation& conversation) {
    return RankKey{conversation.priority, requirements_weight(conversation.requirements), conversation.is_group};
}

}  // namespace t2
