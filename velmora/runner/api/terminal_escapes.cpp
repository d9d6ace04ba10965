#include "velmora/runner/api/terminal_escapes.hpp"

#include <cstring>

#include "anvil/util/utf8_scan.hpp"

namespace velmora::runner::api {

namespace {

constexpr char kEsc = '\x1b';

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool has_terminal_escapes(std::string_view text) {
    return !text.empty() && std::memchr(text.data(), kEsc, text.size()) != nullptr;
}

void strip_terminal_escapes(std::string_view text, std::string& out) {
    size_t i = 0;
    while (i < text.size()) {
        const void* found = std::memchr(text.data() + i, kEsc, text.size() - i);
        const size_t esc = found ? size_t(static_cast<const char*>(found) - text.data()) : text.size();
        out.append(text.data() + i, esc - i);
        if (esc == text.size()) return;
        i = esc + 1;
        if (i == text.size()) return;  // a lone ESC at the end
        if (text[i] == '[') {
            // A control sequence: letters never occur inside a multi-byte character, so stopping
            // after one keeps the rest of the text whole.
            ++i;
            while (i < text.size() && !is_ascii_letter(text[i])) ++i;
            if (i < text.size()) ++i;
        } else {
            i += anvil::util::decode_utf8_at(text, i).length;
        }
    }
}

}  // namespace velmora::runner::api
