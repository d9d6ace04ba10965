// Lookups and the table check over random macro texts. The input's lines are the texts of a source
// table and of a translation table (keys "k0", "k1", ...); its first byte picks the pronoun
// choices. Every text comes back unchanged when it holds no closing tag, otherwise as "MISSING" or
// as a variant without carets; the check never fails differently on a second run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "anvil/util/named_logger.hpp"
#include "velmora/localizer/localizer.hpp"
#include "velmora/localizer/validate_macros.hpp"

namespace {

using velmora::assets::L10nData;
using velmora::assets::TranslationTable;
using velmora::assets::l10n::Language;
using velmora::assets::l10n::PronounEntry;
using velmora::localizer::Localizer;

// Both languages come from this one builder and differ only in the translation id. The default
// pronoun is "they", and the "none" entry has an empty list of forms.
Language language(std::optional<kiln::kla::AssetId> translation) {
    Language l;
    l.display_name = "L";
    l.translation = translation;
    l.default_pronoun = "they";
    l.pronouns.entries = {{"he", PronounEntry{"He", {"he"}}},
                          {"they", PronounEntry{"They", {"they", "them"}}},
                          {"none", PronounEntry{"None", {}}}};
    return l;
}

// A raw text without "</" must come back byte for byte; for example "a<b" must stay "a<b". Any
// other text passes when it is exactly "MISSING" or holds neither '<' nor '>'.
void check_text(std::string_view raw, std::string_view got) {
    if (raw.find("</") == std::string_view::npos) {
        if (got != raw) std::abort();
    } else if (got != "MISSING" && got.find_first_of("<>") != std::string_view::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static lambda runs once per process, so the logger is silenced before the first input
    // and not again.
    static const bool quiet = [] {
        anvil::named_logger("velmora::runner::api::local").set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    // data[0] is read below, so an empty input is skipped.
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte chooses modulo 4; for example byte 7 gives index 3, "unknown", which no
    // language's pronoun table defines.
    static const char* const kChoices[] = {"he", "they", "none", "unknown"};
    const char* choice = kChoices[data[0] % 4];

    velmora::localizer::TextTable source;
    auto table = std::make_shared<TranslationTable>();
    std::vector<std::string> texts;
    // Because the condition is "<=", a trailing newline or an empty input still gives a last empty
    // text: "a\n" gives "a" and "", and "" gives one "". After the last line, start = end + 1
    // passes the size and the loop stops.
    for (size_t start = 0; start <= input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        texts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    // The source and the translation table get the same text under the same key, so both languages
    // look up identical texts.
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string key = "k" + std::to_string(i);
        source.insert_or_assign(key, texts[i]);
        table->entries.emplace_back(key, texts[i]);
    }

    auto meta = std::make_shared<L10nData>();
    const kiln::kla::AssetId id{1};
    // "eng" has no translation id, and "xx" carries id 1, the id the single target's table is
    // given under.
    meta->languages.entries = {{"eng", language(std::nullopt)}, {"xx", language(id)}};
    auto loaded = Localizer::from_metadata(meta, {Localizer::Target{table, id}}, "fuzz");
    // The metadata is fixed, so a refusal here is a failure of the loader itself, not of the
    // input.
    if (!loaded) std::abort();
    Localizer& loc = *loaded;
    loc.set_source_table(std::move(source));
    loc.set_pronoun_choices({{"eng", choice}, {"xx", choice}});

    std::string scratch;
    // One scratch string is passed to every get_text call of both languages.
    for (const char* code : {"eng", "xx"}) {
        if (!loc.select_language(code)) std::abort();
        for (size_t i = 0; i < texts.size(); ++i) check_text(texts[i], loc.get_text("k" + std::to_string(i), scratch));
        // Two checks over the same state must agree on the outcome, and on failure must give the
        // same message.
        auto first = velmora::localizer::validate_macros(loc);
        auto second = velmora::localizer::validate_macros(loc);
        if (first.has_value() != second.has_value()) std::abort();
        if (!first && velmora::localizer::macro_check_message(first.error()) !=
                          velmora::localizer::macro_check_message(second.error()))
            std::abort();
    }
    return 0;
}
