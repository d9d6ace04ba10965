// Random text through the escape stripper: the result is never longer than the text, and valid
// UTF-8 stays valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "anvil/util/utf8_scan.hpp"
#include "velmora/runner/api/terminal_escapes.hpp"

namespace {

bool valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const anvil::util::Utf8Char c = anvil::util::decode_utf8_at(text, i);
        if (c.code_point == U'\uFFFD' && text.substr(i, 3) != "\xEF\xBF\xBD") return false;
        i += c.length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out;
    velmora::runner::api::strip_terminal_escapes(text, out);
    if (out.size() > text.size()) std::abort();
    if (!velmora::runner::api::has_terminal_escapes(text) && out != text) std::abort();
    if (valid_utf8(text) && !valid_utf8(out)) std::abort();
    // Stripping twice takes out what the first pass joined, never more than it had.
    std::string again;
    velmora::runner::api::strip_terminal_escapes(out, again);
    if (again.size() > out.size()) std::abort();
    return 0;
}
