/*
 * Declares each diagnostic kind as a T2Error subclass holding the data its texts need; the texts
 * are built in errors.cpp, except for the fixed ones written here. Kinds without fields derive
 * from FixedTextError, which turns three string_view hooks into message, label and notes. The
 * T2_FIXED_TEXT_ERROR macro stamps out such kinds from four string literals, and two warnings
 * write the hooks by hand so they can override severity. Kinds with fields are built by
 * report<E>(span, args...), which forwards its arguments to these constructors, and their public
 * fields can be read back through T2Error::as<E>().
 */
#pragma once
// The kinds of dialogue diagnostics with their texts. Kinds whose texts belong with the code that
// raises them (line text checks, templates, date and time texts) live beside that code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "t2/diagnostics/error.hpp"

namespace t2 {

// The clock time of a count of game seconds, for messages: "12:00am", "1:01pm"; seconds are
// dropped and whole days wrap.
std::string format_day_time(uint64_t seconds);

// "help: did you mean `c`" for the candidate most like `found` (similarity at least 0.5, a later
// candidate winning a tie), or none.
std::optional<std::string> suggestion(std::string_view found, const std::vector<std::string>& candidates);

// The type of a world fact as messages name it: "string", "number", "int", "undefined".
enum class FactType : uint8_t { String, Float, Int, Undefined };
// Gives "number" for Float, and "undefined" as the fallback for a value outside the four
// enumerators.
std::string_view fact_type_text(FactType type);
// "String", "Float", "Int", "Undefined".
std::string_view fact_type_name(FactType type);

// A kind with no fields and fixed texts.
class FixedTextError : public T2Error {
public:
    // The hooks return views of literals; message and label copy them into strings because T2Error
    // returns std::string.
    std::string message() const override { return std::string(message_text()); }
    std::string label() const override { return std::string(label_text()); }
    // An empty note text gives no notes.
    std::vector<std::string> notes() const override;

protected:
    // Each fixed kind supplies these two hooks; the note is optional and defaults to the empty
    // view.
    virtual std::string_view message_text() const = 0;
    virtual std::string_view label_text() const = 0;
    virtual std::string_view note_text() const { return {}; }
};

// Each use defines a final class whose type_name is the stringized class name, so it always
// matches the name given. The kinds keep the default Error severity, and an empty Note gives no
// note.
#define T2_FIXED_TEXT_ERROR(Name, Message, Label, Note)                             \
    class Name final : public FixedTextError {                                      \
    public:                                                                         \
        std::string_view type_name() const override { return #Name; }               \
                                                                                    \
    protected:                                                                      \
        std::string_view message_text() const override { return Message; }         \
        std::string_view label_text() const override { return Label; }             \
        std::string_view note_text() const override { return Note; }               \
    };

// Several kinds below pass "" as Note and so show only a message and a label.
T2_FIXED_TEXT_ERROR(ExplicitInitLine, "illegal line name `init`",
                    "`init` is the assumed default line, so no line can be named `init`",
                    "help: try changing this line name to something else")
T2_FIXED_TEXT_ERROR(EmptyNextLines, "cannot have empty `next` property", "cannot have `next = []`",
                    "help: remove the entire property to have a line which finishes a conversation")
T2_FIXED_TEXT_ERROR(NextLineAndPromptsBothPresent, "`next_line` and `prompts` are both present",
                    "`next_line` and `prompts` are both present; you must either have one, or none to, but not both",
                    "")
T2_FIXED_TEXT_ERROR(FinalNextLineMustHaveNoRequirements,
                    "final line option in a `next` array must have no requirements",
                    "the final line option in a `next` array must have no requirements", "")
T2_FIXED_TEXT_ERROR(NoSpeakerAndExplicitSpeaker, "no speaker and explicit speaker",
                    "cannot have both `no_speaker` and an explicit `speaker`", "help: remove the explicit `speaker`")
T2_FIXED_TEXT_ERROR(NoSpeakerAndExplicitPortrait, "no speaker and explicit portrait",
                    "cannot have both `no_speaker` and an explicit `portrait`", "help: remove the explicit `portrait`")
T2_FIXED_TEXT_ERROR(ActionCannotBeEmpty, "action cannot be empty",
                    "actions must have an action name, such as `routine`", "")
T2_FIXED_TEXT_ERROR(MultipleInvalidActionNames, "multiple, invalid action names were found",
                    "multiple, invalid action names were found", "")
T2_FIXED_TEXT_ERROR(ActionRequiresKnownNpc, "template must resolve to an npc",
                    "this template string needs to resolve at compile time to a known npc", "")
T2_FIXED_TEXT_ERROR(BadComparator, "invalid comparator used", "this comparator is invalid for the given world-fact", "")
T2_FIXED_TEXT_ERROR(MissingOffsetFrom, "missing a `subtract_from`", "requires a `subtract_from` to be set",
                    "help: add a `subtract_from = \"date_time\"")
T2_FIXED_TEXT_ERROR(TooManySubtracts, "`subtract` and `subtract_from` are contradictory",
                    "cannot have `subtract` and `subtract_from` -- since the order is unspecified, the result is unspecified",
                    "")
T2_FIXED_TEXT_ERROR(ValueMustBeNumeric, "requires numeric value",
                    "`subtract`, `subtract_from`, or `numeric_positive` require a numeric value",
                    "help: maybe add a `parser` to convert to a numeric?")
T2_FIXED_TEXT_ERROR(CanOnlyAddNumerics, "only numbers can use the `add` or `subtract` operator",
                    "tried to add or subtract a non-number -- only numbers can be added or subtracted", "")
T2_FIXED_TEXT_ERROR(WorldFactNotPresent, "world fact not present", "a world fact is required`",
                    "help: add a world_fact or delete the entire entry")
T2_FIXED_TEXT_ERROR(EmptyItinerary, "itinerary is empty",
                    "itineraries must have at least one entry in them, preferably at 6am", "")
T2_FIXED_TEXT_ERROR(ShowOnceAndRefresh, "show_once and refresh present", "we cannot show_once and refresh", "")

#undef T2_FIXED_TEXT_ERROR

// A warning: a property written with its default value.
class UnnecessaryProperty final : public FixedTextError {
public:
    // Written by hand instead of with the macro, because the macro keeps the default Error
    // severity and this kind needs Warning.
    std::string_view type_name() const override { return "UnnecessaryProperty"; }
    Severity severity() const override { return Severity::Warning; }

protected:
    std::string_view message_text() const override { return "property is not necessary"; }
    std::string_view label_text() const override {
        return "this property is not necessary, because it is either assumed or the default value";
    }
    std::string_view note_text() const override { return "help: remove this property"; }
};

// A warning: a line no other line leads to.
class UnusedLine final : public FixedTextError {
public:
    // Like UnnecessaryProperty, but it has no note_text override, so it shows no note.
    std::string_view type_name() const override { return "UnusedLine"; }
    Severity severity() const override { return Severity::Warning; }

protected:
    std::string_view message_text() const override { return "line not referenced anywhere"; }
    std::string_view label_text() const override {
        return "this line is not used as an `initial_line`, nor do any other lines `next_line` to it";
    }
};

// A source the TOML reader refused; the description carries the reader's position, and `place`
// the byte it stopped at (the span is the whole file).
class InputError final : public T2Error {
public:
    // Without a `place`, focus gives none and only the span marks the problem.
    explicit InputError(std::string description, std::optional<uint64_t> place = std::nullopt)
        : description(std::move(description)), place(place) {}
    std::string_view type_name() const override { return "InputError"; }
    std::string debug() const override;
    std::string message() const override { return "input error"; }
    // The label is the reader's own description, shown unchanged.
    std::string label() const override { return description; }
    std::optional<uint64_t> focus() const override { return place; }

    std::string description;
    std::optional<uint64_t> place;
};

class MismatchedTypes final : public T2Error {
public:
    // Both texts go into the label inside backticks, as in "expected `Table`, found `String`".
    MismatchedTypes(std::string expected, std::string found) : expected(std::move(expected)), found(std::move(found)) {}
    std::string_view type_name() const override { return "MismatchedTypes"; }
    std::string debug() const override;
    std::string message() const override { return "mismatched types"; }
    std::string label() const override;

    std::string expected;
    std::string found;
};

class TableMissingProperty final : public T2Error {
public:
    // An empty possible_values, the default, gives no note. Otherwise a note lists the values
    // joined with "and".
    TableMissingProperty(std::string table_kind, std::string missing_property, std::vector<std::string> possible_values = {})
        : table_kind(std::move(table_kind)), missing_property(std::move(missing_property)),
          possible_values(std::move(possible_values)) {}
    std::string_view type_name() const override { return "TableMissingProperty"; }
    std::string debug() const override;
    std::string message() const override { return "table missing property"; }
    std::string label() const override;
    std::vector<std::string> notes() const override;

    std::string table_kind;
    std::string missing_property;
    std::vector<std::string> possible_values;
};

class UnexpectedProperty final : public T2Error {
public:
    // Always carries the same removal note, whatever the property.
    explicit UnexpectedProperty(std::string extra_property) : extra_property(std::move(extra_property)) {}
    std::string_view type_name() const override { return "UnexpectedProperty"; }
    std::string debug() const override;
    std::string message() const override { return "unexpected property"; }
    std::string label() const override;
    std::vector<std::string> notes() const override { return {"help: remove this property"}; }

    std::string extra_property;
};

// A text that names nothing known of `kind`. The notes suggest the nearest possible value and
// list them all, nearest first (at most `limit` of them, when set).
class UnexpectedVariant final : public T2Error {
public:
    // A limit of none lists every possible value. Kind and found appear in backticks in the label,
    // as in "variant `x` not found in `world fact`".
    UnexpectedVariant(std::string kind, std::string found, std::vector<std::string> possible_values,
                      std::optional<uint64_t> limit = std::nullopt)
        : kind(std::move(kind)), found(std::move(found)), possible_values(std::move(possible_values)), limit(limit) {}
    std::string_view type_name() const override { return "UnexpectedVariant"; }
    std::string debug() const override;
    std::string message() const override { return "unexpected variant"; }
    std::string label() const override;
    std::vector<std::string> notes() const override;

    std::string kind;
    std::string found;
    std::vector<std::string> possible_values;
    // Compared with the count of possible values: a limit at or above it shows them all and adds
    // no "others" count.
    std::optional<uint64_t> limit;
};

class DiamondSpeakerProblem final : public T2Error {
public:
    // `target` may be none, in which case the label and help mention only the known speaker.
    DiamondSpeakerProblem(std::string line_id, std::string speaker, std::optional<std::string> target)
        : line_id(std::move(line_id)), speaker(std::move(speaker)), target(std::move(target)) {}
    std::string_view type_name() const override { return "DiamondSpeakerProblem"; }
    std::string debug() const override;
    std::string message() const override { return "diamond speaker problem detected"; }
    std::string label() const override;
    std::vector<std::string> notes() const override;

    std::string line_id;
    std::string speaker;
    std::optional<std::string> target;
};

class NextLineKeyInvalid final : public T2Error {
public:
    // The note is only a nearest-match help and is absent when no value is close enough; unlike
    // UnexpectedVariant, the values are not listed.
    NextLineKeyInvalid(std::string incorrect_value, std::vector<std::string> possible_values)
        : incorrect_value(std::move(incorrect_value)), possible_values(std::move(possible_values)) {}
    std::string_view type_name() const override { return "NextLineKeyInvalid"; }
    std::string debug() const override;
    std::string message() const override { return "invalid key"; }
    std::string label() const override;
    std::vector<std::string> notes() const override;

    std::string incorrect_value;
    std::vector<std::string> possible_values;
};

class WrongType final : public T2Error {
public:
    // Two FactType values; the label shows their message names, and the debug form shows their
    // enumerator names.
    WrongType(FactType expected, FactType found) : expected(expected), found(found) {}
    std::string_view type_name() const override { return "WrongType"; }
    std::string debug() const override;
    std::string message() const override { return "wrong type for world fact"; }
    std::string label() const override;

    FactType expected;
    FactType found;
};

class OutOfContextGiftProperty final : public T2Error {
public:
    // Its note always asks for `kind = "gift"`.
    explicit OutOfContextGiftProperty(std::string name) : name(std::move(name)) {}
    std::string_view type_name() const override { return "OutOfContextGiftProperty"; }
    std::string debug() const override;
    std::string message() const override { return "out of context gift property"; }
    std::string label() const override;
    std::vector<std::string> notes() const override { return {"help: add `kind = \"gift\"`"}; }

    std::string name;
};

class LackingCoverage final : public T2Error {
public:
    // The one name appears twice in the label: once as the tag member, once as what the schedule
    // does not cover.
    explicit LackingCoverage(std::string name) : name(std::move(name)) {}
    std::string_view type_name() const override { return "LackingCoverage"; }
    std::string debug() const override;
    std::string message() const override { return "lacking coverage of given tag"; }
    std::string label() const override;

    std::string name;
};

// Game seconds, each written as a clock text in the label.
class DelayedArrivalActionTooDelayed final : public T2Error {
public:
    // Example: delayed 66600 and departure 64800 are shown as "6:30pm" and "6:00pm"; debug prints
    // the raw numbers.
    DelayedArrivalActionTooDelayed(uint64_t delayed, uint64_t departure) : delayed(delayed), departure(departure) {}
    std::string_view type_name() const override { return "DelayedArrivalActionTooDelayed"; }
    std::string debug() const override;
    std::string message() const override { return "delayed arrival action is too delayed"; }
    std::string label() const override;

    uint64_t delayed;
    uint64_t departure;
};

}  // namespace t2
