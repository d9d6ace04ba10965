#pragma once
// Names joined for messages: `a`, `b`, or `c`.

#include <string>
#include <string_view>

namespace t2 {

// No names give ""; one gives `a`; more give `a`, `b`, <conjunction> `c` (the comma stands after
// the first name even when there are only two).
template <class Names>
std::string list_names(const Names& names, std::string_view conjunction = "or") {
    std::string out;
    size_t count = 0;
    for (const auto& name : names) {
        (void)name;
        ++count;
    }
    size_t i = 0;
    for (const auto& name : names) {
        if (i > 0) {
            out += ' ';
            if (i + 1 == count) {
                out += conjunction;
                out += ' ';
            }
        }
        out += '`';
        out += std::string_view(name);
        out += '`';
        if (i + 1 < count) out += ',';
        ++i;
    }
    return out;
}

}  // namespace t2
