#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "anvil/util/diagnostic_render.hpp"
#include "zell/parser.hpp"

namespace zell {

std::string render_diagnostic(const Diagnostic& diagnostic, std::string_view text, std::string_view file_name,
                              bool colour) {
    namespace du = anvil::util;
    du::Diagnostic rendered;
    rendered.severity = du::DiagnosticSeverity::Error;
    rendered.message = diagnostic.message;
    if (diagnostic.label)
        rendered.labels.push_back(
            du::DiagnosticLabel::primary(0, diagnostic.label->start, diagnostic.label->end, diagnostic.label->message));
    const du::SingleSource source(file_name, text);
    std::string out;
    if (!du::render_diagnostic(out, rendered, source, du::RenderOptions{colour})) {
        // A label outside the text (which the parser never makes): the message alone.
        out = "error: " + diagnostic.message + "\n\n";
    }
    return out;
}

std::vector<ZellStmt> parse(std::string_view text, std::string_view file_name) {
    auto stmts = parse_source(text);
    if (stmts) return std::move(*stmts);
    const bool colour = anvil::util::use_colour(anvil::util::ColourChoice::Auto, STDERR_FILENO);
    const std::string report = render_diagnostic(stmts.error(), text, file_name, colour);
    // Log lines written before the error come out first; a report that cannot be written changes
    // nothing about the exit.
    std::fflush(stdout);
    anvil::util::write_to_stderr(report);
    std::_Exit(1);
}

}  // namespace zell
