#pragma once
// What a text shown in the dialogue box must satisfy: its tag macros parse, the player's default
// name is never written out raw, bracketed markers are well formed and known, and it fits the box
// (width in pixels, number of lines) when laid out in the dialogue font.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/conversation/line_layout.hpp"
#include "t2/program/program.hpp"
#include "t2/diagnostics/errors.hpp"

namespace t2 {

// Why a text cannot be shown.
class LineTextError final : public T2Error {
public:
    enum class Kind : uint8_t {
        UnknownMarker,
        LineBreakErr,
        TooManyLines,
        DoubleLeftBracket,
        ExtraRightBracket,
        UnhandledBryn,
        MacroParseFailure,
    };

    static LineTextError unknown_marker(UnexpectedVariant variant);
    static LineTextError too_many_lines(std::string output, uint64_t max, uint64_t current);
    explicit LineTextError(Kind kind) : kind(kind) {}

    std::string_view type_name() const override { return "LineTextError"; }
    std::string debug() const override;
    std::string message() const override;
    std::string label() const override;
    std::vector<std::string> notes() const override;
    // "UnknownMarker", "TooManyLines", ...
    std::string_view variant_name() const;

    Kind kind;
    std::optional<UnexpectedVariant> marker;  // of UnknownMarker
    std::string output;                       // of TooManyLines: the text with its line breaks
    uint64_t max = 0;
    uint64_t current = 0;
};

// Checks one text (after its macros are expanded) against the constraints; gives the text back
// when it passes.
anvil::Result<std::string_view, LineTextError> check_line_text(std::string_view text,
                                                               const TextConstraints& constraints,
                                                               const CharWidths& widths);

// The check of a text as written: its tag macros are expanded and every variant checked (in byte
// order of the variant names; the first failure counts). Passing, a text without macros gives its
// expanded text, one with macros the text as written.
anvil::Result<std::string, LineTextError> check_text(std::string text, const TextConstraints& constraints,
                                                     const CharWidths& widths);

}  // namespace t2
