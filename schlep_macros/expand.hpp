#pragma once
// Tag macros: a text may hold several variants of one sentence, each group of words set off by an
// opening and a closing tag naming the variant ("<he>him</he><she>her</she><else>them</else>").
// `expand` reads such a text and gives one complete text per tag name. It is a pure function of
// its input and keeps no state between calls.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "anvil/util/result.hpp"

namespace schlep_macros {

enum class TokKind : uint8_t {
    LeftCaret,       // "<" not directly followed by "/"
    LeftCaretSlash,  // "</"
    RightCaret,      // ">"
    Char,            // any other character
};

// A token and where it lies in the text (byte offsets); a `Char` is one UTF-8 sequence (a byte
// that starts no well-formed sequence is a character of its own).
struct Tok {
    TokKind kind;
    size_t start;
    size_t end;
};

// Splits a text into tokens, one at a time.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}
    // The next token, or none at the end of the text.
    bool next(Tok& out);
    std::string_view text() const { return text_; }
    size_t position() const { return pos_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// A tag: `else`, or any other name (spaces included, also empty).
struct MacroTag {
    bool is_else = false;
    std::string name;  // empty for `else`

    static MacroTag from_name(std::string_view name);
    // The name a variant is filed under: "else" for the else tag.
    std::string_view variant_name() const { return is_else ? std::string_view("else") : std::string_view(name); }
    // `Else`, or `Macro("name")`.
    std::string debug() const;
    friend bool operator==(const MacroTag&, const MacroTag&) = default;
};

// A chunk of a text: a run of plain characters, an opening tag or a closing tag.
struct MacroNode {
    enum class Kind : uint8_t { Text, Open, Close };
    Kind kind = Kind::Text;
    std::string text;  // of `Text`
    MacroTag tag;      // of `Open` and `Close`

    // `Text("…")`, `Open(Else)`, `Close(Macro("he"))`.
    std::string debug() const;
};

struct Plain {
    std::string text;
    friend bool operator==(const Plain&, const Plain&) = default;
};

// Every variant by name, the else branch under "else"; listed in byte order of the names.
struct Macros {
    std::map<std::string, std::string, std::less<>> variants;
    friend bool operator==(const Macros&, const Macros&) = default;
};

// `Plain` when the text has no group.
using Expansion = std::variant<Plain, Macros>;

// Why a text could not be expanded; `message()` is the text shown for it.
struct MacroError {
    enum class Kind : uint8_t { MacroMismatch, UnexpectedChunk, ExpectedToken, UnexpectedToken, UnexpectedEndOfInput };
    Kind kind;
    size_t offset = 0;      // where in the text the problem was found
    std::string expected;   // MacroMismatch: the opening name; ExpectedToken: the token required
    std::string found;      // MacroMismatch: the closing name; UnexpectedChunk: the chunk's debug form;
                            // UnexpectedToken: the token found

    std::string message() const;
    std::string_view kind_name() const;
};

// The text's variants; the first problem found ends the expansion.
anvil::Result<Expansion, MacroError> expand(std::string_view text);

}  // namespace schlep_macros
