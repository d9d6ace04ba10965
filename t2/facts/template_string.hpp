#pragma once
// Texts that name or hold world facts, with fact names between angle brackets ("<npc>_mood").
// Parsed once into literal parts and queries; queries are answered from a fact map: the scope of
// the conversation or schedule at compile time, the fact database at run time. There is no
// escape: a template cannot hold a literal "<" or ">".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/error.hpp"

namespace t2 {

// A fact name to look up: the exact text between the brackets, blanks included.
struct TemplateQuery {
    std::string name;
    friend bool operator==(const TemplateQuery&, const TemplateQuery&) = default;
};

// A query, or a value: literal text is held as a String fact; other kinds arise when a query is
// resolved early or a value is built directly.
using TemplatePart = std::variant<TemplateQuery, WorldFact>;

struct Template {
    std::vector<TemplatePart> parts;

    static Template literal(WorldFact value) {
        Template t;
        t.parts.emplace_back(std::move(value));
        return t;
    }
};

// The same parts in the same order, values compared as `same_world_fact` does.
bool same_template(const Template& a, const Template& b);

class TemplateParseError final : public T2Error {
public:
    enum class Code : uint8_t {
        MissingRightAngleBracket = 0,
        UnexpectedLeftAngleBracket = 1,
        UnexpectedRightAngleBracket = 2,
        EmptyQuery = 3,
    };
    explicit TemplateParseError(Code code) : code(code) {}

    std::string_view type_name() const override { return "TemplateParseError"; }
    std::string debug() const override;
    std::string message() const override;
    std::string label() const override;

    Code code;
};

class TemplateResolveError final : public T2Error {
public:
    enum class Code : uint8_t { MustResolve = 0, WrongType = 1 };
    explicit TemplateResolveError(Code code) : code(code) {}

    std::string_view type_name() const override { return "TemplateResolveError"; }
    std::string debug() const override;
    std::string message() const override;
    std::string label() const override;

    Code code;
};

anvil::Result<Template, TemplateParseError> parse_template(std::string_view text);

// Appends the text of every part; each query must name a String fact of the map and each value
// must be a String. On failure `out` holds a partial text the caller discards.
anvil::Result<void, TemplateResolveError> resolve_template(const Template& t, const FactMap& facts, std::string& out);
anvil::Result<std::string, TemplateResolveError> resolve_template_to_string(const Template& t, const FactMap& facts);

// A single part gives its value of any kind (a query: the fact's value); any other template its
// resolved text as a String.
anvil::Result<WorldFact, TemplateResolveError> resolve_template_value(const Template& t, const FactMap& facts);

// The template with every query the map answers replaced by the fact's value, or none when no
// query was answered.
std::optional<Template> partially_resolve_template(const Template& t, const FactMap& facts);

// Appends the template as a fact name: values in their plain text form, unanswered queries as
// "undefined". Returns true when any part was written from something other than a String.
bool format_template(const Template& t, const FactMap& facts, std::string& out);

// The template for explanations: values in their display form, queries as "<name>".
void display_template(std::string& out, const Template& t);
std::string display_template(const Template& t);

}  // namespace t2
