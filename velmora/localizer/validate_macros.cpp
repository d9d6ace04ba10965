/*
 * Checks a localizer's current string table for broken tag macros and renders a failure as the
 * message scripts see. `required_names` collects the macro names of the current language's pronoun
 * entries, sorted and with duplicates removed. `validate_macros` then walks the table in sorted
 * key order and stops at the first text that either fails to expand or lacks a variant for a
 * required name. `macro_check_message` turns either kind of failure into text.
 */
#include "velmora/localizer/validate_macros.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "anvil/util/debug_text.hpp"
#include "schlep_macros/expand.hpp"

namespace velmora::localizer {

namespace {

// Every macro name of the current language's pronoun entries, once each, in byte order.
std::vector<std::string_view> required_names(const Localizer& localizer) {
    std::vector<std::string_view> names;
    // With no current language record the required list stays empty, so only parse failures can
    // fail the check.
    if (const assets::l10n::Language* record = localizer.current_language_record_if()) {
        for (const auto& [key, entry] : record->pronouns.entries)
            for (const std::string& macro : entry.macros) names.push_back(macro);
    }
    // `std::unique` only drops adjacent duplicates, so the sort must come first; the sort also
    // gives `MissingMacros::names` their byte order, such as ["he", "them", "they"].
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

std::string macro_check_message(const MacroCheckError& error) {
    if (const auto* parse = std::get_if<ParseFailed>(&error)) {
        std::string out = "failed to parse macro, error: ";
        anvil::util::append_debug_quoted(out, parse->text);
        return out;
    }
    // `MissingMacros` is the variant's only other alternative, so this `std::get` follows the
    // `ParseFailed` branch.
    const auto& missing = std::get<MissingMacros>(error);
    std::string out = fmt::format("Missing macros for {}: [", missing.key);
    for (size_t i = 0; i < missing.names.size(); ++i) {
        if (i) out += ", ";
        anvil::util::append_debug_quoted(out, missing.names[i]);
    }
    out += ']';
    return out;
}

anvil::Result<void, MacroCheckError> validate_macros(const Localizer& localizer) {
    const std::vector<std::string_view> required = required_names(localizer);
    // The sorted walk makes the reported failure the same on every run: "key099" is checked before
    // "key100".
    for (const auto& [key, text] : localizer.current_table_sorted()) {
        if (text == "<n/a>") continue;
        auto expansion = schlep_macros::expand(text);
        if (!expansion) {
            return anvil::unexpected(MacroCheckError(
                ParseFailed{fmt::format("Failed to parse macros in {}: {}", key, expansion.error().message())}));
        }
        // A text that expands to anything other than macros has no variants to check. An else
        // branch covers every name the language needs.
        const auto* macros = std::get_if<schlep_macros::Macros>(&*expansion);
        if (!macros || macros->variants.contains("else")) continue;
        MissingMacros missing{std::string(key), {}};
        for (std::string_view name : required)
            if (!macros->variants.contains(name)) missing.names.emplace_back(name);
        if (!missing.names.empty()) return anvil::unexpected(MacroCheckError(std::move(missing)));
    }
    return {};
}

}  // namespace velmora::localizer
