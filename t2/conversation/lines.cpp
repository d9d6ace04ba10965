/*
 * Turns a conversation's line sources into a map of compiled lines keyed by id. compile_lines
 * builds a LineCompiler. Its constructor marks every id as not yet reached, except `init`. Its run
 * resolves the default speaker from the scope's `npc` fact, then compiles each line, marking each
 * id that a valid option targets. Errors from every line go into one shared list; after the last
 * line, ids never reached add UnusedLine errors, and any collected error makes the whole result
 * that list.
 */
#include "t2/conversation/lines.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "t2/action/compile_action.hpp"
#include "t2/action/stringer.hpp"
#include "t2/program/lookups.hpp"
#include "t2/conversation/constraints.hpp"

namespace t2 {

// Example: sequence_key("greet", 2) gives "greet$_sequence_entry_2$". The reserve covers up to
// three digits plus the closing '$'; a longer index still works, the string just grows.
std::string sequence_key(std::string_view line_id, uint64_t index) {
    std::string key;
    key.reserve(line_id.size() + kSequenceEntry.size() + 4);
    key.append(line_id).append(kSequenceEntry).append(std::to_string(index)).push_back('$');
    return key;
}

namespace {

class LineCompiler {
public:
    LineCompiler(std::vector<LineSource>& lines, const Program& program, const ResolutionScope& scope)
        : program_(program), scope_(scope) {
        // emplace keeps the first entry when an id repeats. `init` is marked reached up front, so
        // it never gets an UnusedLine error, and its span is kept for reporting default-speaker
        // problems.
        for (const LineSource& line : lines) index_.emplace(line.id.value, LineIndexEntry{line.id.span, false});
        if (auto init = index_.find("init"); init != index_.end()) {
            init->second.used = true;
            init_span_ = init->second.span;
        }
    }

    // The same list the constructor indexed must be passed: targets are checked against that
    // index, and compile_line moves texts, tables and options out of each source. Whether a line
    // is reached is known only after every line is compiled, so unused ids are checked last.
    anvil::Result<LineMap, std::vector<ErrorRecord>> run(std::vector<LineSource>& lines) {
        find_default_speaker();
        LineMap out;
        for (LineSource& line : lines) compile_line(line, out);
        for (const auto& [id, entry] : index_)
            if (!entry.used) collect<UnusedLine>(entry.span);
        // Any collected error, even one about a single line, replaces the whole map.
        if (!collected_.empty()) return anvil::unexpected(std::move(collected_));
        return out;
    }

private:
    // Builds error type E on the heap from the arguments and queues it with its span;
    // collect_error does the same for an error value already built.
    template <class E, class... Args>
    void collect(SourceSpan span, Args&&... args) {
        collected_.push_back(ErrorRecord{span, std::make_unique<E>(std::forward<Args>(args)...)});
    }
    template <class E>
    void collect_error(SourceSpan span, E error) {
        collected_.push_back(ErrorRecord{span, std::make_unique<E>(std::move(error))});
    }

    // Without an `npc` fact, lines have a speaker only if they name one. A fact that is not a
    // string, or a name not among the speakers, is reported at `init`'s span through report or
    // record_error rather than collect, and leaves default_speaker_ empty.
    void find_default_speaker() {
        const WorldFact* npc = scope_.get("npc");
        if (!npc) return;
        const std::string* name = npc->if_string();
        if (!name) {
            report<UnexpectedVariant>(init_span_, "world_fact", std::string(world_fact_kind_name(npc->kind())),
                                      std::vector<std::string>{"string"});
            return;
        }
        auto speaker = lookup_speaker_id(program_.speakers, *name);
        if (!speaker) {
            record_error(init_span_, std::make_unique<UnexpectedVariant>(std::move(speaker).error()));
            return;
        }
        default_speaker_ = std::move(*speaker);
    }

    void compile_line(LineSource& source, LineMap& out) {
        // Props are moved from below, so a source can be compiled only once.
        LineProps& props = source.props;
        const LineId& id = source.id.value;
        const SourceSpan line_span = source.id.span;

        // An id that could be another line's sequence key would silently replace that line.
        if (id.find(kSequenceEntry) != std::string::npos) collect<UnexpectedProperty>(line_span, id);
        // With no text the line stores nothing, and options leading to it would dangle.
        if (props.local_empty_array)
            collect<TableMissingProperty>(line_span, id == "init" ? "conversation" : "line", "local");

        // An explicit false is only flagged as unnecessary. True conflicts with an explicit
        // speaker or portrait; each conflict is collected at the no_speaker span, yet the line
        // still compiles and the collected error alone makes run fail.
        bool no_speaker = false;
        if (props.no_speaker) {
            no_speaker = props.no_speaker->value;
            SourceSpan at = props.no_speaker->span;
            if (!no_speaker) {
                collect<UnnecessaryProperty>(at);
            } else {
                if (props.speaker) collect<NoSpeakerAndExplicitSpeaker>(at);
                if (props.portrait) collect<NoSpeakerAndExplicitPortrait>(at);
            }
        }

        // Starts from the default speaker. An explicit "<npc>" keeps that default and is flagged
        // as unnecessary; an unknown name is collected and clears the speaker, so no Speaker
        // action is added.
        std::optional<SpeakerId> speaker = default_speaker_;
        if (props.speaker) {
            if (props.speaker->value == "<npc>") {
                collect<UnnecessaryProperty>(props.speaker->span);
            } else if (auto found = lookup_speaker_id(program_.speakers, props.speaker->value)) {
                speaker = std::move(*found);
            } else {
                collect_error(props.speaker->span, std::move(found).error());
                speaker.reset();
            }
        }

        std::optional<std::string> portrait;
        if (props.portrait) {
            if (auto found = portrait_fallback(program_.portrait_fallbacks, props.portrait->value))
                portrait = std::move(*found);
            else
                collect_error(props.portrait->span, std::move(found).error());
        }

        std::optional<std::string> effect;
        if (props.effect) {
            SourceSpan at = props.effect->span;
            if (auto found = stringer::check_typed_id<stringer::EffectId>(program_.dialogue_effects, *props.effect))
                effect = std::move(found->text);
            else
                record_error(at, std::make_unique<UnexpectedVariant>(std::move(found).error()));
        }

        // Tables for which compile_action or compile_write returns nothing are left out of the
        // line.
        std::vector<Action> actions;
        for (PropertyTable& table : props.actions)
            if (std::optional<Action> action = compile_action(std::move(table), scope_, program_))
                actions.push_back(std::move(*action));
        std::vector<Write> writes;
        for (PropertyTable& table : props.writes)
            if (std::optional<Write> write = compile_write(std::move(table), scope_, program_))
                writes.push_back(std::move(*write));

        // With neither `next` nor `prompts`, the behavior stays Finish.
        NextLineBehavior behavior;
        // With both, every option's span is flagged as well and the line is dropped: nothing is
        // stored under its id, and since compile_options never runs, its targets are not marked
        // reached and may also get UnusedLine.
        if (props.prompts && props.next) {
            collect<NextLineAndPromptsBothPresent>(props.prompts_span);
            for (const NextLineSpec& option : *props.next) collect<NextLineAndPromptsBothPresent>(option.span);
            return;
        }
        if (props.next) {
            std::vector<NextLine> options = compile_options(*props.next, line_span);
            // An empty list is reported only when nothing has been collected yet, from this line
            // or any earlier one, so a list emptied by invalid keys, already reported one by one,
            // gets no extra error.
            if (options.empty() && collected_.empty()) collect<EmptyNextLines>(line_span);
            behavior.value = std::move(options);
        } else if (props.prompts) {
            std::vector<Prompt> prompts;
            for (PromptSpec& spec : *props.prompts)
                if (std::optional<Prompt> prompt = compile_prompt(spec, line_span)) prompts.push_back(std::move(*prompt));
            behavior.value = std::move(prompts);
        }

        // Property actions go after the compiled ones in this fixed order: speaker, portrait,
        // effect, no-speaker, rename.
        if (speaker) actions.push_back(Action::make<ActionKind::Speaker>(std::move(*speaker)));
        if (portrait) actions.push_back(Action::make<ActionKind::Portrait>(std::move(*portrait)));
        if (effect) actions.push_back(Action::make<ActionKind::Effect>(std::move(*effect)));
        if (no_speaker) actions.push_back(Action::make<ActionKind::NoSpeaker>());
        if (props.rename_speaker)
            actions.push_back(Action::make<ActionKind::RenameSpeaker>(std::move(props.rename_speaker->value)));

        // Texts that fail their check are collected and dropped, so the indices below count only
        // accepted texts; with none left, nothing is stored for this id.
        std::vector<std::string> texts;
        texts.reserve(props.texts.size());
        for (Spanned<std::string>& text : props.texts) {
            auto checked = check_text(std::move(text.value), program_.line_text.constraints, program_.char_widths);
            if (checked)
                texts.push_back(std::move(*checked));
            else
                collect_error(text.span, std::move(checked).error());
        }
        // Example: "greet" with texts a, b, c gives "greet", "greet$_sequence_entry_1$",
        // "greet$_sequence_entry_2$", each non-final entry with one unconditional option to the
        // next. Every entry gets its own copy of the writes and actions; only the last moves them
        // and gets the line's own next behavior.
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string key = i == 0 ? id : sequence_key(id, i);
            Line line;
            line.local = std::move(texts[i]);
            if (i + 1 < texts.size()) {
                line.next_line_behavior.value = std::vector<NextLine>{NextLine{sequence_key(id, i + 1), {}}};
                line.writes = writes;
                line.actions = actions;
            } else {
                line.next_line_behavior = std::move(behavior);
                line.writes = std::move(writes);
                line.actions = std::move(actions);
            }
            // A later line with the same key replaces an earlier one.
            out.insert_or_assign(std::move(key), std::move(line));
        }
    }

    // Moves each spec's target and requirement tables out. An option with an unknown target is
    // reported with every known id and left out; the others mark their target reached.
    std::vector<NextLine> compile_options(std::vector<NextLineSpec>& specs, SourceSpan line_span) {
        std::vector<NextLine> options;
        options.reserve(specs.size());
        for (size_t k = 0; k < specs.size(); ++k) {
            NextLineSpec& spec = specs[k];
            std::vector<Requirement> requirements;
            if (!spec.requires_tables.empty()) {
                // Each option's requirements see the conversation's scope; what they bind stays theirs.
                ResolutionScope scope = scope_;
                compile_requirements(std::move(spec.requires_tables), scope, program_, requirements);
            }
            // The last option must have no requirements, so that when options are tried in order
            // one of them passes. The check counts specs, so it still fires when that last
            // option's target turns out to be invalid.
            if (k + 1 == specs.size() && !requirements.empty()) collect<FinalNextLineMustHaveNoRequirements>(line_span);
            auto target = index_.find(spec.target.value);
            if (target == index_.end()) {
                collect<NextLineKeyInvalid>(spec.target.span, spec.target.value, line_ids());
                continue;
            }
            target->second.used = true;
            options.push_back(NextLine{std::move(spec.target.value), std::move(requirements)});
        }
        return options;
    }

    // A prompt whose text fails its check is dropped with its options unexamined, so their targets
    // stay unreached. A prompt without `next` keeps an empty option list and is not flagged.
    std::optional<Prompt> compile_prompt(PromptSpec& spec, SourceSpan line_span) {
        auto checked = check_text(std::move(spec.local.value), program_.prompt_text.constraints, program_.char_widths);
        if (!checked) {
            collect_error(spec.local.span, std::move(checked).error());
            return std::nullopt;
        }
        Prompt prompt{std::move(*checked), {}};
        if (spec.next) {
            prompt.next_lines = compile_options(*spec.next, line_span);
            if (prompt.next_lines.empty() && collected_.empty()) collect<EmptyNextLines>(line_span);
        }
        return prompt;
    }

    // In the map's byte order of ids, for the invalid-key message.
    std::vector<std::string> line_ids() const {
        std::vector<std::string> ids;
        ids.reserve(index_.size());
        for (const auto& entry : index_) ids.push_back(entry.first);
        return ids;
    }

    // Both references must outlive the compiler; the scope is copied for requirements and never
    // changed.
    const Program& program_;
    const ResolutionScope& scope_;
    LineIndex index_;
    // Stays a default span if no line is `init`.
    SourceSpan init_span_{};
    std::optional<SpeakerId> default_speaker_;
    std::vector<ErrorRecord> collected_;
};

}  // namespace

// Takes the lines by value so the compiler can move their contents out; the same list feeds the
// constructor's index and run.
anvil::Result<LineMap, std::vector<ErrorRecord>> compile_lines(std::vector<LineSource> lines, const Program& program,
                                                               const ResolutionScope& scope) {
    LineCompiler compiler(lines, program, scope);
    return compiler.run(lines);
}

}  // namespace t2
