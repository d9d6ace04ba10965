/*
 * Turns a Diagnostic into rows of text. render_diagnostic orders the labelled files with the
 * primary label's file first, and place_labels checks each file's labels against its text, gives
 * each label over several lines a margin lane and picks the lines to show; the widest shown line
 * number sets the gutter width. After the header, a SnippetWriter writes each FileGroup: a locus
 * row, then each shown line built by make_display_line and drawn by write_line, with an ellipsis
 * row wherever shown lines skip some. Every row goes through Row, which merges pieces of one
 * style, drops trailing blanks and adds colour codes. SnippetWriter keeps the current group,
 * margin width and open lanes between lines, so write_group must set them before any write_line.
 */
#include "anvil/util/diagnostic_render.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "anvil/util/line_excerpt.hpp"
#include "anvil/util/utf8_scan.hpp"

namespace anvil::util {

namespace {

// Each tab becomes exactly this many blanks and columns wherever it stands; there are no tab
// stops.
constexpr uint32_t kTabWidth = 4;
// Inside a label over many lines, runs of more unlabelled lines than this are shortened to their
// first and last line around an ellipsis row.
constexpr uint64_t kMaxInnerLines = 4;

// The role of a piece of a row; style_code turns it into an ANSI code, and Severity and Primary
// take the severity's colour.
enum class Style : uint8_t { Plain, Severity, Message, Gutter, Primary, Secondary };

// Bug shares Error's bold red; the trailing return only serves values outside the enum.
std::string_view severity_colour(DiagnosticSeverity severity) {
    switch (severity) {
        case DiagnosticSeverity::Bug:
        case DiagnosticSeverity::Error: return "\x1b[1;31m";
        case DiagnosticSeverity::Warning: return "\x1b[1;33m";
        case DiagnosticSeverity::Note: return "\x1b[1;32m";
        case DiagnosticSeverity::Help: return "\x1b[1;36m";
    }
    return "";
}

// Plain gives an empty code, so Row::write adds neither a code nor a reset around it.
std::string_view style_code(Style style, DiagnosticSeverity severity) {
    switch (style) {
        case Style::Plain: return "";
        case Style::Severity:
        case Style::Primary: return severity_colour(severity);
        case Style::Message: return "\x1b[1m";
        case Style::Gutter:
        case Style::Secondary: return "\x1b[1;34m";
    }
    return "";
}

// C0 controls below 0x20, then DEL and the C1 controls from 0x7F up to 0x9F; tab, carriage return
// and newline count too, so a "\r" left before a split "\n" shows as U+FFFD.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Text that is safe to print: ill-formed bytes and control characters (which could drive the
// terminal) become U+FFFD; tabs become blanks when `expand_tabs` is set.
void append_printable(std::string& out, std::string_view text, bool expand_tabs) {
    for (size_t pos = 0; pos < text.size();) {
        Utf8Char c = decode_utf8_at(text, pos);
        if (c.code_point == '\t' && expand_tabs) {
            out.append(kTabWidth, ' ');
        } else if (is_control(c.code_point)) {
            append_utf8(out, 0xFFFD);
        } else {
            out.append(text.substr(pos, c.length));
        }
        pos += c.length;
    }
}

// Every "\n" ends a part and the rest is the last part, so the result is never empty: "" gives
// {""}, "a\nb" gives {"a","b"} and "a\n" gives {"a",""}. Callers rely on this when they read
// parts[0].
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string_view::npos; from = nl + 1)
        parts.push_back(text.substr(from, nl - from));
    parts.push_back(text.substr(from));
    return parts;
}

// One output line built from styled pieces; trailing blanks are dropped when it is written.
class Row {
public:
    // Empty text adds nothing, and text in the same style as the last piece joins it, so a run of
    // cells in one style gets one colour code and one reset.
    void add(Style style, std::string_view text) {
        if (text.empty()) return;
        if (!pieces_.empty() && pieces_.back().first == style) pieces_.back().second.append(text);
        else pieces_.emplace_back(style, std::string(text));
    }
    // Both vectors must have the same length; each char becomes a one-byte piece, which add merges
    // into runs.
    void add_cells(const std::vector<char>& chars, const std::vector<Style>& styles) {
        for (size_t i = 0; i < chars.size(); ++i) add(styles[i], std::string_view(&chars[i], 1));
    }
    // Trimming works from the end: pieces that are all blanks are dropped whatever their style,
    // then the last remaining piece loses its trailing blanks, so a row of only margin blanks
    // writes just "\n". Trimming happens before colour codes are added, so codes never keep blanks
    // alive.
    void write(std::string& out, const RenderOptions& options, DiagnosticSeverity severity) {
        while (!pieces_.empty()) {
            std::string& last = pieces_.back().second;
            size_t keep = last.find_last_not_of(' ');
            if (keep == std::string::npos) {
                pieces_.pop_back();
                continue;
            }
            last.resize(keep + 1);
            break;
        }
        for (auto& [style, text] : pieces_) {
            std::string_view code = options.colour ? style_code(style, severity) : "";
            out.append(code);
            out.append(text);
            if (!code.empty()) out.append("\x1b[0m");
        }
        out.push_back('\n');
        pieces_.clear();
    }

private:
    std::vector<std::pair<Style, std::string>> pieces_;
};

// A source line prepared for display: its printable text (the excerpt of a long line, with cut
// marks) and the display column of every shown character, so byte offsets inside the line map
// to columns under the text. Bytes before an excerpt map to its first character, bytes after it
// to its end.
struct DisplayLine {
    uint64_t start = 0;        // byte offset of the line in the file
    uint64_t content_end = 0;  // byte offset where "\n" or "\r\n" begins (or the text ends)
    uint64_t shown_end = 0;    // byte offset just past the last shown character
    // Set when the excerpt drops characters at the end; then the line break has no column of its
    // own.
    bool cut_after = false;
    std::string text;
    std::vector<uint64_t> char_bytes;  // byte offset of each shown character, then shown_end
    std::vector<uint32_t> char_cols;   // display column of each shown character, then the width
    // Column of the first character other than a blank or tab; 0 after a leading cut mark, and the
    // width when the shown text is all blanks.
    uint32_t first_non_blank = 0;

    // The column just past the shown text, tabs counted at full width; a trailing cut mark lies
    // beyond it.
    uint32_t width() const { return char_cols.back(); }

    // The column where the byte at `offset` is drawn; bytes of the line break lie one column past
    // the text, so a label that takes the newline in shows it (unless the line is cut before it).
    uint32_t column_of(uint64_t offset) const {
        // Example: "ab\n" at offset 0 has content_end 2, char_bytes {0,1,2} and char_cols {0,1,2};
        // offset 2 gives the width 2 and offset 3 gives 3, so the label [0,3) takes three carets
        // and [0,2) two.
        if (offset > content_end) return cut_after ? width() : width() + 1;
        if (offset >= shown_end) return width();
        // The first shown character starting at or after `offset`: an offset inside a multi-byte
        // character lands on the next character, and one before the excerpt on its first
        // character.
        auto it = std::lower_bound(char_bytes.begin(), char_bytes.end(), offset);
        return char_cols[static_cast<size_t>(it - char_bytes.begin())];
    }
    // The column of the character that holds the byte at `offset`, where a label over several
    // lines ends; one that ends on the line break points at the line's last character.
    uint32_t last_column_of(uint64_t offset) const {
        // Past the shown text this is the last shown character's column, or 0 when nothing is
        // shown.
        if (offset >= shown_end) return char_bytes.size() > 1 ? char_cols[char_cols.size() - 2] : 0;
        // upper_bound minus one finds the character starting at or before `offset`: with
        // char_bytes {0,1,3,4} for "aéb", offset 2 gives index 1, the 'é'.
        auto it = std::upper_bound(char_bytes.begin(), char_bytes.end(), offset);
        // Offsets before the excerpt fall on its first character.
        if (it == char_bytes.begin()) return char_cols.front();
        return char_cols[static_cast<size_t>(it - char_bytes.begin()) - 1];
    }
};

// The line from `range`, whole or as the excerpt around the character that holds byte `focus`.
DisplayLine make_display_line(std::string_view source, ByteRange range, uint64_t focus) {
    DisplayLine line;
    line.start = range.start;
    uint64_t end = range.end;
    // One "\n" and then one "\r" are stripped, so both "\n" and "\r\n" end the content, and so
    // does a lone "\r" at the end of the text.
    if (end > range.start && source[end - 1] == '\n') --end;
    if (end > range.start && source[end - 1] == '\r') --end;
    line.content_end = end;
    // Decoding is bounded by `end`, so no character is read into the line break.
    const std::string_view content = source.substr(0, end);
    size_t chars = 0, focus_char = 0;
    // The first pass counts characters and finds the index of the one holding `focus`: the last
    // character starting at or before it.
    for (uint64_t pos = range.start; pos < end; pos += decode_utf8_at(content, pos).length) {
        if (pos <= focus) focus_char = chars;
        ++chars;
    }
    // A focus on the line break or past the content selects the place just after the last
    // character.
    if (focus >= end) focus_char = chars;
    const LineExcerpt excerpt = line_excerpt(chars, focus_char);
    uint32_t col = 0;
    bool seen_non_blank = false;
    // A leading cut mark takes one column per byte and counts as text, so first_non_blank stays 0.
    if (excerpt.cut_before) {
        line.text = kCutMark;
        col = static_cast<uint32_t>(kCutMark.size());
        seen_non_blank = true;
    }
    uint64_t pos = range.start;
    // Characters before the excerpt are decoded again only to reach the byte where it starts.
    for (size_t skipped = 0; skipped < excerpt.first; ++skipped) pos += decode_utf8_at(content, pos).length;
    for (size_t index = excerpt.first; index < excerpt.end; ++index) {
        Utf8Char c = decode_utf8_at(content, pos);
        line.char_bytes.push_back(pos);
        line.char_cols.push_back(col);
        if (!seen_non_blank && c.code_point != ' ' && c.code_point != '\t') {
            seen_non_blank = true;
            line.first_non_blank = col;
        }
        // Tabs are expanded here rather than in append_printable so the column grows by kTabWidth
        // along with the text; every other character, wide or replaced, takes one column.
        if (c.code_point == '\t') {
            line.text.append(kTabWidth, ' ');
            col += kTabWidth;
        } else {
            append_printable(line.text, source.substr(pos, c.length), false);
            col += 1;
        }
        pos += c.length;
    }
    // On an all-blank line the first non-blank column is the width, so any multi-line label
    // starting there is drawn with '/'.
    if (!seen_non_blank) line.first_non_blank = col;
    line.shown_end = pos;
    line.cut_after = excerpt.cut_after;
    // The closing entries hold shown_end and the width, so both vectors have one entry more than
    // the shown characters and lookups past the last character still land inside them.
    line.char_bytes.push_back(pos);
    line.char_cols.push_back(col);
    // The trailing cut mark goes after the last column and takes none.
    if (excerpt.cut_after) line.text += kCutMark;
    return line;
}

// A label with the lines it covers; lane is the margin column of a multi-line label and is unused
// for one on a single line.
struct PlacedLabel {
    const DiagnosticLabel* label = nullptr;
    uint64_t start_line = 0;
    uint64_t end_line = 0;  // the line of the last byte (the start line when empty)
    bool multi_line = false;
    size_t lane = 0;
    bool shares_lane = false;  // an earlier label over the same range draws the lane

    // Drawn as '/' in the start line's margin when it begins at or before the line's text.
    bool slash_at(const DisplayLine& line) const {
        return multi_line && line.column_of(label->start) <= line.first_non_blank;
    }
};

// What place_labels finds for one file; locus is where the file's first primary label, or else its
// first label, starts.
struct FileGroup {
    uint64_t file = 0;
    std::string_view name;
    std::string_view source;
    SourceLocation locus;
    std::vector<PlacedLabel> labels;
    std::vector<uint64_t> lines;  // lines to show, ascending
    size_t lanes = 0;
};

// Where the excerpt of a long line is taken: a label's focus on the line, else the first label
// mark on it (a start, or the end of a label over several lines), else the line's start.
uint64_t line_focus(const std::vector<PlacedLabel>& labels, uint64_t line_index, ByteRange range, uint64_t length) {
    // The first label whose focus lies in [start, end) of this line wins; a focus equal to the
    // line's end counts only at the end of the text, where the last line has no newline after it,
    // so a focus of 10 in a 10-byte text picks the line [6,10).
    for (const PlacedLabel& placed : labels) {
        const std::optional<uint64_t> focus = placed.label->focus;
        if (focus && *focus >= range.start && (*focus < range.end || (*focus == range.end && range.end == length)))
            return *focus;
    }
    uint64_t first = range.start;
    bool any = false;
    // Otherwise the smallest mark wins: a label's start on its start line, or the last byte (end −
    // 1) of a multi-line label on its end line. With no marks the line's start is used.
    for (const PlacedLabel& placed : labels) {
        uint64_t mark;
        if (placed.start_line == line_index) mark = placed.label->start;
        else if (placed.multi_line && placed.end_line == line_index) mark = placed.label->end - 1;
        else continue;
        first = any ? std::min(first, mark) : mark;
        any = true;
    }
    return first;
}

// Decimal digits of n, at least 1: 9 gives 1, 10 gives 2.
size_t digits(uint64_t n) {
    size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Only labels in `file` are taken, in the diagnostic's order; a label ending past the text or
// starting after its end fails with IndexTooLarge, and any error from `sources` returns at once.
Result<FileGroup, RenderError> place_labels(uint64_t file, const Diagnostic& diagnostic,
                                           const DiagnosticSources& sources) {
    FileGroup group;
    group.file = file;
    group.name = ANVIL_TRY(sources.file_name(file));
    group.source = ANVIL_TRY(sources.file_source(file));
    const uint64_t length = group.source.size();
    const DiagnosticLabel* locus_label = nullptr;
    for (const DiagnosticLabel& label : diagnostic.labels) {
        if (label.file != file) continue;
        if (label.end > length)
            return unexpected(RenderError{RenderError::Kind::IndexTooLarge, label.end, length});
        if (label.start > label.end)
            return unexpected(RenderError{RenderError::Kind::IndexTooLarge, label.start, label.end});
        // The first label is the locus until a primary one comes; only the first primary label
        // replaces it.
        if (!locus_label || (locus_label->style != LabelStyle::Primary && label.style == LabelStyle::Primary))
            locus_label = &label;
        PlacedLabel placed;
        placed.label = &label;
        placed.start_line = ANVIL_TRY(sources.line_index(file, label.start));
        // The end line is the line of the last byte, so a label ending just after a "\n" stays on
        // that newline's line; an empty label stays on its start line.
        placed.end_line =
            label.end > label.start ? ANVIL_TRY(sources.line_index(file, label.end - 1)) : placed.start_line;
        placed.multi_line = placed.end_line != placed.start_line;
        if (placed.multi_line) {
            // A multi-line label over the same range as an earlier lane owner reuses that lane and
            // leaves drawing it to the owner; any other gets a new lane, so lanes are never freed
            // and the margin grows with the number of distinct ranges.
            auto same = std::find_if(group.labels.begin(), group.labels.end(), [&](const PlacedLabel& p) {
                return p.multi_line && !p.shares_lane && p.label->start == label.start && p.label->end == label.end;
            });
            placed.shares_lane = same != group.labels.end();
            placed.lane = placed.shares_lane ? same->lane : group.lanes++;
        }
        group.labels.push_back(placed);
    }
    // place_labels only runs for files that some label names, so locus_label is set here.
    group.locus = ANVIL_TRY(sources.location(file, locus_label->start));

    for (const PlacedLabel& placed : group.labels) {
        group.lines.push_back(placed.start_line);
        group.lines.push_back(placed.end_line);
        if (!placed.multi_line) continue;
        // end_line is greater than start_line for a multi-line label, so end_line − 1 cannot wrap.
        uint64_t first_inner = placed.start_line + 1, last_inner = placed.end_line - 1;
        if (first_inner > last_inner) continue;
        if (last_inner - first_inner + 1 <= kMaxInnerLines) {
            for (uint64_t l = first_inner; l <= last_inner; ++l) group.lines.push_back(l);
        } else {
            group.lines.push_back(first_inner);
            group.lines.push_back(last_inner);
        }
    }
    // Sorted without duplicates, since write_group finds gaps by comparing neighbours.
    std::sort(group.lines.begin(), group.lines.end());
    group.lines.erase(std::unique(group.lines.begin(), group.lines.end()), group.lines.end());
    return group;
}

class SnippetWriter {
public:
    // `gutter` is the width of the widest line number; out and options are held by reference and
    // must outlive the writer.
    SnippetWriter(std::string& out, const RenderOptions& options, DiagnosticSeverity severity, size_t gutter)
        : out_(out), options_(options), severity_(severity), gutter_(gutter) {}

    // The bar falls in column gutter + 1, under the bar of the source rows' " |".
    void gutter_row() {
        Row row;
        row.add(Style::Plain, std::string(gutter_ + 1, ' '));
        row.add(Style::Gutter, "|");
        row.write(out_, options_, severity_);
    }

    // The first line of each note gets "= " and its other lines two blanks, so the text lines up.
    void note_rows(const std::vector<std::string>& notes) {
        for (const std::string& note : notes) {
            bool first = true;
            for (std::string_view part : split_lines(note)) {
                Row row;
                row.add(Style::Plain, std::string(gutter_ + 1, ' '));
                row.add(Style::Gutter, first ? "= " : "  ");
                std::string text;
                append_printable(text, part, true);
                row.add(Style::Plain, text);
                row.write(out_, options_, severity_);
                first = false;
            }
        }
    }

    Result<void, RenderError> write_group(const FileGroup& group, bool first_group,
                                          const DiagnosticSources& sources) {
        // The locus row starts one column left of the gutter bar, with "-->" for the first file
        // and ":::" for the rest.
        Row locus;
        locus.add(Style::Plain, std::string(gutter_, ' '));
        locus.add(Style::Gutter, first_group ? "--> " : "::: ");
        std::string where;
        append_printable(where, group.name, true);
        where += ':' + std::to_string(group.locus.line_number) + ':' +
                 std::to_string(group.locus.column_number);
        locus.add(Style::Plain, where);
        locus.write(out_, options_, severity_);
        gutter_row();

        group_ = &group;
        // One margin column per lane plus one for the underscores; a group without multi-line
        // labels has no margin.
        margin_ = group.lanes == 0 ? 0 : group.lanes + 1;
        // Lanes start closed for each group.
        open_.assign(group.lanes, false);
        uint64_t previous = 0;
        bool any = false;
        for (uint64_t line_index : group.lines) {
            // A gap of one or more unshown lines becomes a single ellipsis row; adjacent lines get
            // none.
            if (any && line_index > previous + 1) ellipsis_row();
            // A failure here returns with the rows already written left in `out`.
            ByteRange range = ANVIL_TRY(sources.line_range(group.file, line_index));
            DisplayLine line = make_display_line(
                group.source, range, line_focus(group.labels, line_index, range, group.source.size()));
            write_line(line_index, line);
            previous = line_index;
            any = true;
        }
        return {};
    }

private:
    Style style_of(const DiagnosticLabel& label) const {
        return label.style == LabelStyle::Primary ? Style::Primary : Style::Secondary;
    }
    char marker_of(const DiagnosticLabel& label) const {
        return label.style == LabelStyle::Primary ? '^' : '-';
    }

    // Cells under the gutter: the margin with the open lanes, then the text area.
    void start_cells(std::vector<char>& chars, std::vector<Style>& styles) const {
        chars.assign(margin_, ' ');
        styles.assign(margin_, Style::Plain);
        for (const PlacedLabel& placed : group_->labels) {
            if (placed.multi_line && !placed.shares_lane && open_[placed.lane]) {
                chars[placed.lane] = '|';
                styles[placed.lane] = style_of(*placed.label);
            }
        }
    }
    // Writing past the end grows both vectors with plain blanks, so markers can reach any column.
    static void put(std::vector<char>& chars, std::vector<Style>& styles, size_t at, char c, Style s) {
        if (chars.size() <= at) {
            chars.resize(at + 1, ' ');
            styles.resize(at + 1, Style::Plain);
        }
        chars[at] = c;
        styles[at] = s;
    }

    // The first message line follows the marker cells after one blank. Later lines are drawn with
    // the lanes open at that moment and padded to the same message column; chars holds at least
    // margin_ cells, so the padding cannot wrap. Example: seven cells put the message at column 8,
    // and a continuation row with a 3-column margin gets 5 blanks.
    void annotation_row(std::vector<char>& chars, std::vector<Style>& styles, const DiagnosticLabel& label) {
        std::vector<std::string_view> parts = split_lines(label.message);
        Row row;
        row.add(Style::Plain, std::string(gutter_ + 1, ' '));
        row.add(Style::Gutter, "| ");
        row.add_cells(chars, styles);
        size_t message_column = chars.size() + 1;
        std::string text;
        append_printable(text, parts[0], true);
        row.add(Style::Plain, " ");
        row.add(style_of(label), text);
        // With an empty message the trailing blank is trimmed, leaving only the markers.
        row.write(out_, options_, severity_);
        for (size_t i = 1; i < parts.size(); ++i) {
            std::vector<char> lane_chars;
            std::vector<Style> lane_styles;
            start_cells(lane_chars, lane_styles);
            Row more;
            more.add(Style::Plain, std::string(gutter_ + 1, ' '));
            more.add(Style::Gutter, "| ");
            more.add_cells(lane_chars, lane_styles);
            more.add(Style::Plain, std::string(message_column - lane_chars.size(), ' '));
            std::string continued;
            append_printable(continued, parts[i], true);
            more.add(style_of(label), continued);
            more.write(out_, options_, severity_);
        }
    }

    // "..." plus gutter_ blanks spans as many columns as the source rows' prefix, so open lanes
    // continue in their columns across the skipped lines.
    void ellipsis_row() {
        std::vector<char> chars;
        std::vector<Style> styles;
        start_cells(chars, styles);
        Row row;
        row.add(Style::Gutter, "...");
        row.add(Style::Plain, std::string(gutter_, ' '));
        row.add_cells(chars, styles);
        row.write(out_, options_, severity_);
    }

    void write_line(uint64_t line_index, const DisplayLine& line) {
        // The source row, with '/' where a label starts at the line's text.
        std::vector<char> chars;
        std::vector<Style> styles;
        // start_cells runs before '/' is set, so the starting lane shows '/' on this row and '|'
        // on the rows below once open_ is set.
        start_cells(chars, styles);
        for (const PlacedLabel& placed : group_->labels) {
            if (placed.multi_line && !placed.shares_lane && placed.start_line == line_index &&
                placed.slash_at(line)) {
                chars[placed.lane] = '/';
                styles[placed.lane] = style_of(*placed.label);
                open_[placed.lane] = true;
            }
        }
        Row source_row;
        std::string number = std::to_string(line_index + 1);
        // gutter_ is at least the digit count of every shown line number (render_diagnostic takes
        // the maximum), so the subtraction cannot wrap; numbers are 1-based and right-aligned.
        source_row.add(Style::Gutter, std::string(gutter_ - number.size(), ' ') + number + " |");
        source_row.add(Style::Plain, " ");
        source_row.add_cells(chars, styles);
        source_row.add(Style::Plain, line.text);
        source_row.write(out_, options_, severity_);

        // Labels within the line, in the order given.
        for (const PlacedLabel& placed : group_->labels) {
            if (placed.multi_line || placed.start_line != line_index) continue;
            const DiagnosticLabel& label = *placed.label;
            start_cells(chars, styles);
            // Markers span from the start's column to the end's column, at least one, so an empty
            // label still gets one marker; they sit after the margin.
            uint32_t from = line.column_of(label.start);
            uint32_t to = std::max(line.column_of(label.end), from + 1);
            for (uint32_t c = from; c < to; ++c) put(chars, styles, margin_ + c, marker_of(label), style_of(label));
            annotation_row(chars, styles, label);
        }
        // Labels over several lines that end here: "|__^ message" from their lane; a label over
        // the same range as an earlier one only adds its marker and message under it.
        for (const PlacedLabel& placed : group_->labels) {
            if (!placed.multi_line || placed.end_line != line_index) continue;
            const DiagnosticLabel& label = *placed.label;
            start_cells(chars, styles);
            Style style = style_of(label);
            // Multi-line labels are non-empty, so end − 1 is their last byte; the column of its
            // character gets the marker.
            size_t marker_at = margin_ + line.last_column_of(label.end - 1);
            if (!placed.shares_lane) {
                put(chars, styles, placed.lane, '|', style);
                // Example: lane 0, margin 2 and last column 5 give '|' at 0, underscores at 1 to 6
                // and the marker at 7.
                for (size_t c = placed.lane + 1; c < marker_at; ++c) put(chars, styles, c, '_', style);
                // The lane closes after this row's cells were taken, so the row still shows it and
                // the message's continuation lines do not.
                open_[placed.lane] = false;
            }
            put(chars, styles, marker_at, marker_of(label), style);
            annotation_row(chars, styles, label);
        }
        // Labels over several lines that start inside this line: " __^" up to their start.
        for (const PlacedLabel& placed : group_->labels) {
            if (!placed.multi_line || placed.shares_lane || placed.start_line != line_index ||
                placed.slash_at(line))
                continue;
            const DiagnosticLabel& label = *placed.label;
            start_cells(chars, styles);
            Style style = style_of(label);
            // The marker sits under the label's first character; the row carries no message, which
            // comes with the end marker.
            size_t marker_at = margin_ + line.column_of(placed.label->start);
            put(chars, styles, placed.lane, ' ', Style::Plain);
            for (size_t c = placed.lane + 1; c < marker_at; ++c) put(chars, styles, c, '_', style);
            put(chars, styles, marker_at, marker_of(label), style);
            // From here on, later rows of this line and the lines below show the lane as '|'.
            open_[placed.lane] = true;
            Row row;
            row.add(Style::Plain, std::string(gutter_ + 1, ' '));
            row.add(Style::Gutter, "| ");
            row.add_cells(chars, styles);
            row.write(out_, options_, severity_);
        }
    }

    std::string& out_;
    const RenderOptions& options_;
    DiagnosticSeverity severity_;
    size_t gutter_;
    // Points into the group given to write_group and is valid only while it runs.
    const FileGroup* group_ = nullptr;
    size_t margin_ = 0;
    // One flag per lane of the current group: true from the row that draws its start until the row
    // that draws its end.
    std::vector<bool> open_;
};

}  // namespace

// Values outside the enum read as "error".
std::string_view severity_word(DiagnosticSeverity severity) {
    switch (severity) {
        case DiagnosticSeverity::Bug: return "bug";
        case DiagnosticSeverity::Error: return "error";
        case DiagnosticSeverity::Warning: return "warning";
        case DiagnosticSeverity::Note: return "note";
        case DiagnosticSeverity::Help: return "help";
    }
    return "error";
}

std::string RenderError::describe() const {
    switch (kind) {
        case Kind::FileMissing: return "file missing";
        case Kind::IndexTooLarge:
            return "invalid index " + std::to_string(given) + ", expected at most " + std::to_string(max);
        case Kind::LineTooLarge:
            return "invalid line index " + std::to_string(given) + ", expected at most " + std::to_string(max);
    }
    return "render error";
}

// starts_ already holds 0, so each "\n" adds the next line's start; "a\nb\n" gives {0, 2, 4}, a
// last empty line included.
LineStarts::LineStarts(std::string_view text) {
    for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1))
        starts_.push_back(nl + 1);
}

uint64_t LineStarts::line_index(uint64_t offset) const {
    // starts_[0] is 0, so upper_bound never returns begin and the index cannot wrap; offsets past
    // the text map to the last line.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<uint64_t>(it - starts_.begin()) - 1;
}

Result<ByteRange, RenderError> LineStarts::line_range(uint64_t line, uint64_t text_length) const {
    if (line >= starts_.size())
        return unexpected(RenderError{RenderError::Kind::LineTooLarge, line, starts_.size() - 1});
    uint64_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_length;
    return ByteRange{starts_[line], end};
}

SourceLocation locate(std::string_view text, const LineStarts& lines, uint64_t offset) {
    uint64_t line = lines.line_index(offset);
    // line_index always yields an existing line, so the range is present.
    uint64_t start = lines.line_range(line, text.size())->start;
    // The column counts characters from the line start to the offset, clamped to the text, plus
    // one.
    return SourceLocation{line + 1, count_utf8_chars(text, start, std::min<uint64_t>(offset, text.size())) + 1};
}

// Checks the offset against the text, then builds line and column from file_source, line_index and
// line_range, so a source that overrides those needs no location of its own.
Result<SourceLocation, RenderError> DiagnosticSources::location(uint64_t file, uint64_t offset) const {
    std::string_view text = ANVIL_TRY(file_source(file));
    if (offset > text.size())
        return unexpected(RenderError{RenderError::Kind::IndexTooLarge, offset, text.size()});
    uint64_t line = ANVIL_TRY(line_index(file, offset));
    ByteRange range = ANVIL_TRY(line_range(file, line));
    return SourceLocation{line + 1, count_utf8_chars(text, range.start, offset) + 1};
}

// The line starts are found once, here, and reused by every query.
SingleSource::SingleSource(std::string_view name, std::string_view text, uint64_t id)
    : name_(name), text_(text), id_(id), lines_(text) {}

// Any id but the one given at construction is FileMissing, with given and max left 0.
Result<void, RenderError> SingleSource::check(uint64_t file) const {
    if (file != id_) return unexpected(RenderError{RenderError::Kind::FileMissing, 0, 0});
    return {};
}

Result<std::string_view, RenderError> SingleSource::file_name(uint64_t file) const {
    ANVIL_TRY(check(file));
    return name_;
}

Result<std::string_view, RenderError> SingleSource::file_source(uint64_t file) const {
    ANVIL_TRY(check(file));
    return text_;
}

Result<uint64_t, RenderError> SingleSource::line_index(uint64_t file, uint64_t offset) const {
    ANVIL_TRY(check(file));
    // An offset equal to the text's size is allowed: it is the end of the text.
    if (offset > text_.size())
        return unexpected(RenderError{RenderError::Kind::IndexTooLarge, offset, text_.size()});
    return lines_.line_index(offset);
}

Result<ByteRange, RenderError> SingleSource::line_range(uint64_t file, uint64_t line) const {
    ANVIL_TRY(check(file));
    // The line number is checked by LineStarts::line_range.
    return lines_.line_range(line, text_.size());
}

Result<SourceLocation, RenderError> SingleSource::location(uint64_t file, uint64_t offset) const {
    ANVIL_TRY(check(file));
    if (offset > text_.size())
        return unexpected(RenderError{RenderError::Kind::IndexTooLarge, offset, text_.size()});
    return locate(text_, lines_, offset);
}

// Never wins over everything and a non-empty NO_COLOR over Always; Auto then needs isatty to
// report a terminal.
bool use_colour(ColourChoice choice, int fd) {
    if (choice == ColourChoice::Never) return false;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return false;
    return choice == ColourChoice::Always || isatty(fd) == 1;
}

Result<void, RenderError> render_diagnostic(std::string& out, const Diagnostic& diagnostic,
                                            const DiagnosticSources& sources,
                                            const RenderOptions& options) {
    // Files in the order their labels first appear, the primary label's file first.
    std::vector<uint64_t> files;
    // Only the first primary label's file goes first; the loop below then adds each other file
    // once, in the order labels name it.
    for (const DiagnosticLabel& label : diagnostic.labels) {
        if (label.style == LabelStyle::Primary) {
            files.push_back(label.file);
            break;
        }
    }
    for (const DiagnosticLabel& label : diagnostic.labels)
        if (std::find(files.begin(), files.end(), label.file) == files.end()) files.push_back(label.file);

    std::vector<FileGroup> groups;
    // The largest digit count over the shown line numbers of every group, so all groups share one
    // gutter width; with no labels it stays 0.
    size_t gutter = 0;
    for (uint64_t file : files) {
        // All groups are placed before anything is written, so a label that fails here leaves
        // `out` unchanged.
        groups.push_back(ANVIL_TRY(place_labels(file, diagnostic, sources)));
        for (uint64_t line : groups.back().lines) gutter = std::max(gutter, digits(line + 1));
    }

    Row header;
    // The header is the severity word, the code in brackets when not empty, then ": " and the
    // message's first line; later message lines follow on rows of their own, not indented.
    std::string head(severity_word(diagnostic.severity));
    if (!diagnostic.code.empty()) {
        head += '[';
        append_printable(head, diagnostic.code, true);
        head += ']';
    }
    header.add(Style::Severity, head);
    std::vector<std::string_view> message_lines = split_lines(diagnostic.message);
    std::string first;
    append_printable(first, message_lines[0], true);
    header.add(Style::Message, ": " + first);
    header.write(out, options, diagnostic.severity);
    for (size_t i = 1; i < message_lines.size(); ++i) {
        Row more;
        std::string text;
        append_printable(text, message_lines[i], true);
        more.add(Style::Message, text);
        more.write(out, options, diagnostic.severity);
    }

    SnippetWriter writer(out, options, diagnostic.severity, gutter);
    for (size_t i = 0; i < groups.size(); ++i) ANVIL_TRY(writer.write_group(groups[i], i == 0, sources));
    if (!diagnostic.notes.empty()) {
        // The gutter bar before the notes only appears when source was shown; without groups the
        // notes start at " = " with a 0-wide gutter.
        if (!groups.empty()) writer.gutter_row();
        writer.note_rows(diagnostic.notes);
    }
    // The trailing "\n" gives the blank line that ends every rendered diagnostic.
    out.push_back('\n');
    return {};
}

void write_to_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace anvil::util
