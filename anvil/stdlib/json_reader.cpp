/*
 * Gives each JsonReadError code its fixed message and renders an error as that message followed by
 * its line and column. read_json connects the template parser to a JsonDocumentBuilder: the parser
 * sends each value to the builder as it reads it, and the finished document is taken from the
 * builder only after parse_document succeeds.
 */
#include "anvil/stdlib/json_reader.hpp"

#include "anvil/stdlib/errors.hpp"

namespace anvil::stdlib {

// The switch names every enumerator, so the fallback text is reached only by a code value outside
// the enum, such as one cast from an integer.
std::string_view JsonReadError::message(Code code) {
    switch (code) {
        case Code::EofWhileParsingList: return "EOF while parsing a list";
        case Code::EofWhileParsingObject: return "EOF while parsing an object";
        case Code::EofWhileParsingString: return "EOF while parsing a string";
        case Code::EofWhileParsingValue: return "EOF while parsing a value";
        case Code::ExpectedColon: return "expected `:`";
        case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case Code::ExpectedSomeIdent: return "expected ident";
        case Code::ExpectedSomeValue: return "expected value";
        case Code::InvalidEscape: return "invalid escape";
        case Code::InvalidNumber: return "invalid number";
        case Code::NumberOutOfRange: return "number out of range";
        case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case Code::ControlCharacterWhileParsingString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::KeyMustBeAString: return "key must be a string";
        case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
        case Code::TrailingComma: return "trailing comma";
        case Code::TrailingCharacters: return "trailing characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case Code::RecursionLimitExceeded: return "recursion limit exceeded";
        case Code::ListTooLong: return "array longer than the limit of 134217728 elements";
        case Code::Stopped: return "reading stopped by its caller";
    }
    return "invalid JSON";
}

void JsonReadError::display(std::string& out) const {
    out += message(code);
    out += " at line ";
    append_uint(out, line);
    out += " column ";
    append_uint(out, column);
}

std::string JsonReadError::to_string() const {
    std::string s;
    display(s);
    return s;
}

// The builder must outlive the parser, which holds it by reference. ANVIL_TRY returns the parse
// error early, so take() runs only after a complete, well-formed document has been read.
Result<JsonValue, JsonReadError> read_json(std::string_view text) {
    JsonDocumentBuilder builder;
    JsonParser<JsonDocumentBuilder> parser(text, builder);
    ANVIL_TRY(parser.parse_document());
    return builder.take();
}

}  // namespace anvil::stdlib
