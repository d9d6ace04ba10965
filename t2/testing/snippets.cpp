/*
 * Test helpers that turn TOML snippets into property tables and render diagnostics and compiled
 * records as deterministic text. snippet_table reads every snippet under the fixed file id
 * kSnippetFile, and describe_record later uses that id to decide whether a diagnostic's span can
 * be shown as a slice of the same snippet. The dump functions build on one another: facts and
 * templates feed requirements and writes, which in turn feed the conversation and schedule dumps.
 * A change in one format therefore shows up in every golden that includes it.
 */
#include "t2/testing/snippets.hpp"

#include "anvil/util/debug_text.hpp"
#include "anvil/util/fatal.hpp"
#include "t2/action/action_record.hpp"
#include "t2/facts/date_time.hpp"

namespace t2::test_support {

namespace {

// Strings are debug-quoted, and numbers are prefixed with their kind so that f32:1 and i64:1 stay
// distinct in goldens. The return after the switch covers a kind value outside the listed cases.
std::string dump_fact(const WorldFact& fact) {
    switch (fact.kind()) {
        case WorldFactKind::String: return anvil::util::debug_quoted(*fact.if_string());
        case WorldFactKind::Float: return "f32:" + world_fact_display(fact);
        case WorldFactKind::I64: return "i64:" + world_fact_display(fact);
        case WorldFactKind::Undefined: return "undefined";
    }
    return "undefined";
}

std::string dump_optional(const std::optional<std::string>& text) {
    return text ? anvil::util::debug_quoted(*text) : std::string("none");
}

std::string dump_parser(const std::optional<FactParser>& parser) {
    return parser ? std::string(fact_parser_source_name(*parser)) : std::string("none");
}

}  // namespace

PropertyTable snippet_table(std::string_view text, std::string table_kind) {
    auto read = read_source_value(text, kSnippetFile);
    // A snippet that does not read stops the program with the reader's own message.
    if (!read) anvil::fatal("test snippet does not read: " + read.error().message);
    return make_property_table(std::move(table_kind), std::move(read).value());
}

// The location is chosen in order. A span equal to the table's span in file, start and end prints
// "table". A span in another file, ending past the text, or with start after end prints
// "elsewhere". Otherwise the snippet's text at the span is shown: for text key = "abc" and span
// 6..11, the result is Type@`"abc"`: label.
std::string describe_record(const ErrorRecord& record, std::string_view text, SourceSpan table) {
    std::string out(record.error->type_name());
    out += '@';
    if (record.span.file == table.file && record.span.start == table.start && record.span.end == table.end) {
        out += "table";
    } else if (record.span.file != kSnippetFile || record.span.end > text.size() || record.span.start > record.span.end) {
        out += "elsewhere";
    } else {
        out += '`';
        out += text.substr(record.span.start, record.span.end - record.span.start);
        out += '`';
    }
    out += ": ";
    out += record.error->label();
    return out;
}

std::vector<std::string> describe_records(const std::vector<ErrorRecord>& records, std::string_view text,
                                          SourceSpan table) {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const ErrorRecord& record : records) out.push_back(describe_record(record, text, table));
    return out;
}

std::string dump_template(const Template& t) {
    // "(empty)" separates a template with no parts from one whose single part is an empty string.
    if (t.parts.empty()) return "(empty)";
    std::string out;
    for (const TemplatePart& part : t.parts) {
        if (!out.empty()) out += " + ";
        // Query parts print as <name>, and fact parts go through dump_fact, so a literal followed
        // by a query renders as the quoted literal, " + ", then <name>.
        if (const auto* query = std::get_if<TemplateQuery>(&part)) out += "<" + query->name + ">";
        else out += dump_fact(std::get<WorldFact>(part));
    }
    return out;
}

// A check prints every field, so a golden notices a change to any of them. Any recurses through
// this same function for each member, and a requirement that is neither a check nor Any prints
// Empty.
std::string dump_requirement(const Requirement& requirement) {
    if (const WorldFactCheck* check = requirement.if_check()) {
        return "WorldFactCheck { name: " + dump_template(check->name) + ", value: " + dump_template(check->value) +
               ", comparator: " + std::string(comparator_display(check->comparator)) +
               ", parser: " + dump_parser(check->parser) + ", subtract_from: " + dump_optional(check->subtract_from) +
               ", subtract: " + dump_optional(check->subtract) +
               ", priority_value: " + std::to_string(check->priority_value) +
               ", numeric_must_be_positive: " + (check->numeric_must_be_positive ? "true" : "false") + " }";
    }
    if (const AnyRequirement* any = requirement.if_any()) {
        std::string out = std::string("Any(ignore_priority: ") + (any->ignore_priority ? "true" : "false") + ") [";
        for (size_t i = 0; i < any->members.size(); ++i) {
            out += i == 0 ? " " : ", ";
            out += dump_requirement(any->members[i]);
        }
        // Members are written as "[ a, b ]" with spaces inside the brackets, while an Any with no
        // members closes as "[]".
        return out + (any->members.empty() ? "]" : " ]");
    }
    return "Empty";
}

std::string dump_write(const Write& write) {
    // A write without an expiry prints "never" in place of a number.
    return "Write { name: " + dump_template(write.name) + ", value: " + dump_fact(write.value) +
           ", op: " + std::string(write_operator_name(write.op)) + ", parser: " + dump_parser(write.parser) +
           ", expires: " + (write.expires ? std::to_string(*write.expires) : std::string("never")) + " }";
}

std::string dump_action(const Action& action) {
    std::string out;
    serialize_action_text(out, action);
    return out;
}

namespace {

std::string quoted(std::string_view text) { return anvil::util::debug_quoted(text); }

// Each option prints as the indent followed by "-> line_id", and each of its requirements goes
// below it on its own line, three spaces deeper, behind "if".
void dump_options(std::string& out, const std::vector<NextLine>& options, std::string_view indent) {
    for (const NextLine& option : options) {
        out += indent;
        out += "-> ";
        out += option.line_id;
        out += '\n';
        for (const Requirement& requirement : option.requirements) {
            out += indent;
            out += "   if ";
            out += dump_requirement(requirement);
            out += '\n';
        }
    }
}

}  // namespace

std::string dump_conversation(const Conversation& c) {
    std::string out;
    // The weight comes from conversation_rank_key rather than a stored field, so the dump shows
    // the derived rank weight.
    RankKey key = conversation_rank_key(c);
    out += "kind: " + std::string(conversation_kind_name(c.kind)) + ", priority: " +
           std::string(priority_name(c.priority)) + ", can_talk_after: " + (c.can_talk_after ? "true" : "false") +
           ", is_group: " + (c.is_group ? "true" : "false") + ", weight: " + std::to_string(key.weight) + "\n";
    out += "speakers: [";
    // Speakers are joined with ", " inside brackets, giving "[]" when there are none.
    for (size_t i = 0; i < c.speakers.size(); ++i) out += (i ? ", " : "") + c.speakers[i];
    out += "]\n";
    for (const Requirement& requirement : c.requirements) out += "requires " + dump_requirement(requirement) + "\n";
    for (const Write& write : c.writes) out += "writes " + dump_write(write) + "\n";
    for (const Action& action : c.actions) out += "action " + dump_action(action) + "\n";
    // Lines appear in the iteration order of c.lines, so the dump's order follows that container.
    for (const auto& [id, line] : c.lines) {
        out += "line " + id + ": " + quoted(line.local) + "\n";
        for (const Action& action : line.actions) out += "  action " + dump_action(action) + "\n";
        for (const Write& write : line.writes) out += "  writes " + dump_write(write) + "\n";
        // Three outcomes are rendered. Finish prints "finish". Next lines are listed four spaces
        // in. Otherwise each prompt prints with its own options six spaces in.
        if (line.next_line_behavior.is_finish()) {
            out += "  finish\n";
        } else if (const auto* options = line.next_line_behavior.if_next_lines()) {
            out += "  next\n";
            dump_options(out, *options, "    ");
        } else {
            out += "  prompts\n";
            for (const Prompt& prompt : *line.next_line_behavior.if_prompts()) {
                out += "    prompt " + quoted(prompt.local) + "\n";
                dump_options(out, prompt.next_lines, "      ");
            }
        }
    }
    return out;
}

std::string dump_schedule(const NpcSchedule& schedule) {
    std::string out;
    out += "priority: " + std::string(priority_name(schedule.priority)) +
           ", weight: " + std::to_string(schedule_rank_key(schedule).weight) + "\n";
    for (const Requirement& requirement : schedule.requirements) out += "requires " + dump_requirement(requirement) + "\n";
    for (const Write& write : schedule.start_writes) out += "start " + dump_write(write) + "\n";
    for (const Write& write : schedule.end_writes) out += "end " + dump_write(write) + "\n";
    // Each item is headed by its raw schedule time in seconds and by format_day_time's text for
    // it. Delayed actions come between the arrival actions and the arrival writes, each with its
    // delay in seconds.
    for (const auto& [time, item] : schedule.itinerary) {
        out += "at " + std::to_string(time) + " (" + format_day_time(time) + "): " + item.destination.location_id + "/" +
               item.destination.point_name + "\n";
        for (const Action& action : item.on_arrival_actions) out += "  arrival action " + dump_action(action) + "\n";
        for (const DelayedAction& delayed : item.delayed_arrival_actions)
            out += "  after " + std::to_string(delayed.after) + "s action " + dump_action(delayed.action) + "\n";
        for (const Write& write : item.on_arrival_writes) out += "  arrival " + dump_write(write) + "\n";
        for (const Action& action : item.on_departure_actions) out += "  departure action " + dump_action(action) + "\n";
        for (const Write& write : item.on_departure_writes) out += "  departure " + dump_write(write) + "\n";
    }
    return out;
}

}  // namespace t2::test_support
