// Tag-macro expansion of random bytes: never crashes, a text without groups comes back unchanged,
// and no variant holds a caret.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "schlep_macros/expand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = schlep_macros::expand(text);
    if (!result) {
        if (result.error().message().empty() || result.error().offset > size) std::abort();
        return 0;
    }
    if (auto* plain = std::get_if<schlep_macros::Plain>(&*result)) {
        if (plain->text != text) std::abort();
        return 0;
    }
    for (const auto& [name, variant] : std::get<schlep_macros::Macros>(*result).variants) {
        if (variant.find_first_of("<>") != std::string_view::npos) std::abort();
        if (variant.size() > size) std::abort();
    }
    return 0;
}
