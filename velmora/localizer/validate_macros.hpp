#pragma once
// The check of a whole string table for broken tag macros: every text of the table that lookups
// read first must expand, and a macro'd text must have a variant for every macro name of the
// current language's pronoun entries, unless it has an else branch.

#include <string>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "velmora/localizer/localizer.hpp"

namespace velmora::localizer {

// A text that does not expand: "Failed to parse macros in {key}: {error}".
struct ParseFailed {
    std::string text;
};

// A macro'd text without variants for some macro names (in byte order).
struct MissingMacros {
    std::string key;
    std::vector<std::string> names;
};

using MacroCheckError = std::variant<ParseFailed, MissingMacros>;

// The message scripts get for a failure: "failed to parse macro, error: " and the quoted
// `ParseFailed` text, or "Missing macros for {key}: [\"a\", \"b\"]".
std::string macro_check_message(const MacroCheckError& error);

// The first failing text of the current table, the keys taken in ascending byte order; a text
// that is exactly "<n/a>" is skipped.
anvil::Result<void, MacroCheckError> validate_macros(const Localizer& localizer);

}  // namespace velmora::localizer
