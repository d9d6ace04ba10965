/*
 * Parses bracketed templates into literal and query parts, then answers the queries from a FactMap
 * in four ways: strictly to text, to one value, partly, or leniently as a fact name.
 * display_template writes templates back out for explanations. Parsing keeps literal text as
 * String facts, so every later function meets only queries and facts. The error classes supply the
 * texts diagnostics show for each code.
 */
#include "t2/facts/template_string.hpp"

namespace t2 {

namespace {

using ParseCode = TemplateParseError::Code;
using ResolveCode = TemplateResolveError::Code;

anvil::Unexpected<TemplateResolveError> resolve_error(ResolveCode code) {
    return anvil::unexpected(TemplateResolveError(code));
}

}  // namespace

// Alike only part by part: the same count, the same alternative at each place, equal query names,
// and values equal as same_world_fact compares them. So a query and a literal of the same text
// differ.
bool same_template(const Template& a, const Template& b) {
    if (a.parts.size() != b.parts.size()) return false;
    for (size_t i = 0; i < a.parts.size(); ++i) {
        const TemplatePart& x = a.parts[i];
        const TemplatePart& y = b.parts[i];
        if (x.index() != y.index()) return false;
        if (const auto* q = std::get_if<TemplateQuery>(&x)) {
            if (!(*q == std::get<TemplateQuery>(y))) return false;
        } else if (!same_world_fact(std::get<WorldFact>(x), std::get<WorldFact>(y))) {
            return false;
        }
    }
    return true;
}

// Each code maps to its own text; the empty return after the switch is reached only for a code
// outside the enum.
std::string TemplateParseError::debug() const {
    switch (code) {
        case Code::MissingRightAngleBracket: return "MissingRightAngleBracket";
        case Code::UnexpectedLeftAngleBracket: return "UnexpectedLeftAngleBracket";
        case Code::UnexpectedRightAngleBracket: return "UnexpectedRightAngleBracket";
        case Code::EmptyQuery: return "EmptyQuery";
    }
    return {};
}

std::string TemplateParseError::message() const {
    switch (code) {
        case Code::MissingRightAngleBracket: return "missing matching `>`";
        case Code::UnexpectedLeftAngleBracket: return "unexpected `<`";
        case Code::UnexpectedRightAngleBracket: return "unexpected `>`";
        case Code::EmptyQuery: return "unexpected empty query";
    }
    return {};
}

std::string TemplateParseError::label() const {
    switch (code) {
        case Code::MissingRightAngleBracket: return "`<` needs a matching `>`";
        case Code::UnexpectedLeftAngleBracket: return "`<` needs a matching `>` before it";
        case Code::UnexpectedRightAngleBracket: return "`>` needs a matching `<` before it";
        case Code::EmptyQuery: return "queries should not be empty";
    }
    return {};
}

std::string TemplateResolveError::debug() const {
    return code == Code::MustResolve ? "MustResolve" : "WrongType";
}

std::string TemplateResolveError::message() const {
    return code == Code::MustResolve ? "template not resolved"
                                     : "template had a query which resolved to an incorrect type";
}

std::string TemplateResolveError::label() const {
    return code == Code::MustResolve
               ? "a template string must either fully resolve at compile time or refer to a Known World Fact"
               : "a template had a query which resolved into an invalid type";
}

// The brackets are ASCII, so scanning bytes finds them exactly where scanning characters would.
anvil::Result<Template, TemplateParseError> parse_template(std::string_view text) {
    // One pass, where start marks the first byte of the piece being read. For "<npc>_mood": the
    // '<' at 0 opens a query and sets start to 1, the '>' at 4 adds the query "npc" and sets start
    // to 5, and the tail adds the literal "_mood".
    Template t;
    bool in_query = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') {
            // No nesting: a second '<' before a '>' fails at once.
            if (in_query) return anvil::unexpected(TemplateParseError(ParseCode::UnexpectedLeftAngleBracket));
            // A literal is added only when non-empty, so "<a><b>" gives two queries with nothing
            // between them, and an empty text gives no parts.
            if (i > start) t.parts.emplace_back(WorldFact::string(std::string(text.substr(start, i - start))));
            in_query = true;
            start = i + 1;
        } else if (c == '>') {
            if (!in_query) return anvil::unexpected(TemplateParseError(ParseCode::UnexpectedRightAngleBracket));
            // "<>" fails here, but a query of blanks such as "< >" is kept.
            if (i == start) return anvil::unexpected(TemplateParseError(ParseCode::EmptyQuery));
            t.parts.emplace_back(TemplateQuery{std::string(text.substr(start, i - start))});
            in_query = false;
            start = i + 1;
        }
    }
    // A '<' left open at the end, as in "a<b", fails even though the loop ended without error.
    if (in_query) return anvil::unexpected(TemplateParseError(ParseCode::MissingRightAngleBracket));
    if (start < text.size()) t.parts.emplace_back(WorldFact::string(std::string(text.substr(start))));
    return t;
}

anvil::Result<void, TemplateResolveError> resolve_template(const Template& t, const FactMap& facts, std::string& out) {
    // Stops at the first part that fails. An unanswered query gives MustResolve, and a fact or
    // literal that is not a String, such as an I64, gives WrongType.
    for (const TemplatePart& part : t.parts) {
        const WorldFact* value;
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            value = facts.get(query->name);
            if (!value) return resolve_error(ResolveCode::MustResolve);
        } else {
            value = &std::get<WorldFact>(part);
        }
        const std::string* text = value->if_string();
        if (!text) return resolve_error(ResolveCode::WrongType);
        out += *text;
    }
    return {};
}

anvil::Result<std::string, TemplateResolveError> resolve_template_to_string(const Template& t, const FactMap& facts) {
    std::string out;
    ANVIL_TRY(resolve_template(t, facts, out));
    return out;
}

anvil::Result<WorldFact, TemplateResolveError> resolve_template_value(const Template& t, const FactMap& facts) {
    // A lone part keeps its own kind, so "<count>" with an I64 fact gives that I64, while "<count>
    // left" needs a String and fails with WrongType. Zero parts take the text path and give an
    // empty String.
    if (t.parts.size() == 1) {
        const TemplatePart& part = t.parts.front();
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            const WorldFact* value = facts.get(query->name);
            if (!value) return resolve_error(ResolveCode::MustResolve);
            return *value;
        }
        return std::get<WorldFact>(part);
    }
    std::string text = ANVIL_TRY(resolve_template_to_string(t, facts));
    return WorldFact::string(std::move(text));
}

std::optional<Template> partially_resolve_template(const Template& t, const FactMap& facts) {
    // Returns none for an empty template or when no query was answered, so a caller can keep its
    // original. Unanswered queries stay as queries among the replaced values.
    if (t.parts.empty()) return std::nullopt;
    Template out;
    out.parts.reserve(t.parts.size());
    bool replaced = false;
    for (const TemplatePart& part : t.parts) {
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            if (const WorldFact* value = facts.get(query->name)) {
                out.parts.emplace_back(*value);
                replaced = true;
                continue;
            }
        }
        out.parts.push_back(part);
    }
    if (!replaced) return std::nullopt;
    return out;
}

bool format_template(const Template& t, const FactMap& facts, std::string& out) {
    // Never fails: a missing fact is written as "undefined" and, like any fact that is not a
    // String, sets the returned flag.
    bool not_text = false;
    for (const TemplatePart& part : t.parts) {
        const WorldFact* value;
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            value = facts.get(query->name);
            if (!value) {
                out += "undefined";
                not_text = true;
                continue;
            }
        } else {
            value = &std::get<WorldFact>(part);
        }
        if (!value->is_string()) not_text = true;
        world_fact_plain(out, *value);
    }
    return not_text;
}

// Queries go back into brackets and values use world_fact_display, so an Undefined value shows as
// "undefined" in quotes, while a String of that text shows bare.
void display_template(std::string& out, const Template& t) {
    for (const TemplatePart& part : t.parts) {
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            out += '<';
            out += query->name;
            out += '>';
        } else {
            world_fact_display(out, std::get<WorldFact>(part));
        }
    }
}

std::string display_template(const Template& t) {
    std::string out;
    display_template(out, t);
    return out;
}

}  // namespace t2
