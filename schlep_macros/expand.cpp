/*
 * Splits a text into variants marked by `<name>…</name>` tags. Text outside any tag goes into the
 * common text and is also appended to every variant opened so far. A newly opened variant starts
 * from the common text seen up to that point, and its tag content is then appended to it. Example:
 * "a<x>b</x>c<y>d</y>" gives x = "abc" and y = "acd". Text with no tags at all gives Plain.
 * `Lexer` separately cuts the text into caret and character tokens, and the Macro types supply the
 * debug and error text.
 */
#include "schlep_macros/expand.hpp"

#include <optional>
#include <utility>

#include "anvil/util/debug_text.hpp"
#include "anvil/util/utf8_scan.hpp"

namespace schlep_macros {

namespace {

// Bytes of the character at `i` (an ill-formed byte is a character of its own).
size_t char_length(std::string_view text, size_t i) { return anvil::util::decode_utf8_at(text, i).length; }

bool is_caret(char c) { return c == '<' || c == '>'; }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // The input is consumed by one forward pass over `pos_`. Tags cannot nest: after an opening
    // tag's content, the next token must be its "</".
    anvil::Result<Expansion, MacroError> run() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // A '>' outside a tag is an error.
            if (c == '>') return fail(MacroError::Kind::UnexpectedToken, pos_, "", ">");
            if (c != '<') {
                std::string_view run = chars();
                common_.append(run);
                // Appended to every existing variant as well, so each variant also carries the
                // text that follows it.
                for (auto& [name, text] : variants_) text.append(run);
                continue;
            }
            bool closing = pos_ + 1 < text_.size() && text_[pos_ + 1] == '/';
            size_t tag_start = pos_;
            pos_ += closing ? 2 : 1;
            auto tag = tag_rest();
            if (!tag) return anvil::unexpected(std::move(*error_));
            // A closing tag can only appear at top level when nothing is open, so it is reported
            // with its debug form, e.g. "Close(…)".
            if (closing) {
                MacroNode node{MacroNode::Kind::Close, {}, std::move(*tag)};
                return fail(MacroError::Kind::UnexpectedChunk, tag_start, "", node.debug());
            }
            std::string_view content = chars();
            // If a name repeats, the content is added to the existing variant: "<x>1</x>-<x>2</x>"
            // gives x = "1-2".
            auto [slot, fresh] = variants_.try_emplace(std::string(tag->variant_name()));
            if (fresh) slot->second = common_;
            slot->second.append(content);
            // Input that ends inside a tag's content is an error.
            if (pos_ >= text_.size()) return end_of_input();
            if (text_[pos_] != '<' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '/')
                return fail(MacroError::Kind::ExpectedToken, pos_, "</", "");
            size_t close_start = pos_;
            pos_ += 2;
            auto close = tag_rest();
            if (!close) return anvil::unexpected(std::move(*error_));
            // The closing tag must equal the opening one as a MacroTag; otherwise both variant
            // names are reported.
            if (!(*close == *tag))
                return fail(MacroError::Kind::MacroMismatch, close_start, std::string(tag->variant_name()),
                            std::string(close->variant_name()));
        }
        if (variants_.empty()) return Expansion(Plain{std::move(common_)});
        return Expansion(Macros{std::move(variants_)});
    }

private:
    // A run of plain characters from the current position.
    std::string_view chars() {
        size_t start = pos_;
        while (pos_ < text_.size() && !is_caret(text_[pos_])) pos_ += char_length(text_, pos_);
        return text_.substr(start, pos_ - start);
    }

    // A tag's name and its ">", after its "<" or "</".
    std::optional<MacroTag> tag_rest() {
        // The name is the run of characters up to the next caret and may be empty, as in "<>".
        std::string_view name = chars();
        if (pos_ >= text_.size()) {
            // The error is kept in `error_` because this function returns an optional; `run` moves
            // it out.
            error_ = MacroError{MacroError::Kind::UnexpectedEndOfInput, pos_, "", ""};
            return std::nullopt;
        }
        if (text_[pos_] != '>') {
            error_ = MacroError{MacroError::Kind::ExpectedToken, pos_, ">", ""};
            return std::nullopt;
        }
        ++pos_;
        return MacroTag::from_name(name);
    }

    anvil::Result<Expansion, MacroError> end_of_input() {
        return fail(MacroError::Kind::UnexpectedEndOfInput, pos_, "", "");
    }
    anvil::Result<Expansion, MacroError> fail(MacroError::Kind kind, size_t at, std::string expected,
                                              std::string found) {
        return anvil::unexpected(MacroError{kind, at, std::move(expected), std::move(found)});
    }

    std::string_view text_;
    // A byte offset into `text_`; errors report the position from here.
    size_t pos_ = 0;
    std::string common_;
    // std::less<> lets lookups use string views. The map is ordered by name, not by the order in
    // which variants appear.
    std::map<std::string, std::string, std::less<>> variants_;
    std::optional<MacroError> error_;
};

}  // namespace

bool Lexer::next(Tok& out) {
    if (pos_ >= text_.size()) return false;
    size_t start = pos_;
    char c = text_[pos_];
    // "</" is checked before "<" so that it becomes a single token. Each Tok holds the byte range
    // [start, end) of its token.
    if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        pos_ += 2;
        out = Tok{TokKind::LeftCaretSlash, start, pos_};
    } else if (c == '<') {
        ++pos_;
        out = Tok{TokKind::LeftCaret, start, pos_};
    } else if (c == '>') {
        ++pos_;
        out = Tok{TokKind::RightCaret, start, pos_};
    } else {
        pos_ += char_length(text_, pos_);
        out = Tok{TokKind::Char, start, pos_};
    }
    return true;
}

MacroTag MacroTag::from_name(std::string_view name) {
    // "else" becomes the else tag with an empty name; every other name, including "", becomes a
    // named macro.
    if (name == "else") return MacroTag{true, {}};
    return MacroTag{false, std::string(name)};
}

std::string MacroTag::debug() const {
    if (is_else) return "Else";
    return "Macro(" + anvil::util::debug_quoted(name) + ")";
}

std::string MacroNode::debug() const {
    switch (kind) {
        case Kind::Text: return "Text(" + anvil::util::debug_quoted(text) + ")";
        case Kind::Open: return "Open(" + tag.debug() + ")";
        case Kind::Close: return "Close(" + tag.debug() + ")";
    }
    // Reached only for a kind outside the enumeration.
    return {};
}

std::string MacroError::message() const {
    switch (kind) {
        case Kind::MacroMismatch: return "expected macro `" + expected + "` but got `" + found + "`";
        case Kind::UnexpectedChunk: return "did not expect chunk `" + found + "` in this position";
        case Kind::ExpectedToken: return "expected this to be '" + expected + "'";
        case Kind::UnexpectedToken: return "'" + found + "' is not valid in this position";
        case Kind::UnexpectedEndOfInput: return "reached the end of the file in the middle of parsing a statement";
    }
    return {};
}

std::string_view MacroError::kind_name() const {
    switch (kind) {
        case Kind::MacroMismatch: return "MacroMismatch";
        case Kind::UnexpectedChunk: return "UnexpectedChunk";
        case Kind::ExpectedToken: return "ExpectedToken";
        case Kind::UnexpectedToken: return "UnexpectedToken";
        case Kind::UnexpectedEndOfInput: return "UnexpectedEndOfInput";
    }
    return {};
}

// A fresh Parser is built for each call, so calls share no state.
anvil::Result<Expansion, MacroError> expand(std::string_view text) { return Parser(text).run(); }

}  // namespace schlep_macros
