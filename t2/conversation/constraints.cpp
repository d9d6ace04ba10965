/*
 * Checks one line of dialogue text against a TextConstraints. The name in kName may appear only in
 * a handled form, bracketed markers must pair up and be among the allowed markers, and the text
 * outside markers must lay out within max_width and max_lines. check_text first expands macros,
 * then checks either the plain text or every variant, stopping at the first failure. LineTextError
 * carries the failure's kind plus the data rendered by its debug text, message, label and notes.
 */
#include "t2/conversation/constraints.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "anvil/util/debug_text.hpp"
#include "anvil/util/utf8_scan.hpp"
#include "schlep_macros/expand.hpp"

namespace t2 {

namespace {

constexpr std::string_view kName = "Bryn";
// Any of these spellings standing alone between spaces counts as raw, whatever the checks below
// would say.
constexpr std::array<std::string_view, 5> kFramedNames = {" BRYN ", " bryn ", " bRyn ", " bRYN ", " Bryn "};

// The byte after a name passes when, with bits 5 and 7 cleared, it is an ASCII capital.
bool letter_byte(char c) {
    // Masking with 0x5F maps ASCII lowercase onto uppercase, so 'h' (0x68) becomes 'H' (0x48) and
    // passes.
    auto b = static_cast<unsigned char>(c) & 0x5F;
    return b >= 'A' && b <= 'Z';
}

bool raw_name(std::string_view text) {
    for (std::string_view framed : kFramedNames)
        if (text.find(framed) != std::string_view::npos) return true;
    // The search is case-sensitive and resumes after each match. Other casings are caught only by
    // the framed list above.
    for (size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at + kName.size())) {
        size_t after = at + kName.size();
        bool letter_after = after < text.size() && letter_byte(text[after]);
        // At the very start, the name passes only as the head of a longer word. Elsewhere it must
        // follow "[" and be closed by "]" or run on into a letter. Example: "Hi " followed by the
        // name fails, because the byte before it is a space, while the name between "[" and "]"
        // passes.
        bool passes = at == 0 ? letter_after
                              : text[at - 1] == '[' && after < text.size() && (text[after] == ']' || letter_after);
        if (!passes) return true;
    }
    return false;
}

}  // namespace

LineTextError LineTextError::unknown_marker(UnexpectedVariant variant) {
    LineTextError error(Kind::UnknownMarker);
    error.marker = std::move(variant);
    return error;
}

LineTextError LineTextError::too_many_lines(std::string output, uint64_t max, uint64_t current) {
    LineTextError error(Kind::TooManyLines);
    error.output = std::move(output);
    error.max = max;
    error.current = current;
    return error;
}

std::string_view LineTextError::variant_name() const {
    switch (kind) {
        case Kind::UnknownMarker: return "UnknownMarker";
        case Kind::LineBreakErr: return "LineBreakErr";
        case Kind::TooManyLines: return "TooManyLines";
        case Kind::DoubleLeftBracket: return "DoubleLeftBracket";
        case Kind::ExtraRightBracket: return "ExtraRightBracket";
        case Kind::UnhandledBryn: return "UnhandledBryn";
        case Kind::MacroParseFailure: return "MacroParseFailure";
    }
    // Reached only with a kind outside the enumerators, and gives an empty name.
    return {};
}

std::string LineTextError::debug() const {
    std::string out = "LineTextError(" + std::string(variant_name());
    // The marker's own debug text is included only when one was stored.
    if (kind == Kind::UnknownMarker && marker) out += "(" + marker->debug() + ")";
    if (kind == Kind::TooManyLines)
        out += " { output: " + anvil::util::debug_quoted(output) + ", max: " + std::to_string(max) +
               ", current: " + std::to_string(current) + " }";
    return out + ")";
}

std::string LineTextError::message() const {
    switch (kind) {
        case Kind::UnknownMarker: return "unexpected variant";
        case Kind::LineBreakErr: return "no legal linebreak opportunity";
        case Kind::TooManyLines: return "text is too long";
        case Kind::DoubleLeftBracket: return "two or more `[[` were detected";
        case Kind::ExtraRightBracket: return "an unexpected ']' was detected";
        case Kind::UnhandledBryn: return "raw `Bryn` (or variant) given";
        case Kind::MacroParseFailure: return "failed to parse the macros of a line";
    }
    return {};
}

std::string LineTextError::label() const {
    switch (kind) {
        case Kind::UnknownMarker: return marker ? marker->label() : std::string();
        case Kind::LineBreakErr: return "no legal linebreak opportunity found";
        case Kind::TooManyLines:
            return "after line breaking, text would be " + std::to_string(current) + " lines long; must be " +
                   std::to_string(max) + " lines or less";
        case Kind::DoubleLeftBracket: return "an unexpected '[' was encountered; needs a matching ']'";
        case Kind::ExtraRightBracket: return "an unexpected ']' was encountered without a preceeding '['";
        case Kind::UnhandledBryn: return "raw `Bryn` (or variant) given";
        case Kind::MacroParseFailure: return "failed to parse the macros of a line";
    }
    return {};
}

std::vector<std::string> LineTextError::notes() const {
    switch (kind) {
        case Kind::UnknownMarker: return marker ? marker->notes() : std::vector<std::string>{};
        // The note shows the text after breaking, with the line breaks lay_out_text chose.
        case Kind::TooManyLines: return {"with line breaks:\n```\n" + output + "\n```"};
        case Kind::UnhandledBryn: return {"help: wrap with `[]`"};
        default: return {};
    }
}

anvil::Result<std::string_view, LineTextError> check_line_text(std::string_view text,
                                                               const TextConstraints& constraints,
                                                               const CharWidths& widths) {
    // This check runs on the whole text first, brackets included, so a name inside a marker is
    // judged by raw_name before the marker list is ever consulted.
    if (raw_name(text)) return anvil::unexpected(LineTextError(LineTextError::Kind::UnhandledBryn));

    std::string layout;
    layout.reserve(text.size());
    // Special characters are dropped entirely: they go into neither the layout nor a marker name,
    // and they take no width.
    const auto& special = constraints.special_characters;
    bool in_marker = false;
    std::string marker;
    for (size_t i = 0; i < text.size();) {
        anvil::util::Utf8Char decoded = anvil::util::decode_utf8_at(text, i);
        char32_t c = decoded.code_point;
        size_t next = i + decoded.length;
        // An empty list skips the search.
        if (!special.empty() && std::find(special.begin(), special.end(), c) != special.end()) {
            i = next;
            continue;
        }
        if (c == U'[') {
            if (in_marker) return anvil::unexpected(LineTextError(LineTextError::Kind::DoubleLeftBracket));
            in_marker = true;
            // marker collects the name between the brackets. layout gets only the text outside
            // brackets, so markers take no width in the line-breaking check.
            marker.clear();
        } else if (c == U']') {
            if (!in_marker) return anvil::unexpected(LineTextError(LineTextError::Kind::ExtraRightBracket));
            const auto& known = constraints.markers;
            // The marker name must match an allowed marker exactly. The error passes the allowed
            // list to UnexpectedVariant.
            if (std::find(known.begin(), known.end(), marker) == known.end())
                return anvil::unexpected(
                    LineTextError::unknown_marker(UnexpectedVariant("marker_name", marker, constraints.markers)));
            in_marker = false;
        } else {
            (in_marker ? marker : layout).append(text.substr(i, next - i));
        }
        i = next;
    }

    // No legal break point gives LineBreakErr. Example: with max_lines 2, a layout that breaks
    // into 3 lines fails with TooManyLines, carrying 2, 3 and the broken text.
    auto laid_out = lay_out_text(layout, constraints.max_width, widths);
    if (!laid_out) return anvil::unexpected(LineTextError(LineTextError::Kind::LineBreakErr));
    uint64_t lines = count_lines(*laid_out);
    if (lines > constraints.max_lines)
        return anvil::unexpected(LineTextError::too_many_lines(std::move(*laid_out), constraints.max_lines, lines));
    // On success the input comes back unchanged, with markers and special characters still in it.
    return text;
}

anvil::Result<std::string, LineTextError> check_text(std::string text, const TextConstraints& constraints,
                                                     const CharWidths& widths) {
    auto expanded = schlep_macros::expand(text);
    if (!expanded) return anvil::unexpected(LineTextError(LineTextError::Kind::MacroParseFailure));
    // Text without macros is checked once, and the plain text the expander gave back is returned.
    if (auto* plain = std::get_if<schlep_macros::Plain>(&*expanded)) {
        if (auto checked = check_line_text(plain->text, constraints, widths); !checked)
            return anvil::unexpected(std::move(checked).error());
        return std::move(plain->text);
    }
    // With macros, every variant is checked and the first to fail decides the error. On success
    // the returned text is the unexpanded input.
    for (const auto& [name, variant] : std::get<schlep_macros::Macros>(*expanded).variants)
        if (auto checked = check_line_text(variant, constraints, widths); !checked)
            return anvil::unexpected(std::move(checked).error());
    return text;
}

}  // namespace t2
