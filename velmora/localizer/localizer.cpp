/*
 * Builds and queries the game's localization state. load gathers the single L10n asset and every
 * L10nTarget table from the asset database and passes them to from_metadata. from_metadata checks
 * that "eng" exists and that every other language names a loaded table, then seeds each language's
 * pronoun choice with its default. select_language switches the current language and builds and
 * caches a key index for its table on first use. get_text looks a key up in the selected table or
 * the source table, then in the registered texts, and sends any text holding "</" through
 * macro_text, which expands it and keeps one variant chosen from the current pronoun entry.
 */
#include "velmora/localizer/localizer.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "anvil/stdlib/random.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "schlep_macros/expand.hpp"

namespace velmora::localizer {

namespace kla = kiln::kla;
using assets::l10n::Language;
using assets::l10n::PronounEntry;

namespace {

// Every WARN this file logs, at load and at lookup, goes to this one named logger.
spdlog::logger& local_log() { return anvil::named_logger("velmora::runner::api::local"); }

// Metadata with no languages, returned by meta() while meta_ is null (a default-constructed
// localizer), so callers always get a reference.
const assets::L10nData& empty_meta() {
    static const assets::L10nData kEmpty;
    return kEmpty;
}

// Linear search of a TOML map's entries in document order; with duplicate keys the first wins, and
// an absent key gives null. The pointer points into the map, so it lives only as long as the map
// does.
template <class V>
const V* find_entry(const kla::TomlMap<V>& map, std::string_view key) {
    for (const auto& [k, v] : map.entries)
        if (k == key) return &v;
    return nullptr;
}

// The name of the first opening tag ("<name>") of a text. In a text without "</" no group is
// closed, so such a tag is a tag macro left open.
std::optional<std::string_view> first_opening_tag(std::string_view text) {
    // Each '<' starts a candidate tag, and the next '<' or '>' after it decides. For "a < b <c> d"
    // the '<' at 2 meets the '<' at 6 first, so the scan moves on; the '<' at 6 then meets '>' at
    // 8, giving "c".
    for (size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        const size_t close = text.find_first_of("<>", open + 1);
        // No later '<' or '>' means no tag can close, so the scan ends; a lone "<" gives none.
        if (close == std::string_view::npos) return std::nullopt;
        if (text[close] == '>') return text.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

// Wraps a root message in a context naming the language and the metadata file; the report's
// outermost message becomes that context, and the root message stays last in its chain.
anvil::util::ErrorReport language_error(std::string message, std::string_view code, std::string_view meta_path) {
    return anvil::util::ErrorReport(std::move(message)).context(fmt::format("language `{}` of {}", code, meta_path));
}

}  // namespace

kla::KlaResult<Localizer> Localizer::load(const kla::AssetDatabase& db) {
    const kla::AssetContainer<assets::L10n>& metas = db.container<assets::L10n>();
    // Zero and several L10n assets both fail. Several are listed by meta path, sorted so the
    // report does not depend on container order.
    if (metas.empty()) return anvil::unexpected(anvil::util::ErrorReport("no L10n asset found"));
    if (metas.size() > 1) {
        std::vector<std::string> paths;
        metas.for_each([&](const kla::AssetEntry<assets::L10n>& e) { paths.push_back(e.meta_path.path()); });
        std::sort(paths.begin(), paths.end());
        return anvil::unexpected(anvil::util::ErrorReport(
            fmt::format("{} L10n assets found where one is allowed: {}", paths.size(), fmt::join(paths, ", "))));
    }
    // With exactly one entry in the container, the loop leaves entry pointing at it, so it is not
    // null below.
    const kla::AssetEntry<assets::L10n>* entry = nullptr;
    metas.for_each([&](const kla::AssetEntry<assets::L10n>& e) { entry = &e; });
    if (!entry->payload.data) anvil::fatal("an L10n asset without its metadata");

    std::vector<Target> targets;
    // Every L10nTarget becomes a Target, whether or not a language names it. The Target shares
    // ownership of the asset's table pointer.
    db.container<assets::L10nTarget>().for_each([&](const kla::AssetEntry<assets::L10nTarget>& e) {
        if (!e.payload.table) anvil::fatal("an L10nTarget asset without its table");
        targets.push_back(Target{e.payload.table, e.id(), e.meta_path.path()});
    });
    return from_metadata(entry->payload.data, std::move(targets), entry->meta_path.path());
}

kla::KlaResult<Localizer> Localizer::from_metadata(std::shared_ptr<const assets::L10nData> meta,
                                                   std::vector<Target> targets, std::string_view meta_path) {
    Localizer out;
    // A null metadata stops the program instead of returning an error.
    if (!meta) anvil::fatal("localization metadata missing");
    out.meta_ = std::move(meta);
    out.targets_ = std::move(targets);

    const auto& languages = out.meta_->languages;
    // eng_ points into the metadata that meta_ keeps alive. It is what current_language_record_if
    // gives while no language is selected.
    out.eng_ = find_entry(languages, kSourceLanguage);
    if (!out.eng_) {
        return anvil::unexpected(
            anvil::util::ErrorReport("no eng translation").context(fmt::format("the languages of {}", meta_path)));
    }
    // Languages are checked in document order and the first failure returns, so later languages go
    // unreported.
    for (const auto& [code, language] : languages.entries) {
        if (code == kSourceLanguage) continue;
        if (!language.translation) {
            return anvil::unexpected(language_error("languages much have a `translation` field unless they are `eng`",
                                                    code, meta_path));
        }
        // Only the id's presence among the targets is checked here; select_language relies on this
        // when it looks the table up again.
        const kla::AssetId id = *language.translation;
        const bool exists = std::any_of(out.targets_.begin(), out.targets_.end(),
                                        [&](const Target& t) { return t.id == id; });
        if (!exists) {
            return anvil::unexpected(language_error(
                fmt::format("{} had translation {}, but it didn't exist", code, kla::to_hex(id)), code, meta_path));
        }
    }
    // This pass runs only after every language has passed the checks, so a failed load logs no
    // pronoun warnings. Each language, "eng" included, starts with its default pronoun as its
    // choice, even when no entry has that pronoun.
    for (const auto& [code, language] : languages.entries) {
        // Its texts with tag macros would all read "MISSING" until a script chose another pronoun.
        if (!find_entry(language.pronouns, language.default_pronoun))
            local_log().warn("the language `{}` of {} has the default pronoun `{}`, which none of its pronoun entries has",
                             code, meta_path, language.default_pronoun);
        out.pronoun_choices_.insert_or_assign(code, language.default_pronoun);
    }
    return out;
}

// A default-constructed localizer has no meta_, so this gives the empty metadata instead.
const assets::L10nData& Localizer::meta() const { return meta_ ? *meta_ : empty_meta(); }

const Language* Localizer::language(std::string_view code) const { return find_entry(meta().languages, code); }

std::string_view Localizer::current_language() const {
    // The returned view points into selected_, so it is invalidated when another language is
    // selected.
    return selected_ ? std::string_view(selected_->code) : kSourceLanguage;
}

// Null only for a default-constructed localizer, where eng_ was never set.
const Language* Localizer::current_language_record_if() const { return selected_ ? selected_->language : eng_; }

const Language& Localizer::current_language_record() const {
    const Language* record = current_language_record_if();
    if (!record) anvil::fatal("the localizer has no record of its current language \"eng\"");
    return *record;
}

anvil::Result<void, SelectError> Localizer::select_language(std::string_view code) {
    // Selecting "eng" always succeeds, even on an empty localizer, and only clears the selection.
    if (code == kSourceLanguage) {
        selected_.reset();
        return {};
    }
    const Language* record = language(code);
    // An unknown code returns before selected_ is touched, so the previous selection stays.
    if (!record) return anvil::unexpected(SelectError::UnknownLangId);
    // Loading checked that every language but "eng" names an existing table.
    const auto target = std::find_if(targets_.begin(), targets_.end(), [&](const Target& t) {
        return record->translation && t.id == *record->translation;
    });
    if (target == targets_.end()) anvil::fatal(fmt::format("language `{}` has no translation table", code));
    // The code is copied so that current_language stays right when two codes share one table; the
    // index comes from the per-table cache.
    selected_ = Selected{std::string(code), record, *target, index_of(*target)};
    return {};
}

std::shared_ptr<const Localizer::TextIndex> Localizer::index_of(const Target& target) {
    // operator[] creates an empty slot on first use. The index is built once per table id and is
    // shared by every language naming that table.
    auto& slot = indexes_[target.id];
    if (!slot) {
        auto index = std::make_shared<TextIndex>();
        index->reserve(target.table->entries.size());
        // The index holds views into the table's strings, which the Target's shared table pointer
        // keeps alive. When the table has duplicate keys, emplace keeps the first.
        for (const auto& [key, text] : target.table->entries) index->emplace(key, text);
        slot = std::move(index);
    }
    return slot;
}

std::string_view Localizer::get_text(std::string_view key, std::string& scratch) const {
    std::string_view text;
    std::optional<Table> from;
    // A selected language reads only its translation table; the source table is read only while
    // "eng" is current.
    if (selected_) {
        if (auto it = selected_->index->find(key); it != selected_->index->end()) {
            text = it->second;
            from = Table::Translation;
        }
    } else if (auto it = source_table_.find(key); it != source_table_.end()) {
        text = it->second;
        from = Table::Source;
    }
    // The registered texts are the fallback in every language, and kMissingText is returned only
    // when they lack the key too.
    if (!from) {
        auto it = extra_table_.find(key);
        if (it == extra_table_.end()) return kMissingText;
        text = it->second;
        from = Table::Extra;
    }
    // Without "</" no macro group closes, so the text is returned as written; only an opening tag,
    // as in "<b>bold", adds a warning.
    if (text.find("</") == std::string_view::npos) {
        if (const std::optional<std::string_view> tag = first_opening_tag(text))
            warn_macro(key, *from,
                       fmt::format("the tag macro `<{}>` is never closed; the text is shown as written", *tag));
        return text;
    }
    // A text holding "</" is expanded; on success the returned view points into scratch.
    return macro_text(key, text, *from, scratch);
}

void Localizer::warn_macro(std::string_view key, Table table, std::string_view why) const {
    local_log().warn("Failed to properly parse macro'd key '{}'! ({}: {})", key, table_name(table), why);
}

std::string Localizer::table_name(Table table) const {
    switch (table) {
        case Table::Translation: {
            // get_text records Translation only while selected_ is set, which is why selected_ is
            // dereferenced here without a check.
            const Target& target = selected_->target;
            const std::string name = target.meta_path.empty() ? kla::to_hex(target.id) : target.meta_path;
            return fmt::format("the translation table {} of language `{}`", name, selected_->code);
        }
        case Table::Source: return "the source table";
        case Table::Extra: return "the registered texts";
    }
    // Reached only for a value outside the enum's three members.
    return "a table";
}

std::string_view Localizer::macro_text(std::string_view key, std::string_view text, Table table,
                                       std::string& scratch) const {
    // Every failure below logs the WARN and returns kMissingText, so callers never see a partial
    // result.
    const auto failed = [&](std::string_view why) {
        warn_macro(key, table, why);
        return kMissingText;
    };
    const Language* record = current_language_record_if();
    if (!record) return failed("there is no current language");
    // The choice is keyed by the current language code. set_pronoun_choices replaces the whole
    // map, so a language left out of the new map has no choice and fails here.
    const auto choice = pronoun_choices_.find(current_language());
    if (choice == pronoun_choices_.end())
        return failed(fmt::format("no pronoun is chosen for language `{}`", current_language()));
    const PronounEntry* entry = find_entry(record->pronouns, choice->second);
    // An entry without macro names has nothing to draw from.
    if (!entry || entry->macros.empty())
        return failed(fmt::format("language `{}` has no pronoun `{}` with macros", current_language(), choice->second));
    // One macro name of the entry is drawn at random on each lookup; with macros "they" and
    // "them", repeated lookups of one text can give either variant.
    const std::string& macro = entry->macros[anvil::stdlib::system_index_below(entry->macros.size())];

    // Expansion can fail with a parse error, and that error's message becomes the logged cause.
    auto expansion = schlep_macros::expand(text);
    if (!expansion) return failed(expansion.error().message());
    // Expansion may yield an alternative other than Macros, and only Macros carries variants to
    // choose from.
    auto* macros = std::get_if<schlep_macros::Macros>(&*expansion);
    if (!macros) return failed("the text holds no tag macro");
    // Only a variant named exactly by the drawn macro is taken.
    auto variant = macros->variants.find(macro);
    if (variant == macros->variants.end()) return failed(fmt::format("the text has no variant for `{}`", macro));
    // The variant is moved into the caller's scratch so the returned view outlives the local
    // expansion; the view stays valid until scratch changes.
    scratch = std::move(variant->second);
    return scratch;
}

std::string Localizer::wrap_text(std::string text) {
    // N is the count before insertion, so the first key is extra_local_0, and registering the same
    // text twice gives two keys.
    std::string key = fmt::format("extra_local_{}", extra_table_.size());
    extra_table_.insert_or_assign(key, std::move(text));
    return key;
}

std::vector<std::pair<std::string_view, std::string_view>> Localizer::current_table_sorted() const {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    // Only the translation table or the source table is listed; registered texts are not included.
    if (const assets::TranslationTable* table = selected_table()) {
        out.reserve(table->entries.size());
        for (const auto& [key, text] : table->entries) out.emplace_back(key, text);
    } else {
        out.reserve(source_table_.size());
        for (const auto& [key, text] : source_table_) out.emplace_back(key, text);
    }
    // Pairs compare by key bytes first, then by text when keys are equal.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velmora::localizer
