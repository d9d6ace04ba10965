/*
 * Reads TOML text into a tree of SourceValue and SourceTable nodes in which every value and key
 * keeps its byte span. TomlSpanReader first checks that the whole text is valid UTF-8, then reads
 * line by line: comments, `[header]` and `[[header]]` sections, and `key = value` lines that go
 * into the current section's table. Per-table read flags record how each table came to exist, so
 * redefinitions and extensions that are not allowed are rejected. Spans of enclosing sections grow
 * as their contents are read. Only the first failure is kept; make_error turns its byte offset
 * into a line and a character column.
 */
#include "t2/source/toml_spans.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anvil/util/utf8_scan.hpp"

namespace t2 {

namespace {

// Table states while a text is read.
enum : uint8_t {
    // Both flags make a later `[header]` of the same table fail, because open_section accepts only
    // flags of 0. Dotted keys may still extend kDottedPending tables but not kExplicit ones.
    // finish_pending turns the first into the second at the next header.
    kExplicit = 1,       // defined by a [header], or by dotted keys of an earlier section
    kDottedPending = 2,  // made by dotted keys of the section being read
    // Blocks every later addition: dotted keys, headers walking through the table, and
    // redefinition.
    kFrozen = 4,         // an inline table: complete once its `}` is read
};

// Also serves number(), which gathers a whole numeric token from these characters plus '+' and
// '.', and validates it afterwards.
bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tab is allowed. Newline and carriage return count as control characters, so copy_run stops at
// them and lets each caller decide.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Returns -1 for a non-digit or a digit not below `base`: '9' with base 8 gives -1, and 'f' with
// base 16 gives 15.
int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Digits of `base` with single underscores between them.
bool digits_ok(std::string_view s, int base) {
    // Because the last character is never '_', the look-ahead `s[i + 1]` below stays in range.
    if (s.empty() || s.front() == '_' || s.back() == '_') return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (s[i + 1] == '_') return false;
        } else if (digit_value(s[i], base) < 0) {
            return false;
        }
    }
    return true;
}

using U128 = unsigned __int128;
// The largest signed 128-bit value, 2^127 - 1.
constexpr U128 kI128Max = ~U128(0) >> 1;

// The magnitude of validated digits, or none past 128 bits.
std::optional<U128> magnitude(std::string_view digits, int base) {
    U128 value = 0;
    const U128 limit = ~U128(0);
    for (char c : digits) {
        if (c == '_') continue;
        U128 d = static_cast<U128>(digit_value(c, base));
        // Without overflow, value * base + d <= limit exactly when value <= (limit - d) / base in
        // integer division. The check stops before the multiplication wraps.
        if (value > (limit - d) / static_cast<U128>(base)) return std::nullopt;
        value = value * static_cast<U128>(base) + d;
    }
    return value;
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

// A one-shot reader. read() moves root_ out, so each instance reads one text.
class TomlSpanReader {
public:
    TomlSpanReader(std::string_view text, FileId file) : text_(text), file_(file) {}

    anvil::Result<SourceValue, TomlReadError> read() {
        if (!read_document()) return anvil::unexpected(make_error());
        return SourceValue::table(std::move(root_));
    }

private:
    struct KeyPart {
        std::string text;
        size_t start = 0;
        size_t end = 0;
    };

    // ---- positions and errors

    SourceSpan span(size_t start, size_t end) const { return SourceSpan{file_, start, end}; }
    // Past the end peek returns '\0'. Callers that test for a character which '\0' could match
    // also test at_end.
    bool at_end(size_t ahead = 0) const { return pos_ + ahead >= text_.size(); }
    char peek(size_t ahead = 0) const { return at_end(ahead) ? '\0' : text_[pos_ + ahead]; }

    // Keeps only the first message, so outer callers that pass a failure upward cannot overwrite
    // the precise inner one. It returns false so callers can write `return fail(...)`.
    bool fail(size_t offset, std::string message) {
        if (!error_message_) {
            error_message_ = std::move(message);
            error_offset_ = std::min(offset, text_.size());
        }
        return false;
    }

    TomlReadError make_error() const {
        TomlReadError error;
        error.offset = error_offset_;
        size_t line_start = 0;
        // Adds one to error.line for each newline before the offset, and remembers where the
        // error's line begins.
        for (size_t i = 0; i < error_offset_; ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                line_start = i + 1;
            }
        }
        // The column counts UTF-8 characters, not bytes, from the line start, plus one. A two-byte
        // character before the error therefore moves it by one column.
        error.column = anvil::util::count_utf8_chars(text_, line_start, error_offset_) + 1;
        error.message = *error_message_ + " at line " + std::to_string(error.line) + " column " +
                        std::to_string(error.column);
        return error;
    }

    // What stands at `at`, for messages.
    std::string found_at(size_t at) const {
        if (at >= text_.size()) return "end of input";
        char c = text_[at];
        if (c == '\n') return "a newline";
        if (c == '\r') return "a carriage return";
        if (is_control(static_cast<unsigned char>(c))) {
            static constexpr char kHex[] = "0123456789abcdef";
            auto u = static_cast<unsigned char>(c);
            std::string code = "\\u{";
            if (u >= 0x10) code += kHex[u >> 4];
            code += kHex[u & 0xF];
            return quoted(code + "}");
        }
        // Decodes one whole UTF-8 character, so a multibyte character is quoted intact rather than
        // split.
        anvil::util::Utf8Char ch = anvil::util::decode_utf8_at(text_, at);
        return quoted(text_.substr(at, ch.length));
    }

    bool check_depth(uint32_t depth, size_t at) {
        // A depth equal to kMaxTomlNesting is still accepted.
        if (depth <= kMaxTomlNesting) return true;
        return fail(at, "nesting deeper than " + std::to_string(kMaxTomlNesting) + " levels");
    }

    // ---- blanks, comments and line ends

    void skip_blanks() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }

    bool skip_comment() {
        if (peek() != '#') return true;
        ++pos_;
        while (!at_end()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            // Stops before "\n" or "\r\n" and leaves it for skip_newline. A lone '\r' counts as a
            // control character and fails.
            if (c == '\n' || (c == '\r' && peek(1) == '\n')) return true;
            if (is_control(c)) return fail(pos_, "control character " + found_at(pos_) + " in a comment");
            ++pos_;
        }
        return true;
    }

    // A lone '\r' is not a line end: the function returns false and leaves pos_ where it was.
    bool skip_newline() {
        if (peek() == '\n') {
            ++pos_;
            return true;
        }
        if (peek() == '\r' && peek(1) == '\n') {
            pos_ += 2;
            return true;
        }
        return false;
    }

    bool expect_line_end() {
        skip_blanks();
        if (!skip_comment()) return false;
        // End of input is an acceptable line end, so the last line needs no newline.
        if (at_end() || skip_newline()) return true;
        return fail(pos_, "expected a newline, found " + found_at(pos_));
    }

    // Between the elements of an array: blanks, comments and newlines.
    bool skip_array_space() {
        for (;;) {
            skip_blanks();
            if (!skip_comment()) return false;
            // Ends at the first character after any blanks and comments that is not a newline, so
            // arrays may span lines.
            if (!skip_newline()) return true;
        }
    }

    // ---- the document

    bool read_document() {
        // Skips this three-byte prefix when the text starts with it, so neither the UTF-8 pass nor
        // the reader sees it.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        // Validates UTF-8 over the whole text before reading anything, so later steps can treat
        // each byte range as well formed.
        for (size_t i = pos_; i < text_.size();) {
            // Runs of ASCII, eight bytes at a time.
            uint64_t word;
            // If no byte of the eight has its top bit set, all eight are ASCII. memcpy avoids an
            // unaligned load.
            if (i + 8 <= text_.size() && (std::memcpy(&word, text_.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
                i += 8;
                continue;
            }
            auto c = static_cast<unsigned char>(text_[i]);
            if (c < 0x80) {
                ++i;
                continue;
            }
            anvil::util::Utf8Char ch = anvil::util::decode_utf8_at(text_, i);
            // The decoder reports a bad byte as U+FFFD with length 1. A real U+FFFD in the text
            // takes three bytes and passes.
            if (ch.code_point == 0xFFFD && ch.length == 1) return fail(i, "invalid UTF-8");
            i += ch.length;
        }
        // The root spans the whole text. Key/value lines before the first header go into it.
        root_ = std::make_unique<SourceTable>(span(0, text_.size()));
        current_ = root_.get();
        while (!at_end()) {
            skip_blanks();
            if (at_end()) break;
            char c = text_[pos_];
            if (c == '#') {
                if (!skip_comment() || !expect_line_end()) return false;
            } else if (c == '\n' || c == '\r') {
                // Here '\r' reaches skip_newline only when a newline does not follow it.
                if (!skip_newline()) return fail(pos_, "expected a newline, found a carriage return");
            } else if (c == '[') {
                // Two opening brackets start an array-of-tables header, one starts a table header.
                // Either must end its line.
                if (!(peek(1) == '[' ? array_header() : table_header()) || !expect_line_end()) return false;
            } else {
                if (!key_value(current_, current_depth_, false) || !expect_line_end()) return false;
            }
        }
        return true;
    }

    // ---- keys

    bool parse_key(std::vector<KeyPart>& parts) {
        parts.clear();
        for (;;) {
            skip_blanks();
            KeyPart part;
            part.start = pos_;
            char c = peek();
            if (c == '"' || c == '\'') {
                // Three equal quotes would open a multi-line string, which cannot name a key.
                if (peek(1) == c && peek(2) == c) return fail(pos_, "a multi-line string cannot be a key");
                if (!(c == '"' ? basic_string(part.text) : literal_string(part.text))) return false;
            } else if (!at_end() && is_bare_key_char(c)) {
                while (!at_end() && is_bare_key_char(text_[pos_])) ++pos_;
                part.text.assign(text_.substr(part.start, pos_ - part.start));
            } else {
                return fail(pos_, "expected a key, found " + found_at(pos_));
            }
            // For quoted parts the span ends after the closing quote, so it covers the quotes.
            part.end = pos_;
            parts.push_back(std::move(part));
            skip_blanks();
            // Returns with pos_ after the trailing blanks, where the caller expects '=' or ']'.
            if (peek() != '.') return true;
            ++pos_;
        }
    }

    // A key path of `key = value` inside `table` (at `depth`); extends the spans of the enclosing
    // sections (unless inside an inline table, which keeps the span of its braces).
    bool key_value(SourceTable* table, uint32_t depth, bool in_inline) {
        // Inline tables nest key/values: one reused list of key parts per level.
        if (key_level_ == key_parts_.size()) key_parts_.emplace_back();
        // parse_value can recurse into inline tables, which call key_value again. Each level needs
        // its own parts list, because this level still reads `parts` after the value is parsed.
        std::vector<KeyPart>& parts = key_parts_[key_level_];
        ++key_level_;
        bool ok = key_value_with(parts, table, depth, in_inline);
        --key_level_;
        return ok;
    }

    // Reads the key and the value first, then walks the dotted parts, creating or entering tables,
    // and inserts the value under the last part.
    bool key_value_with(std::vector<KeyPart>& parts, SourceTable* table, uint32_t depth, bool in_inline) {
        if (!parse_key(parts)) return false;
        if (peek() != '=') return fail(pos_, "expected `=` after a key, found " + found_at(pos_));
        ++pos_;
        skip_blanks();
        std::optional<SourceValue> value;
        // The value sits one level below each key part: for `a.b.c = [1]` at depth 0, the array is
        // checked at depth 3.
        if (!parse_value(value, depth + static_cast<uint32_t>(parts.size()))) return false;
        // The end of the value, used to stretch every table this line enters.
        const uint64_t value_end = value->span().end;

        SourceTable* target = table;
        uint32_t at_depth = depth;
        // Entries from here on belong to this call. Nested calls made while parsing the value have
        // already popped theirs.
        size_t dotted_from = dotted_spans_.size();
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            KeyPart& part = parts[i];
            ++at_depth;
            std::optional<size_t> at = target->position_of(part.text);
            if (!at) {
                if (!check_depth(at_depth, part.start)) return false;
                // A table made by a dotted key spans from its key part to the value's end. Later
                // dotted keys in the section may widen it.
                auto made = new_table(span(part.start, value_end));
                // Later dotted keys in this section may add to it, and no header may define it.
                made->read_flags_ = kDottedPending;
                SourceTable* raw = made.get();
                // Inside an inline table these tables can only be reached through that table,
                // which is frozen once read, so they are never promoted.
                if (!in_inline) pending_.push_back(raw);
                target->insert(SourceKey{std::move(part.text), span(part.start, part.end)},
                               SourceValue::table(std::move(made)));
                target = raw;
            } else {
                SourceValue& existing = target->entries_[*at].value;
                // A scalar or an array under this part, arrays of tables included, cannot be
                // extended by a dotted key.
                if (!existing.is(ValueKind::Table)) return fail(part.start, "duplicate key: " + quoted(part.text));
                SourceTable* next = &existing.as_table();
                if (next->read_flags_ & kFrozen)
                    return fail(part.start, "cannot add keys to the inline table " + quoted(part.text));
                // A table closed by an earlier section, or defined by a header, cannot gain keys
                // through dotted keys.
                if (next->read_flags_ & kExplicit)
                    return fail(part.start, "dotted keys cannot add to the table " + quoted(part.text) +
                                                ", which is defined elsewhere");
                target = next;
            }
            // Covers new and existing tables alike, so each one's span reaches this value's end.
            dotted_spans_.push_back(&target->span_);
        }
        KeyPart& last = parts.back();
        // Any existing entry under the last part is a duplicate, tables included.
        if (target->position_of(last.text)) return fail(last.start, "duplicate key: " + quoted(last.text));
        target->insert(SourceKey{std::move(last.text), span(last.start, last.end)}, std::move(*value));
        for (size_t i = dotted_from; i < dotted_spans_.size(); ++i)
            dotted_spans_[i]->end = std::max(dotted_spans_[i]->end, value_end);
        // Pops this call's spans.
        dotted_spans_.resize(dotted_from);
        if (!in_inline)
            for (SourceSpan* s : chain_) s->end = std::max(s->end, value_end);
        return true;
    }

    // ---- [header] and [[header]] sections

    void finish_pending() {
        // Runs when a new header begins. Tables from the section just ended become explicit, so
        // later sections can no longer add dotted keys to them.
        for (SourceTable* t : pending_) t->read_flags_ = (t->read_flags_ & ~kDottedPending) | kExplicit;
        pending_.clear();
    }

    // pos_ is on '['. parse_key skips the blanks inside the brackets.
    bool table_header() {
        size_t start = pos_++;
        std::vector<KeyPart>& parts = header_parts_;
        if (!parse_key(parts)) return false;
        if (peek() != ']') return fail(pos_, "expected `]` to close the table header, found " + found_at(pos_));
        ++pos_;
        return open_section(parts, start, pos_, false);
    }

    // The error points at the second bracket when only the first is present: `[[a]` followed by a
    // newline reports the newline.
    bool array_header() {
        size_t start = pos_;
        pos_ += 2;
        std::vector<KeyPart>& parts = header_parts_;
        if (!parse_key(parts)) return false;
        if (peek() != ']' || peek(1) != ']') {
            size_t bad = peek() == ']' ? pos_ + 1 : pos_;
            return fail(bad, "expected `]]` to close the array of tables header, found " + found_at(bad));
        }
        pos_ += 2;
        return open_section(parts, start, pos_, true);
    }

    // Walks the header's parts from the root, then defines the last part as a table, or appends a
    // new element to an array of tables. That table becomes current_, and chain_ is rebuilt with
    // every span the header touches.
    bool open_section(const std::vector<KeyPart>& parts, size_t start, size_t end, bool array) {
        // The previous section ends here, before chain_ is cleared.
        finish_pending();
        chain_.clear();
        SourceTable* table = root_.get();
        uint32_t depth = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const KeyPart& part = parts[i];
            std::optional<size_t> at = table->position_of(part.text);
            if (!at) {
                if (!check_depth(++depth, part.start)) return false;
                // An implicit table made on the way, with flags 0, so a later header may still
                // define it: `[a.b]` then `[a]` is accepted.
                auto made = new_table(span(start, end));
                SourceTable* raw = made.get();
                table->insert(SourceKey{part.text, span(part.start, part.end)}, SourceValue::table(std::move(made)));
                table = raw;
            } else {
                SourceValue& existing = table->entries_[*at].value;
                if (existing.is(ValueKind::Table)) {
                    SourceTable* next = &existing.as_table();
                    if (next->read_flags_ & kFrozen)
                        return fail(part.start, "cannot add keys to the inline table " + quoted(part.text));
                    ++depth;
                    table = next;
                } else if (existing.is(ValueKind::Array) && existing.as_array().of_tables) {
                    SourceArray& tables = existing.as_array();
                    chain_.push_back(&tables.span);
                    // One level for the array and one for its element.
                    depth += 2;
                    table = &tables.items.back().as_table();
                } else {
                    return fail(part.start, "duplicate key: " + quoted(part.text));
                }
            }
            // Every table passed through is stretched to this header's end.
            chain_.push_back(&table->span_);
        }

        const KeyPart& last = parts.back();
        std::optional<size_t> at = table->position_of(last.text);
        if (!array) {
            if (!at) {
                if (!check_depth(++depth, last.start)) return false;
                auto made = new_table(span(start, end));
                made->read_flags_ = kExplicit;
                SourceTable* raw = made.get();
                table->insert(SourceKey{last.text, span(last.start, last.end)}, SourceValue::table(std::move(made)));
                table = raw;
            } else {
                SourceValue& existing = table->entries_[*at].value;
                // Only a table that earlier headers made on their way may be defined here.
                if (!existing.is(ValueKind::Table) || existing.as_table().read_flags_ != 0)
                    return fail(last.start, "duplicate key: " + quoted(last.text));
                table = &existing.as_table();
                // Marks it defined, so a second header for it fails.
                table->read_flags_ = kExplicit;
                ++depth;
            }
        } else {
            SourceArray* tables = nullptr;
            if (!at) {
                if (!check_depth(++depth, last.start)) return false;
                auto made = std::make_unique<SourceArray>();
                made->span = span(start, end);
                made->of_tables = true;
                tables = made.get();
                table->insert(SourceKey{last.text, span(last.start, last.end)}, SourceValue::array(std::move(made)));
            } else {
                SourceValue& existing = table->entries_[*at].value;
                // Only arrays made by `[[...]]` may grow. `a = [...]` followed by `[[a]]` is a
                // duplicate.
                if (!existing.is(ValueKind::Array) || !existing.as_array().of_tables)
                    return fail(last.start, "duplicate key: " + quoted(last.text));
                tables = &existing.as_array();
                ++depth;
            }
            // At the root, `[[a]]` puts the array at depth 1 and the new element at depth 2.
            if (!check_depth(++depth, last.start)) return false;
            chain_.push_back(&tables->span);
            auto element = new_table(span(start, end));
            element->read_flags_ = kExplicit;
            table = element.get();
            tables->items.push_back(SourceValue::table(std::move(element)));
        }
        chain_.push_back(&table->span_);
        // New tables already end here. Existing ones, and arrays of tables, are stretched to this
        // header.
        for (SourceSpan* s : chain_) s->end = std::max<uint64_t>(s->end, end);
        // Later key/value lines go into this table, at this depth.
        current_ = table;
        current_depth_ = depth;
        return true;
    }

    // Tables mostly hold a few entries: room for them from the start saves the early regrowths.
    static std::unique_ptr<SourceTable> new_table(SourceSpan span) {
        // Four slots are reserved, as the comment above explains.
        auto table = std::make_unique<SourceTable>(span);
        table->entries_.reserve(4);
        return table;
    }

    // ---- values

    bool parse_value(std::optional<SourceValue>& out, uint32_t depth) {
        const size_t start = pos_;
        switch (peek()) {
            case '"': {
                std::string text;
                bool ok = (peek(1) == '"' && peek(2) == '"') ? multi_line_basic_string(text) : basic_string(text);
                if (!ok) return false;
                out.emplace(SourceValue::string(std::move(text), span(start, pos_)));
                return true;
            }
            case '\'': {
                std::string text;
                bool ok = (peek(1) == '\'' && peek(2) == '\'') ? multi_line_literal_string(text) : literal_string(text);
                if (!ok) return false;
                out.emplace(SourceValue::string(std::move(text), span(start, pos_)));
                return true;
            }
            case 't':
                // Only the exact word is read. `truex` reads as true, and the line end check then
                // fails at 'x'.
                if (text_.substr(pos_, 4) == "true") {
                    pos_ += 4;
                    out.emplace(SourceValue::boolean(true, span(start, pos_)));
                    return true;
                }
                break;
            case 'f':
                if (text_.substr(pos_, 5) == "false") {
                    pos_ += 5;
                    out.emplace(SourceValue::boolean(false, span(start, pos_)));
                    return true;
                }
                break;
            case '[': return array(out, depth);
            case '{': return inline_table(out, depth);
            // 'i' and 'n' start `inf` and `nan`. number() rejects anything else that starts with
            // them.
            case 'i':
            case 'n':
            case '+':
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                return number(out);
            default: break;
        }
        return fail(pos_, "expected a value, found " + found_at(pos_));
    }

    // Items go one level deeper. Newlines and comments may stand between items, and one trailing
    // comma is accepted: `[1, 2,]` ends when the loop meets ']'.
    bool array(std::optional<SourceValue>& out, uint32_t depth) {
        const size_t start = pos_++;
        if (!check_depth(depth, start)) return false;
        auto made = std::make_unique<SourceArray>();
        for (;;) {
            if (!skip_array_space()) return false;
            if (peek() == ']') break;
            std::optional<SourceValue> item;
            if (!parse_value(item, depth + 1)) return false;
            made->items.push_back(std::move(*item));
            if (!skip_array_space()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') break;
            return fail(pos_, "expected `,` or `]` in an array, found " + found_at(pos_));
        }
        // Steps over the closing ']'.
        ++pos_;
        made->span = span(start, pos_);
        out.emplace(SourceValue::array(std::move(made)));
        return true;
    }

    // Entries are separated by commas on one line. A newline fails, and so does a trailing comma,
    // because key_value then meets '}' where it expects a key. `{}` is accepted.
    bool inline_table(std::optional<SourceValue>& out, uint32_t depth) {
        const size_t start = pos_++;
        if (!check_depth(depth, start)) return false;
        // This span is a placeholder until the closing brace is read.
        auto made = new_table(span(start, start));
        skip_blanks();
        if (peek() != '}') {
            for (;;) {
                if (!key_value(made.get(), depth, true)) return false;
                skip_blanks();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == '}') break;
                return fail(pos_, "expected `,` or `}` in an inline table, found " + found_at(pos_));
            }
        }
        ++pos_;
        made->span_ = span(start, pos_);
        // The flags stay 0 while the entries are read, so dotted keys inside the braces can build
        // up nested tables. Once the brace closes, nothing may add to the table.
        made->read_flags_ = kFrozen;
        out.emplace(SourceValue::table(std::move(made)));
        return true;
    }

    // ---- strings

    bool escape(std::string& out) {
        const size_t start = pos_++;  // the backslash
        if (at_end()) return fail(start, "unterminated string");
        char e = text_[pos_++];
        switch (e) {
            case 'b': out += '\b'; return true;
            case 't': out += '\t'; return true;
            case 'n': out += '\n'; return true;
            case 'f': out += '\f'; return true;
            case 'r': out += '\r'; return true;
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case 'u':
            case 'U': {
                size_t digits = e == 'u' ? 4 : 8;
                char32_t cp = 0;
                for (size_t i = 0; i < digits; ++i) {
                    int d = digit_value(peek(i), 16);
                    if (d < 0 || at_end(i)) return fail(start, "invalid unicode escape, expected " +
                                                                   std::to_string(digits) + " hexadecimal digits");
                    cp = cp * 16 + static_cast<char32_t>(d);
                }
                // Surrogate code points and values above U+10FFFF are not scalar values and fail.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    return fail(start, "invalid unicode escape " + quoted(text_.substr(start, digits + 2)) +
                                           ", not a Unicode scalar value");
                // The hex digits are read through peek and consumed only once they are valid.
                pos_ += digits;
                anvil::util::append_utf8(out, cp);
                return true;
            }
            default:
                // An unknown escape is shown with the backslash and the whole UTF-8 character
                // after it.
                return fail(start, "invalid escape sequence " + quoted(text_.substr(start, 1 + anvil::util::decode_utf8_at(text_, start + 1).length)));
        }
    }

    // Copies the run of ordinary bytes at the position (none of `stops`, no control character).
    template <class Stop>
    void copy_run(std::string& out, Stop stop) {
        // Appends the whole run at once. It stops at a stop byte or at any control character,
        // newlines included, and leaves that byte for the caller.
        size_t from = pos_;
        while (!at_end()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (stop(c) || is_control(c)) break;
            ++pos_;
        }
        out.append(text_.substr(from, pos_ - from));
    }

    // pos_ is on the opening quote. The loop alternates runs of plain bytes with escapes until the
    // closing quote.
    bool basic_string(std::string& out) {
        const size_t start = pos_++;
        for (;;) {
            copy_run(out, [](unsigned char c) { return c == '"' || c == '\\'; });
            if (at_end()) return fail(start, "unterminated string");
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            // A line break inside a one-line string is reported at the opening quote.
            if (c == '\n' || c == '\r') return fail(start, "unterminated string");
            return fail(pos_, "control character " + found_at(pos_) + " in a string");
        }
    }

    bool literal_string(std::string& out) {
        const size_t start = pos_++;
        // A literal string has no escapes, so one run reaches the closing quote, the end, or a
        // control character.
        copy_run(out, [](unsigned char c) { return c == '\''; });
        if (peek() == '\'' && !at_end()) {
            ++pos_;
            return true;
        }
        if (at_end() || peek() == '\n' || peek() == '\r') return fail(start, "unterminated string");
        return fail(pos_, "control character " + found_at(pos_) + " in a string");
    }

    // A newline inside a multi-line string: "\n" or "\r\n", kept as "\n".
    bool multi_line_newline(std::string& out) {
        if (skip_newline()) {
            out += '\n';
            return true;
        }
        return false;
    }

    // The closing quotes of a multi-line string: up to two more quotes before them belong to it.
    // Returns true with the string finished, false (no error) when the quotes are content.
    bool closing_quotes(std::string& out, char quote, bool& finished) {
        // Counts the run of quotes. Fewer than three are content. Three to five close the string,
        // and the extra one or two belong to it: `""""` adds one `"` and closes. Six or more fail
        // at the sixth.
        size_t run = 0;
        while (peek(run) == quote && !at_end(run)) ++run;
        if (run < 3) {
            out.append(run, quote);
            pos_ += run;
            finished = false;
            return true;
        }
        if (run > 5) return fail(pos_ + 5, "too many quotes in a multi-line string");
        out.append(run - 3, quote);
        pos_ += run;
        finished = true;
        return true;
    }

    // A newline right after the opening quotes is dropped, so `"""` followed by a newline and `a`
    // gives "a".
    bool multi_line_basic_string(std::string& out) {
        const size_t start = pos_;
        pos_ += 3;
        skip_newline();
        for (;;) {
            copy_run(out, [](unsigned char c) { return c == '"' || c == '\\'; });
            if (at_end()) return fail(start, "unterminated multi-line string");
            char c = text_[pos_];
            if (c == '"') {
                bool finished = false;
                if (!closing_quotes(out, '"', finished)) return false;
                if (finished) return true;
            } else if (c == '\\') {
                // A backslash ending a line swallows the line break and the blanks after it.
                size_t after = pos_ + 1;
                while (after < text_.size() && (text_[after] == ' ' || text_[after] == '\t')) ++after;
                // A backslash followed only by blanks up to a line break removes itself, the
                // break, and every blank and blank line after it: `a \` then `   b` gives "a b".
                // Otherwise it is an ordinary escape.
                if (after < text_.size() &&
                    (text_[after] == '\n' || (text_[after] == '\r' && after + 1 < text_.size() && text_[after + 1] == '\n'))) {
                    pos_ = after;
                    for (;;) {
                        skip_blanks();
                        if (!skip_newline()) break;
                    }
                } else if (!escape(out)) {
                    return false;
                }
            } else if (!multi_line_newline(out)) {
                if (c == '\r') return fail(pos_, "a carriage return must be followed by a newline");
                return fail(pos_, "control character " + found_at(pos_) + " in a string");
            }
        }
    }

    // Reads like the basic form but without escapes, so backslashes are content.
    bool multi_line_literal_string(std::string& out) {
        const size_t start = pos_;
        pos_ += 3;
        skip_newline();
        for (;;) {
            copy_run(out, [](unsigned char c) { return c == '\''; });
            if (at_end()) return fail(start, "unterminated multi-line string");
            char c = text_[pos_];
            if (c == '\'') {
                bool finished = false;
                if (!closing_quotes(out, '\'', finished)) return false;
                if (finished) return true;
            } else if (!multi_line_newline(out)) {
                if (c == '\r') return fail(pos_, "a carriage return must be followed by a newline");
                return fail(pos_, "control character " + found_at(pos_) + " in a string");
            }
        }
    }

    // ---- numbers, and the date-times that look like them

    bool looks_like_date_time() const {
        // Four digits then '-' starts a date such as `1979-05-27`. Two digits then ':' starts a
        // time.
        size_t n = 0;
        while (is_digit(peek(n)) && !at_end(n)) ++n;
        return (n == 4 && peek(4) == '-') || (n == 2 && peek(2) == ':');
    }

    // Consumes the date-time only to quote it in the message. It never returns true, since a
    // SourceValue has no date-time kind.
    bool date_time() {
        const size_t start = pos_;
        auto part_of = [](char c) {
            return is_digit(c) || c == '-' || c == ':' || c == '.' || c == '+' || c == 'T' || c == 't' ||
                   c == 'Z' || c == 'z';
        };
        while (!at_end() && part_of(text_[pos_])) ++pos_;
        // A blank may stand between the date and the time.
        if (peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':') {
            ++pos_;
            while (!at_end() && part_of(text_[pos_])) ++pos_;
        }
        return fail(start, "invalid type: date-time " + quoted(text_.substr(start, pos_ - start)) +
                               ", expected a spanned value");
    }

    bool number(std::optional<SourceValue>& out) {
        if (looks_like_date_time()) return date_time();
        const size_t start = pos_;
        while (!at_end() && (is_bare_key_char(text_[pos_]) || text_[pos_] == '+' || text_[pos_] == '.')) ++pos_;
        const std::string_view token = text_.substr(start, pos_ - start);
        std::string_view body = token;
        bool negative = false;
        bool signed_ = !body.empty() && (body[0] == '+' || body[0] == '-');
        if (signed_) {
            negative = body[0] == '-';
            body.remove_prefix(1);
        }
        const SourceSpan where = span(start, pos_);
        // `inf` and `nan` take an optional sign. For nan the sign only flips the NaN.
        if (body == "inf" || body == "nan") {
            double v = body == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
            out.emplace(SourceValue::floating(negative ? -v : v, where));
            return true;
        }
        auto invalid = [&] { return fail(start, "invalid number " + quoted(token)); };
        // Prefixed integers cannot be signed. A bare "0x" is too short for this branch and fails
        // the decimal check.
        if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
            if (signed_) return invalid();
            int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
            std::string_view digits = body.substr(2);
            if (!digits_ok(digits, base)) return invalid();
            return integer(out, token, magnitude(digits, base), false, where);
        }
        // '.', 'e' or 'E' makes a float. Hex has been handled already, so 'e' among hex digits
        // never gets here.
        if (body.find_first_of(".eE") != std::string_view::npos) return floating(out, token, body, negative, where);
        if (!digits_ok(body, 10)) return invalid();
        // "0" and "+0" are accepted. "00", "012" and "0_1" fail.
        if (body.size() > 1 && body[0] == '0') return fail(start, "leading zeros are not allowed in " + quoted(token));
        return integer(out, token, magnitude(body, 10), negative, where);
    }

    bool integer(std::optional<SourceValue>& out, std::string_view token, std::optional<U128> value, bool negative,
                 SourceSpan where) {
        // A negative value may reach 2^63, so -9223372036854775808 fits. Negating through __int128
        // keeps that case from overflowing.
        const U128 limit = negative ? (U128(1) << 63) : (U128(1) << 63) - 1;
        if (value && *value <= limit) {
            int64_t v = negative ? static_cast<int64_t>(-static_cast<__int128>(*value)) : static_cast<int64_t>(*value);
            out.emplace(SourceValue::integer(v, where));
            return true;
        }
        // Values that fit 128 signed bits but not 64 report a type error: 9223372036854775808
        // does. Larger ones, or digits past 128 bits, are "too large".
        const U128 wide_limit = negative ? kI128Max + 1 : kI128Max;
        if (value && *value <= wide_limit)
            return fail(where.start, "invalid type: integer " + quoted(token) +
                                         ", expected string, integer, float, boolean, array, or table");
        return fail(where.start, "integer " + quoted(token) + " is too large");
    }

    // Checks each part: the whole part must be non-empty (so `.5` fails) and have no leading
    // zeros. A dot needs digits after it (so `1.` fails), and an exponent takes an optional sign
    // and digits (so `1e` fails).
    bool floating(std::optional<SourceValue>& out, std::string_view token, std::string_view body, bool negative,
                  SourceSpan where) {
        auto invalid = [&] { return fail(where.start, "invalid number " + quoted(token)); };
        size_t exp_at = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, exp_at);
        std::string_view exponent = exp_at == std::string_view::npos ? std::string_view() : body.substr(exp_at + 1);
        size_t dot = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, dot);
        std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
        if (!digits_ok(whole, 10)) return invalid();
        if (whole.size() > 1 && whole[0] == '0') return fail(where.start, "leading zeros are not allowed in " + quoted(token));
        if (dot != std::string_view::npos && !digits_ok(fraction, 10)) return invalid();
        if (exp_at != std::string_view::npos) {
            std::string_view exp_digits = exponent;
            if (!exp_digits.empty() && (exp_digits[0] == '+' || exp_digits[0] == '-')) exp_digits.remove_prefix(1);
            if (!digits_ok(exp_digits, 10)) return invalid();
        }

        std::string& plain = scratch_;
        plain.clear();
        if (negative) plain += '-';
        // Drops underscores and every '+': `+1_000.5e+3` becomes "1000.5e3".
        for (char c : body)
            if (c != '_' && c != '+') plain += c;
        // An exponent sign of '-' survives; '+' was dropped above, which from_chars needs.
        double value = 0;
        auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        // The digits have been checked already; this still fails unless from_chars read the whole
        // string.
        if (end != plain.data() + plain.size()) return invalid();
        // Out of range: a value too large fails, a value too small becomes zero with the sign
        // kept, so `1e-400` gives 0.0, `-1e-400` gives -0.0, and `1e400` fails.
        if (ec == std::errc::result_out_of_range) {
            if (overflows(whole, fraction, exponent)) return fail(where.start, "float " + quoted(token) + " is out of range");
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return invalid();
        }
        out.emplace(SourceValue::floating(value, where));
        return true;
    }

    // Whether an out-of-range decimal is too large (rather than too small) for a double.
    static bool overflows(std::string_view whole, std::string_view fraction, std::string_view exponent) {
        // Caps the exponent at 2^40 so that long exponent digit strings cannot overflow exp.
        int64_t exp = 0;
        bool exp_negative = !exponent.empty() && exponent[0] == '-';
        for (char c : exponent) {
            if (!is_digit(c)) continue;
            exp = std::min<int64_t>(exp * 10 + (c - '0'), int64_t(1) << 40);
        }
        if (exp_negative) exp = -exp;
        // The decimal exponent of the first significant digit.
        int64_t position = 0;
        for (char c : whole) {
            if (c == '_') continue;
            ++position;
            // Counts digits from the first nonzero one to the end of the whole part. With "12" and
            // exponent 400 that gives 400 + 2 > 0: too large. With "1" and exponent -400: -399,
            // too small.
            if (c != '0') return exp + (static_cast<int64_t>(std::count_if(whole.begin(), whole.end(), is_digit)) -
                                        (position - 1)) > 0;
        }
        int64_t zeros = 0;
        for (char c : fraction) {
            if (c == '_') continue;
            // Each zero after the dot lowers the magnitude by one: "0.001e-400" gives -402, too
            // small.
            if (c != '0') return exp - zeros > 0;
            ++zeros;
        }
        return false;
    }

    std::string_view text_;
    FileId file_;
    // Byte offset of the next character to read.
    size_t pos_ = 0;
    std::unique_ptr<SourceTable> root_;
    // Where top-level key/value lines go: the root until the first header, then that header's
    // table.
    SourceTable* current_ = nullptr;
    uint32_t current_depth_ = 0;
    // Spans of the containers from the root's entry down to the current section's table.
    std::vector<SourceSpan*> chain_;
    // A stack of spans of the tables that the current dotted key walks through.
    std::vector<SourceSpan*> dotted_spans_;
    // Tables made by dotted keys in the current section, waiting for finish_pending.
    std::vector<SourceTable*> pending_;
    std::deque<std::vector<KeyPart>> key_parts_;  // a deque: growing keeps the outer levels in place
    // How many key/value calls are nested right now, used as the index into key_parts_.
    size_t key_level_ = 0;
    std::vector<KeyPart> header_parts_;
    // Reused buffer for the cleaned-up float text.
    std::string scratch_;
    // Set once a failure is recorded. make_error reads it.
    std::optional<std::string> error_message_;
    size_t error_offset_ = 0;
};

// Builds a fresh reader for each call, since a reader serves one text.
anvil::Result<SourceValue, TomlReadError> read_toml_spans(std::string_view text, FileId file) {
    return TomlSpanReader(text, file).read();
}

}  // namespace t2
