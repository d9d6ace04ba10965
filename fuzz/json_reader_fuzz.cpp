// Random bytes as JSON text: every read ends in a document or an error with a message and a
// position inside the text; a document written out and read again is the same document, and its
// script value converts back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/json_reader.hpp"
#include "anvil/vm/context.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace anvil::stdlib;
    static anvil::vm::Interpreter interp;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = read_json(text);
    if (!doc) {
        const JsonReadError& e = doc.error();
        if (JsonReadError::message(e.code).empty() || e.line == 0 || e.column > size) std::abort();
        return 0;
    }
    std::string written = to_json_text(*doc);
    auto again = read_json(written);
    if (!again || !(*again == *doc)) std::abort();
    // Through script values and back: large unsigned numbers become floats on the first pass, so
    // the second pass must change nothing.
    anvil::vm::Context& cx = interp.context();
    auto once = value_to_json(cx, json_to_value(cx, *doc));
    if (!once) std::abort();
    auto twice = value_to_json(cx, json_to_value(cx, *once));
    if (!twice || !(*twice == *once)) std::abort();
    interp.collect_all();
    return 0;
}
