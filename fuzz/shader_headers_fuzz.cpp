// Random bytes as a shader source for the import expander: an expansion names a missing snippet
// only when the source imports one; a source without imports comes back line by line; an
// expansion never grows past its lines and the snippets they name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kiln/klr/shader_program.hpp"

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// The source's lines with "\r\n" read as a break, each ending in "\n".
std::string lines_of(std::string_view text) {
    std::string out;
    text = trim(text);
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kiln::klr::ShaderSnippets* snippets = new kiln::klr::ShaderSnippets(kiln::klr::shader_header_snippets(
        {{"alpha_cutoff", "uniform float u_AlphaCutoff;\n"}, {"", "// nameless\n"}, {"nested", "#import frag_header\n"}}));
    static const std::size_t largest = [] {
        std::size_t n = 0;
        for (const auto& [name, text] : *snippets) n = std::max(n, text.size());
        return n;
    }();

    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const auto out = kiln::klr::shader_source_with_headers(*snippets, source);
    const bool imports = source.find("#import") != std::string_view::npos;
    if (!out) {
        if (!imports || snippets->contains(out.error())) std::abort();
        return 0;
    }
    if (!imports && *out != lines_of(source)) std::abort();
    if (!out->empty() && out->back() != '\n') std::abort();
    if (out->size() > size + (size + 1) * (largest + 1)) std::abort();
    return 0;
}
