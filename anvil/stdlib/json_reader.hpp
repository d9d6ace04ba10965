#pragma once
// The JSON text reader: a recursive-descent parser over bytes that hands what it reads to a
// builder, so the same reader makes documents for the host and script values for `json_parse`.
// Strings without escapes are handed over as views of the input; escaped ones are decoded into
// one reused scratch buffer.
//
// Messages and positions follow one fixed convention: an error found at a byte the reader only
// looked at reports that byte's column; an error found after consuming a byte reports the column
// of the last byte consumed. Lines and columns are 1-based and count bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/util/result.hpp"

namespace anvil::stdlib {

// Arrays and objects may nest this deep; one more level fails with "recursion limit exceeded".
inline constexpr uint32_t kMaxJsonDepth = 127;

struct JsonReadError {
    static constexpr std::string_view kind_name = "JsonError";
    enum class Code : uint8_t {
        EofWhileParsingList,
        EofWhileParsingObject,
        EofWhileParsingString,
        EofWhileParsingValue,
        ExpectedColon,
        ExpectedListCommaOrEnd,
        ExpectedObjectCommaOrEnd,
        ExpectedSomeIdent,
        ExpectedSomeValue,
        InvalidEscape,
        InvalidNumber,
        NumberOutOfRange,
        InvalidUnicodeCodePoint,
        ControlCharacterWhileParsingString,
        KeyMustBeAString,
        LoneLeadingSurrogateInHexEscape,
        TrailingComma,
        TrailingCharacters,
        UnexpectedEndOfHexEscape,
        RecursionLimitExceeded,
        ListTooLong,  // more than `kMaxElements` values in one array
        Stopped,      // the builder asked the reader to stop (see `JsonParser`)
    };
    Code code;
    uint64_t line;
    uint64_t column;

    static std::string_view message(Code code);
    // The message, then " at line L column C".
    void display(std::string& out) const;
    std::string to_string() const;
};

// What the reader hands its results to. Values come in document order; `end_array(n)` and
// `end_object(n)` close the last n values (objects: the last n key / value pairs). Views are valid
// only during the call.
//   void null(); void boolean(bool); void unsigned_integer(uint64_t); void integer(int64_t);
//   void number(double); void string(std::string_view); void key(std::string_view);
//   void begin_array(); void end_array(size_t n); void begin_object(); void end_object(size_t n);
// A builder may also have `bool should_stop() const`, asked between the members of arrays and
// objects; when it answers true the reader ends with `Stopped`.

template <class Builder>
class JsonParser {
public:
    JsonParser(std::string_view text, Builder& builder) : text_(text), builder_(builder) {}

    // One value, then nothing but white space.
    Result<void, JsonReadError> parse_document();

private:
    using Code = JsonReadError::Code;
    using Read = Result<void, JsonReadError>;

    Read parse_value();
    Read parse_array();
    Read parse_object();
    Read parse_ident(std::string_view rest);
    Read parse_number(bool positive, size_t start);
    Result<std::string_view, JsonReadError> parse_string();
    Read parse_escape();
    Result<uint16_t, JsonReadError> decode_hex_escape();

    bool at_end() const { return pos_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
    // The next byte that is not white space, without consuming it; -1 at the end.
    int skip_white_space();

    // At the last byte consumed / at the byte looked at.
    Unexpected<JsonReadError> error(Code code) const { return unexpected(error_at(code, pos_)); }
    Unexpected<JsonReadError> peek_error(Code code) const {
        return unexpected(error_at(code, pos_ + 1 < text_.size() ? pos_ + 1 : text_.size()));
    }
    JsonReadError error_at(Code code, size_t index) const;

    std::string_view text_;
    Builder& builder_;
    size_t pos_ = 0;
    uint32_t remaining_depth_ = kMaxJsonDepth + 1;
    std::string scratch_;
};

// Reads a document.
Result<JsonValue, JsonReadError> read_json(std::string_view text);

}  // namespace anvil::stdlib

#include "anvil/stdlib/json_reader_inl.hpp"
