// The dialogue sources' spanned TOML reader: never crashes or hangs, every span lies inside the
// text and slices back to its key or value, and where toml++ also reads the text the values are
// the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "anvil/util/utf8_scan.hpp"
#include "t2/source/toml_spans.hpp"
#include "t2/testing/toml_checks.hpp"

namespace {

// toml++ takes Unicode blanks (U+00A0, U+FEFF, ...) for white space where TOML allows only space
// and tab, so texts holding one are not compared.
bool has_unicode_blank(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        auto c = anvil::util::decode_utf8_at(text, pos);
        char32_t cp = c.code_point;
        if (cp == 0x85 || cp == 0xA0 || cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200B) ||
            cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x2060 || cp == 0x3000 ||
            cp == 0xFEFF)
            return true;
        pos += c.length;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = t2::read_toml_spans(text, 3);
    if (!read) {
        if (read.error().offset > size) std::abort();
        return 0;
    }
    auto problems = t2::test_support::check_spans(*read, text, 3);
    if (!has_unicode_blank(text)) {
        auto differences = t2::test_support::compare_with_toml_plus_plus(*read, text);
        if (differences) problems.insert(problems.end(), differences->begin(), differences->end());
    }
    if (problems.empty()) return 0;
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    std::abort();
}
