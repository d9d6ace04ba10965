#pragma once
// The designers' tunable values: every TOML file of the `Fiddle` asset, parsed once at start-up
// into one table from file key to document, and read by "/" paths.
//
// A file's key is its path below the asset's folder without ".toml", with '/' separators
// ("combat/weapons" for fiddle/combat/weapons.toml under fiddle/fiddle.meta.toml). A document is
// the file as a JSON value: tables become objects with their members in byte order, date-times
// their TOML text. A path names a value by a file key and then members:
// "combat/weapons/sword/damage" is the member damage of the table sword of combat/weapons.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/kla_result.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::fiddle {

using anvil::stdlib::JsonValue;

// One file of the asset: its path relative to the asset root and its text.
struct FiddleItem {
    std::string_view path;
    std::string_view text;
};

// Where the asset's files were read from; it decides how a parse error names the file.
struct FiddleSource {
    enum class Kind : uint8_t { Folder, Archive };
    Kind kind = Kind::Folder;
    std::string_view asset_root;  // the folder the paths are relative to (Folder only)
};

struct FiddleValues final : host::TunableValues {
    struct Entry {
        std::string key;
        JsonValue document;
    };

    // The document stored under a file key, or null.
    const JsonValue* document(std::string_view key) const;
    // The value at a "/" path: at the first '/' whose prefix is a file key, the rest of the path
    // steps through members one segment at a time (an empty segment names the member with the
    // empty name; a step into a non-object or a missing member finds nothing); when no prefix
    // is a file key, the whole path is looked up as one.
    const JsonValue* lookup(std::string_view path) const;
    // Every entry in key byte order.
    std::span<const Entry> entries() const { return entries_; }
    // The document of entry `index` of `entries()`, to change in place.
    JsonValue& document_at(size_t index) { return entries_.at(index).document; }
    // The entries whose key begins with `folder` followed by '/', in key order.
    std::span<const Entry> entries_below(std::string_view folder) const;

    // The magic-enum builder's view.
    std::optional<std::vector<std::string>> table_keys_at(std::string_view path) const override;
    std::vector<Document> documents() const override;

    FiddleValues() = default;
    // The entries in any order; of several with one key the last one is kept.
    explicit FiddleValues(std::vector<Entry> entries);

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Entry> entries_;  // sorted by key
    std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
};

// The tunable values of one asset: its meta file's path (relative to the asset root) and its
// files in stored order. The first failing file ends loading with its error:
//   "{path} was in FiddleAsset but did not start with {meta folder}"
//   "{path} was in FiddleAsset but did not have a `/` or '\' after MetaPath"
//   "{path} was in FiddleAsset but did not end with .toml"
//   the TOML reader's error under "path {root joined with path}" (a folder; a path that already
//   begins with the root is not joined again) or
//   "subpath within assets.zip {path}" (the archive).
// A later file with the same key replaces the earlier one.
kiln::kla::KlaResult<FiddleValues> collect_fiddle_values(std::string_view meta_path, std::span<const FiddleItem> items,
                                                        const FiddleSource& source);

// The tunable values of the database's `Fiddle` asset, its files in stored order (see
// `collect_fiddle_values`). No asset fails with "no Fiddle.meta.toml file was found"; of several,
// the one whose meta path sorts first by bytes is used and the others are named in a WARN. A parse
// error names the file in the archive when the database reads from the zip archive, else the file
// below the database's root.
kiln::kla::KlaResult<FiddleValues> load_fiddle(const kiln::kla::AssetDatabase& db);

// A TOML document as a JSON value.
JsonValue toml_to_json(const kiln::kla::TomlValue& value);

// The value stored under a "/" path, or nothing.
inline const JsonValue* fiddle_get_value(const FiddleValues& values, std::string_view path) {
    return values.lookup(path);
}

}  // namespace velmora::fiddle
