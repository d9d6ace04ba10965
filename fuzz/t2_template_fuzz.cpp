// Templates from random bytes: parsing never crashes, what parses displays as a text that parses
// to the same template, and resolving and writing it against a small fact map never fails badly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "t2/facts/template_string.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = t2::parse_template(text);
    if (!parsed) {
        if (parsed.error().message().empty()) std::abort();
        return 0;
    }
    std::string shown = t2::display_template(*parsed);
    if (shown != text) std::abort();  // parsed texts hold only text and queries
    auto again = t2::parse_template(shown);
    if (!again || !t2::same_template(*again, *parsed)) std::abort();

    static const t2::FactMap facts = [] {
        t2::FactMap map;
        map.insert(std::string_view("a"), t2::WorldFact::string("x"));
        map.insert(std::string_view("n"), t2::WorldFact::i64(4));
        map.insert(std::string_view("f"), t2::WorldFact::f32(2.5f));
        map.insert(std::string_view("u"), t2::WorldFact::undefined());
        return map;
    }();
    std::string out;
    (void)t2::resolve_template(*parsed, facts, out);
    (void)t2::resolve_template_value(*parsed, facts);
    out.clear();
    bool flagged = t2::format_template(*parsed, facts, out);
    if (auto partial = t2::partially_resolve_template(*parsed, facts)) {
        std::string written;
        if (t2::format_template(*partial, facts, written) != flagged || written != out) std::abort();
    }
    return 0;
}
