/*
 * Writes the texts that host errors print. Quoted debug text comes from anvil's quoting helper,
 * and integers are written in decimal. Floats use the JSON form inside debug texts and the display
 * form inside messages. `stop_with_debug` joins a label and a debug text as "what: debug" and
 * hands the result to `anvil::fatal`.
 */
#include "velmora/host/host_error.hpp"

#include "anvil/util/debug_text.hpp"
#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/float_text.hpp"

namespace velmora::host {

void write_debug_text(std::string& out, std::string_view text) { anvil::util::append_debug_quoted(out, text); }

std::string debug_text(std::string_view text) {
    std::string s;
    write_debug_text(s, text);
    return s;
}

namespace host_error_detail {

void write_integer(std::string& out, int64_t v) { anvil::stdlib::append_int(out, v); }

void write_unsigned(std::string& out, uint64_t v) { anvil::stdlib::append_uint(out, v); }

// `debug` is true when the float fills a "{:?}" placeholder or sits inside a debug text, and false
// for a plain message.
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

}  // namespace velmora::host
