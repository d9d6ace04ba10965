/*
 * Turns the TOML files of one `Fiddle` asset into a key-sorted, indexed table of JSON documents
 * and answers "/" path reads against it. `load_fiddle` picks the asset and its files from the
 * database and decides whether errors name archive or folder paths. `collect_fiddle_values` checks
 * each path, parses it, converts it with `toml_to_json` and keys it by its path below the meta
 * file's folder. The `FiddleValues` constructor sorts the entries, drops earlier duplicates and
 * builds the hash index. `document`, `lookup` and `table_keys_at` go through that index, while
 * `entries_below` uses the sorted order instead.
 */
#include "velmora/fiddle/fiddle_values.hpp"

#include <algorithm>
#include <typeinfo>

#include <fmt/format.h>

#include "anvil/util/named_logger.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/folder_kinds.hpp"

namespace velmora::fiddle {

namespace kla = kiln::kla;

namespace {

// Everything before the last '/' or '\': "fiddle/fiddle.meta.toml" gives "fiddle". A meta path
// with no separator gives the empty view, which every item path starts with.
std::string_view meta_folder(std::string_view meta_path) {
    const size_t sep = meta_path.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string_view() : meta_path.substr(0, sep);
}

// The path below the asset root; a path that already begins with the root (the folder source
// lists its files so) stays as it is.
std::string join_root(std::string_view root, std::string_view path) {
    if (root.empty()) return std::string(path);
    // The root is only treated as already present when it ends at a separator. With root
    // "/game/assets", "/game/assets/x.toml" is kept as it is, but "/game/assetsx/y.toml" fails the
    // boundary check and is joined below.
    if (path.starts_with(root) &&
        (root.back() == '/' || path.size() == root.size() || path[root.size()] == '/' || path[root.size()] == '\\'))
        return std::string(path);
    std::string out(root);
    // A separator is added only when the root lacks one, so "/r/" and "a" give "/r/a", not
    // "/r//a".
    if (out.back() != '/') out.push_back('/');
    out.append(path);
    return out;
}

}  // namespace

// Recursive conversion in which each scalar kind maps to one JSON kind. A date-time becomes a
// string through `as_string`, and arrays keep their element order.
JsonValue toml_to_json(const kla::TomlValue& value) {
    switch (value.kind()) {
        case kla::TomlKind::String:
        case kla::TomlKind::DateTime: return JsonValue::string(value.as_string());
        case kla::TomlKind::Integer: return JsonValue::integer(value.as_integer());
        case kla::TomlKind::Float: return JsonValue::number(value.as_float());
        case kla::TomlKind::Boolean: return JsonValue::boolean(value.as_boolean());
        case kla::TomlKind::Array: {
            JsonValue::Array out;
            out.reserve(value.as_array().size());
            for (const kla::TomlValue& e : value.as_array()) out.push_back(toml_to_json(e));
            return JsonValue::array(std::move(out));
        }
        // A table breaks out of the switch so that its object is built after it. Every enum value
        // stays named inside the switch.
        case kla::TomlKind::Table: break;
    }
    JsonValue::Object members;
    members.reserve(value.as_table().size());
    // Members are copied in the order the TOML table yields them.
    for (const kla::TomlEntry& e : value.as_table()) members.emplace_back(e.key, toml_to_json(e.value));
    return JsonValue::object(std::move(members));
}

// `index_` is searched with the string_view directly through the transparent hash and
// `std::equal_to<>`, so no std::string is built. The result points into `entries_`.
const JsonValue* FiddleValues::document(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].document;
}

const JsonValue* FiddleValues::lookup(std::string_view path) const {
    // Tries file-key prefixes from shortest to longest, one at each '/'. The first prefix that is
    // a key settles the result: a failed member walk returns null and longer prefixes are never
    // tried. For "a/b/x", prefix "a" is a key, so the walk takes member b and then x of a.toml,
    // and a/b.toml is never consulted.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const JsonValue* at = document(path.substr(0, slash));
        if (!at) continue;
        std::string_view rest = path.substr(slash + 1);
        for (;;) {
            const size_t next = rest.find('/');
            const std::string_view member = rest.substr(0, next);
            // The kind check comes before each step, so a path that goes on past a scalar or an
            // array ("…/damage/more", "…/list/0") gives null.
            if (at->kind() != JsonValue::Kind::Object) return nullptr;
            at = at->find(member);
            if (!at) return nullptr;
            if (next == std::string_view::npos) return at;
            rest = rest.substr(next + 1);
        }
    }
    // Reached only when no proper prefix is a key, including paths with no '/'. The empty path
    // finds the key of a file named ".toml".
    return document(path);
}

std::span<const FiddleValues::Entry> FiddleValues::entries_below(std::string_view folder) const {
    auto key_less = [](const Entry& e, std::string_view k) { return std::string_view(e.key) < k; };
    // Keys "folder/..." sort together: from "folder/" up to (not including) "folder0" ('0' follows '/').
    std::string low(folder);
    low.push_back('/');
    // Because `entries_` is sorted, the block starts at the first key not below "folder/". The
    // scan then stops at the first key lacking that prefix, so "combat" excludes "combat_extra/x".
    auto first = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(low), key_less);
    auto last = first;
    while (last != entries_.end() && std::string_view(last->key).starts_with(low)) ++last;
    return std::span<const Entry>(entries_).subspan(size_t(first - entries_.begin()), size_t(last - first));
}

// Keys come in the object's member order. A missing path or a value that is not an object gives
// nullopt rather than an empty list.
std::optional<std::vector<std::string>> FiddleValues::table_keys_at(std::string_view path) const {
    const JsonValue* v = lookup(path);
    if (!v || v->kind() != JsonValue::Kind::Object) return std::nullopt;
    std::vector<std::string> keys;
    keys.reserve(v->as_object().size());
    for (const auto& m : v->as_object()) keys.push_back(m.key);
    return keys;
}

// One document per entry, in key order. `table_keys` is set only when the whole document is an
// object.
std::vector<host::TunableValues::Document> FiddleValues::documents() const {
    std::vector<Document> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) {
        Document d{e.key, std::nullopt};
        if (e.document.kind() == JsonValue::Kind::Object) {
            d.table_keys.emplace();
            for (const auto& m : e.document.as_object()) d.table_keys->push_back(m.key);
        }
        out.push_back(std::move(d));
    }
    return out;
}

FiddleValues::FiddleValues(std::vector<Entry> entries) {
    // A stable sort keeps entries with equal keys in input order, so skipping every entry whose
    // successor has the same key keeps the last one given. Inputs x{v=1} then x{v=2} leave x{v=2}.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    entries_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
        entries_.push_back(std::move(entries[i]));
    }
    index_.reserve(entries_.size());
    // The index is built after deduplication, so each stored position is valid in `entries_`.
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

// Stops at the first bad item in input order and returns only that item's error; no partial table
// is returned.
kla::KlaResult<FiddleValues> collect_fiddle_values(std::string_view meta_path, std::span<const FiddleItem> items,
                                                  const FiddleSource& source) {
    constexpr std::string_view kToml = ".toml";
    const std::string_view folder = meta_folder(meta_path);
    // Keys and documents first, then sorted and indexed once.
    std::vector<FiddleValues::Entry> parsed;
    parsed.reserve(items.size());
    for (const FiddleItem& item : items) {
        const std::string_view path = item.path;
        if (!path.starts_with(folder)) {
            return anvil::unexpected(anvil::util::ErrorReport(
                fmt::format("{} was in FiddleAsset but did not start with {}", path, folder)));
        }
        // The character after the folder must be a separator. With meta "f.meta.toml" the folder
        // is empty, so "x.toml" fails here because 'x' is not a separator.
        if (path.size() == folder.size() || (path[folder.size()] != '/' && path[folder.size()] != '\\')) {
            return anvil::unexpected(anvil::util::ErrorReport(
                fmt::format("{} was in FiddleAsset but did not have a `/` or '\\' after MetaPath", path)));
        }
        const std::string_view rest = path.substr(folder.size() + 1);
        // "fiddle/.toml" leaves rest ".toml", which passes and gets the empty key; "fiddle/toml"
        // leaves "toml", which is too short.
        if (rest.size() < kToml.size() || !rest.ends_with(kToml)) {
            return anvil::unexpected(
                anvil::util::ErrorReport(fmt::format("{} was in FiddleAsset but did not end with .toml", path)));
        }
        auto doc = kla::parse_toml(item.text);
        if (!doc) {
            kla::TomlError error = std::move(doc).error();
            // Attaching the file's text lets the rendered report quote the failing line.
            error.with_source(std::make_shared<const std::string>(item.text));
            std::string where = source.kind == FiddleSource::Kind::Archive
                                    ? fmt::format("subpath within assets.zip {}", path)
                                    : fmt::format("path {}", join_root(source.asset_root, path));
            return anvil::unexpected(kla::toml_report(std::move(error)).context(std::move(where)));
        }
        std::string key(rest.substr(0, rest.size() - kToml.size()));
        // "fiddle\\a\\b.toml" gives rest "a\\b.toml" and then key "a/b", so both separator
        // spellings give the same key.
        std::replace(key.begin(), key.end(), '\\', '/');
        parsed.push_back(FiddleValues::Entry{std::move(key), toml_to_json(*doc)});
    }
    return FiddleValues(std::move(parsed));
}

kla::KlaResult<FiddleValues> load_fiddle(const kla::AssetDatabase& db) {
    const kla::AssetContainer<assets::Fiddle>& container = db.container<assets::Fiddle>();
    const kla::AssetEntry<assets::Fiddle>* chosen = nullptr;
    // Keeps the entry whose meta path is smallest by bytes, so the choice does not depend on the
    // container's iteration order.
    container.for_each([&](const kla::AssetEntry<assets::Fiddle>& entry) {
        if (!chosen || entry.meta_path.path() < chosen->meta_path.path()) chosen = &entry;
    });
    if (!chosen) return anvil::unexpected(anvil::util::ErrorReport("no Fiddle.meta.toml file was found"));
    if (container.size() > 1) {
        std::vector<std::string> others;
        container.for_each([&](const kla::AssetEntry<assets::Fiddle>& entry) {
            if (&entry != chosen) others.push_back(entry.meta_path.path());
        });
        // The names in the warning are sorted, which keeps the message stable.
        std::sort(others.begin(), others.end());
        anvil::named_logger("velmora::fiddle")
            .warn("{} Fiddle assets found: using {}, not {}", container.size(), chosen->meta_path.path(),
                  fmt::join(others, ", "));
    }
    std::vector<FiddleItem> items;
    // When the payload has no file list, `items` stays empty and the result is an empty table.
    if (chosen->payload.files) {
        items.reserve(chosen->payload.files->size());
        for (const assets::SourceFile& file : *chosen->payload.files) items.push_back(FiddleItem{file.path, file.text});
    }
    // Only a loader whose dynamic type is exactly `ZipFileLoader` counts as the archive. A
    // database without a loader is treated as a folder.
    const bool archive = db.has_loader() && db.loader().type_id() == typeid(kla::ZipFileLoader);
    const FiddleSource source{archive ? FiddleSource::Kind::Archive : FiddleSource::Kind::Folder, db.root()};
    return collect_fiddle_values(chosen->meta_path.path(), items, source);
}

}  // namespace velmora::fiddle
