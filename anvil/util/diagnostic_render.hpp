#pragma once
// Renders source diagnostics for people: a header with the severity and message, the file, line
// and column of the primary label, the source lines the labels cover with their line numbers,
// carets under primary labels and dashes under secondary ones, markers down the side for labels
// over several lines, then the notes. The output is plain text with optional ANSI colour. A source
// line too long to quote whole is quoted as an excerpt (anvil/util/line_excerpt.hpp) around the
// first label mark on it, or around a label's focus.
//
//   error: mismatched types
//    --> talk.c.toml:3:8
//     |
//   3 | note = "hi"
//     |        ^^^^ expected `Table`, found `String`
//
// Positions are byte offsets into a file's text; columns are counted in characters. The texts
// come from a `DiagnosticSources`, so a caller that keeps many files (each under a 64-bit id)
// answers for them itself, and `SingleSource` serves the one-file case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"

namespace anvil::util {

enum class DiagnosticSeverity : uint8_t { Bug, Error, Warning, Note, Help };

// "bug", "error", "warning", "note", "help".
std::string_view severity_word(DiagnosticSeverity severity);

enum class LabelStyle : uint8_t { Primary, Secondary };

struct DiagnosticLabel {
    LabelStyle style = LabelStyle::Primary;
    uint64_t file = 0;
    uint64_t start = 0;  // byte offset of the first byte
    uint64_t end = 0;    // byte offset just past the last byte
    std::string message;
    // The byte the label is about, where that is not its start (a label over a whole file whose
    // message names the place): a line too long to show whole is shown around it.
    std::optional<uint64_t> focus{};

    static DiagnosticLabel primary(uint64_t file, uint64_t start, uint64_t end, std::string message = {}) {
        return {LabelStyle::Primary, file, start, end, std::move(message)};
    }
    static DiagnosticLabel secondary(uint64_t file, uint64_t start, uint64_t end, std::string message = {}) {
        return {LabelStyle::Secondary, file, start, end, std::move(message)};
    }
};

struct Diagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    std::string code;  // shown as "error[code]" when not empty
    std::string message;
    std::vector<DiagnosticLabel> labels;
    std::vector<std::string> notes;  // shown as "= note" lines after the source
};

// Why a diagnostic could not be rendered: it points into a file the sources do not know, or past
// the end of a file's text or lines.
struct RenderError {
    enum class Kind : uint8_t { FileMissing, IndexTooLarge, LineTooLarge };
    Kind kind = Kind::FileMissing;
    uint64_t given = 0;
    uint64_t max = 0;

    // "file missing", "invalid index 40, expected at most 12", "invalid line index 9, expected at
    // most 3".
    std::string describe() const;

    friend bool operator==(const RenderError&, const RenderError&) = default;
};

struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    friend bool operator==(ByteRange, ByteRange) = default;
};

struct SourceLocation {
    uint64_t line_number = 1;    // 1-based
    uint64_t column_number = 1;  // 1-based, in characters
    friend bool operator==(SourceLocation, SourceLocation) = default;
};

// The line starts of one text, found once: 0 and every offset just after a "\n".
class LineStarts {
public:
    LineStarts() = default;
    explicit LineStarts(std::string_view text);

    uint64_t line_count() const { return starts_.size(); }
    // The line holding byte `offset` (an offset at a line start belongs to that line).
    uint64_t line_index(uint64_t offset) const;
    // From the line's start to the next line's start (or the text's end), newline included.
    Result<ByteRange, RenderError> line_range(uint64_t line, uint64_t text_length) const;

private:
    std::vector<uint64_t> starts_{0};
};

// The line and character column of a byte offset (offset <= text.size()).
SourceLocation locate(std::string_view text, const LineStarts& lines, uint64_t offset);

// What the renderer asks about the files that labels point into.
class DiagnosticSources {
public:
    virtual ~DiagnosticSources() = default;
    virtual Result<std::string_view, RenderError> file_name(uint64_t file) const = 0;
    virtual Result<std::string_view, RenderError> file_source(uint64_t file) const = 0;
    virtual Result<uint64_t, RenderError> line_index(uint64_t file, uint64_t offset) const = 0;
    virtual Result<ByteRange, RenderError> line_range(uint64_t file, uint64_t line) const = 0;
    // Line and column of an offset; the default asks the three queries above.
    virtual Result<SourceLocation, RenderError> location(uint64_t file, uint64_t offset) const;
};

// One file under one id (0 unless given). Keeps views: the name and text must outlive it.
class SingleSource final : public DiagnosticSources {
public:
    SingleSource(std::string_view name, std::string_view text, uint64_t id = 0);

    Result<std::string_view, RenderError> file_name(uint64_t file) const override;
    Result<std::string_view, RenderError> file_source(uint64_t file) const override;
    Result<uint64_t, RenderError> line_index(uint64_t file, uint64_t offset) const override;
    Result<ByteRange, RenderError> line_range(uint64_t file, uint64_t line) const override;
    Result<SourceLocation, RenderError> location(uint64_t file, uint64_t offset) const override;

private:
    Result<void, RenderError> check(uint64_t file) const;

    std::string_view name_;
    std::string_view text_;
    uint64_t id_;
    LineStarts lines_;
};

struct RenderOptions {
    bool colour = false;  // ANSI escape sequences around severities, markers and the gutter
};

enum class ColourChoice : uint8_t { Never, Always, Auto };

// Whether to write colour to file descriptor `fd`: never with `Never` or when the environment
// variable NO_COLOR is set to a non-empty value; with `Auto` only when `fd` is a terminal.
bool use_colour(ColourChoice choice, int fd);

// Appends the rendered diagnostic, ending in a blank line, to `out`. On failure `out` holds what
// was rendered before the failing label's file.
Result<void, RenderError> render_diagnostic(std::string& out, const Diagnostic& diagnostic,
                                            const DiagnosticSources& sources,
                                            const RenderOptions& options = {});

// Writes text to standard error in one call and flushes it; a failed write is ignored.
void write_to_stderr(std::string_view text);

}  // namespace anvil::util
