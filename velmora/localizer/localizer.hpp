#pragma once
// The player's language: every text the game shows is named by a localization key, and the
// `Localizer` turns a key into the text of the current language. It holds the languages of the
// one `L10n` asset, the translation table of each language other than "eng" (the `L10nTarget`
// assets), the source table of the game's own texts (filled once by the static-data build), the
// texts scripts register while running, the player's pronoun choice per language and the selected
// language.
//
// A text may hold tag macros ("<he>him</he><she>her</she>"); the lookup expands it and keeps the
// variant of a macro name drawn from the current pronoun choice.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/kla_result.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/translation_table.hpp"

namespace velmora::localizer {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Key → text, owning both.
using TextTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The text every failed lookup gives.
inline constexpr std::string_view kMissingText = "MISSING";
// The language whose texts are the source table; it has no translation table.
inline constexpr std::string_view kSourceLanguage = "eng";

enum class SelectError : uint8_t { UnknownLangId };

class Localizer {
public:
    // One translation table and its id.
    struct Target {
        std::shared_ptr<const assets::TranslationTable> table;
        kiln::kla::AssetId id{};
        std::string meta_path;  // names the table in warnings (its id when empty)
    };

    // An empty localizer: no languages, no texts (every key is "MISSING").
    Localizer() = default;

    // The localizer of the database's one `L10n` asset and every `L10nTarget` asset. Fails with
    // "no L10n asset found", a report naming every L10n meta file when there are several, a
    // metadata without "eng" ("no eng translation"), a language other than "eng" without a
    // translation ("languages much have a `translation` field unless they are `eng`") or one whose
    // translation is no `L10nTarget` asset ("{code} had translation {id}, but it didn't exist");
    // languages are checked in document order and the first failing one names the report.
    static kiln::kla::KlaResult<Localizer> load(const kiln::kla::AssetDatabase& db);
    // The same checks over metadata and tables at hand; `meta_path` names the metadata in errors.
    static kiln::kla::KlaResult<Localizer> from_metadata(std::shared_ptr<const assets::L10nData> meta,
                                                         std::vector<Target> targets, std::string_view meta_path);

    // The code of the current language: the selected one, else "eng".
    std::string_view current_language() const;
    // Its record (an empty localizer has none: a broken invariant that stops the program).
    const assets::l10n::Language& current_language_record() const;
    // The same, or null for an empty localizer.
    const assets::l10n::Language* current_language_record_if() const;
    // Selects a language by code; "eng" goes back to the source texts. An unknown code changes
    // nothing.
    anvil::Result<void, SelectError> select_language(std::string_view code);

    // The text of `key` in the current language: from the selected translation table (or the
    // source table when none is selected), else from the registered texts, else "MISSING". A text
    // holding "</" is expanded and the variant of a macro drawn from the current pronoun entry is
    // the result; any failure there logs a WARN naming the table and the cause and gives
    // "MISSING". A text without "</" is the result as written; when it holds an opening tag, that
    // tag is never closed, and the same WARN says so. The result is valid until the localizer
    // changes or `scratch` is used again.
    std::string_view get_text(std::string_view key, std::string& scratch) const;
    std::string get_text(std::string_view key) const {
        std::string scratch;
        return std::string(get_text(key, scratch));
    }

    // Registers a text under a new key "extra_local_N" (N the number registered before) and
    // returns the key.
    std::string wrap_text(std::string text);

    // Replaces every pronoun choice (language code → pronoun key).
    void set_pronoun_choices(TextTable choices) { pronoun_choices_ = std::move(choices); }
    // Replaces the source table (the static-data build's result).
    void set_source_table(TextTable table) { source_table_ = std::move(table); }

    // The key → text table lookups read first, as (key, text) pairs in ascending byte order of
    // the keys.
    std::vector<std::pair<std::string_view, std::string_view>> current_table_sorted() const;

    const assets::L10nData& meta() const;
    // The languages in document order.
    const kiln::kla::TomlMap<assets::l10n::Language>& languages() const { return meta().languages; }
    // The language of a code, or null.
    const assets::l10n::Language* language(std::string_view code) const;
    const std::vector<Target>& targets() const { return targets_; }
    const TextTable& source_table() const { return source_table_; }
    const TextTable& extra_table() const { return extra_table_; }
    const TextTable& pronoun_choices() const { return pronoun_choices_; }
    // The selected language's translation table, or null while "eng" is current.
    const assets::TranslationTable* selected_table() const { return selected_ ? selected_->target.table.get() : nullptr; }

private:
    using TextIndex = std::unordered_map<std::string_view, std::string_view, TextHash, std::equal_to<>>;

    // The selected language keeps its code beside its table, so two languages that share a
    // translation stay apart.
    struct Selected {
        std::string code;
        const assets::l10n::Language* language = nullptr;
        Target target;
        std::shared_ptr<const TextIndex> index;
    };

    // Where a looked-up text came from, for warnings.
    enum class Table : uint8_t { Translation, Source, Extra };
    std::string table_name(Table table) const;
    // "Failed to properly parse macro'd key '{key}'! ({table}: {why})" at WARN.
    void warn_macro(std::string_view key, Table table, std::string_view why) const;
    std::string_view macro_text(std::string_view key, std::string_view text, Table table, std::string& scratch) const;
    std::shared_ptr<const TextIndex> index_of(const Target& target);

    std::vector<Target> targets_;
    std::shared_ptr<const assets::L10nData> meta_;
    TextTable source_table_;
    TextTable pronoun_choices_;
    TextTable extra_table_;
    std::optional<Selected> selected_;
    const assets::l10n::Language* eng_ = nullptr;
    // Indexes of the translation tables already selected once, by asset id.
    std::unordered_map<kiln::kla::AssetId, std::shared_ptr<const TextIndex>> indexes_;
};

}  // namespace velmora::localizer
