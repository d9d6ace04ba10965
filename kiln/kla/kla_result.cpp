/*
 * Wraps TOML and file errors as error-report causes, each with its own one-line and full
 * renderers, so callers can recover the cause by its type.
 */
#include "kiln/kla/kla_result.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace kiln::kla {

namespace {

// The place prefix appears only when the position is known, and the key suffix only when the key
// path is non-empty.
std::string toml_one_line(const TomlError& error) {
    std::string out;
    if (error.position().known())
        out += fmt::format("line {}, column {}: ", error.position().line, error.position().column);
    out += error.message();
    if (!error.key_path().empty()) out += fmt::format(" for key `{}`", error.key_path_text());
    return out;
}

std::string toml_render(const TomlError& error) { return error.render(); }

std::string file_reason(const anvil::util::FileError& error) { return error.reason; }

}  // namespace

anvil::util::ErrorReport toml_report(TomlError error) {
    // The message is copied first because `error` is moved into the same call, and the order in
    // which its arguments are evaluated is unspecified.
    std::string message = error.message();
    return anvil::util::ErrorReport::with_cause(std::move(error), std::move(message), &toml_one_line, &toml_render);
}

anvil::util::ErrorReport file_report(anvil::util::FileError error) {
    std::string message = error.reason;
    return anvil::util::ErrorReport::with_cause(std::move(error), std::move(message), &file_reason, &file_reason);
}

bool is_missing_file(const anvil::util::ErrorReport& report) {
    const auto* file = report.cause<anvil::util::FileError>();
    // Only ENOENT counts as missing; any other errno, such as a permission failure, means the file
    // is there but unreadable.
    return file && file->os_error == ENOENT;
}

}  // namespace kiln::kla
