/*
 * Formats host values into stop-message text: strings as double-quoted debug text, and integers
 * and floats through the anvil standard library formatters. It also stops the program with a
 * message that joins a description to such a debug text.
 */
#include "velmora/runner/host_error.hpp"

#include "anvil/compiler/lexer.hpp"
#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/float_text.hpp"

namespace velmora::runner {

// Appends `text` in double quotes. Printable ASCII is walked byte by byte, and anything else is
// walked one decoded UTF-8 sequence at a time.
void write_debug_text(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Space through tilde is copied as is, with a backslash put before a double quote or a
        // backslash, so a"b becomes a\"b.
        if (b >= 0x20 && b < 0x7f) {
            if (b == '"' || b == '\\') out += '\\';
            out += char(b);
            ++i;
            continue;
        }
        // Everything else takes the escape a character in single quotes takes, quotes dropped.
        const auto [code_point, length] = anvil::stdlib::utf8::decode_first(text.substr(i));
        const std::string quoted = anvil::compiler::quote_char(code_point);
        out.append(quoted, 1, quoted.size() - 2);
        // Advances by the byte length of the decoded sequence, so a multi-byte character is
        // escaped once and not byte by byte.
        i += length;
    }
    out += '"';
}

std::string debug_text(std::string_view text) {
    std::string s;
    write_debug_text(s, text);
    return s;
}

namespace host_error_detail {

void write_integer(std::string& out, int64_t v) { anvil::stdlib::append_int(out, v); }

void write_unsigned(std::string& out, uint64_t v) { anvil::stdlib::append_uint(out, v); }

void write_float(std::string& out, double v, bool debug) {
    if (debug) vm::format_float_json(out, v);
    else vm::format_float_display(out, v);
}

}  // namespace host_error_detail

void stop_with_debug(std::string_view what, std::string_view debug) {
    std::string message(what);
    message += ": ";
    message += debug;
    anvil::fatal(message);
}

}  // namespace velmora::runner
