/*
 * Keeps a two-way map between asset ids and meta paths, checks each new path against the root, and
 * loads batches of meta records into the per-kind containers. Paths are compared through
 * `components`, which `normal_path` and `path_starts_with` both build on, so registration, lookup
 * and the root test agree on what counts as the same path. `load_all` runs each record's load
 * callback in parallel through the static `load_asset`, then inserts the results one at a time in
 * record order on the calling thread. Failed loads go to `left_out_`, which `left_out_note` later
 * searches by asset name or id. `insert_builtins` needs the Animation and Shape containers
 * registered first, and `clear_pixel` needs `insert_builtins` to have run.
 */
#include "kiln/kla/asset_database.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "kiln/kla/asset_log.hpp"
#include "kiln/kla/shape.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

namespace {

// Splits on '/' into views of `path`: a leading '/' becomes its own "/" component, and empty parts
// from repeated or trailing slashes are dropped. Looping while i <= size lets the last part be
// read when no slash follows it. For example, "/a//./b/" gives "/", "a", "b", and "./a/.." gives
// ".", "a", "..". The views point into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (path.starts_with('/')) {
        out.push_back("/");
        i = 1;
    }
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(i, slash - i);
        // A "." only counts as the very first component.
        if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
        i = slash + 1;
    }
    return out;
}

}  // namespace

// Joins the components with '/', except right after a leading "/", which already ends in one. So
// "/a//b/" gives "/a/b", "a/./b" gives "a/b", and "" gives "". Because a leading "." is kept,
// "./a" and "a" have different normal forms.
std::string normal_path(std::string_view path) {
    std::string out;
    for (std::string_view part : components(path)) {
        if (!out.empty() && out != "/") out.push_back('/');
        out += part;
    }
    return out;
}

// Compares whole components, not characters. Root "assets" matches "assets//x" but not
// "assets2/x", and an empty root has no components, so it matches every path.
bool path_starts_with(std::string_view path, std::string_view root) {
    const auto p = components(path);
    const auto r = components(root);
    if (r.size() > p.size()) return false;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (p[i] != r[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------

AssetDatabase::AssetDatabase(std::string root, LoadFlags flags) : root_(std::move(root)) {
    // Without KEEP_SOURCE_FILES the optional stays disengaged; that is how `source_files()`
    // returns null and `record_source_files` does nothing.
    if (has_flag(flags, KEEP_SOURCE_FILES)) source_files_.emplace();
}

AssetDatabase::AssetDatabase(AssetDatabase&&) noexcept = default;
AssetDatabase& AssetDatabase::operator=(AssetDatabase&&) noexcept = default;
AssetDatabase::~AssetDatabase() = default;

const AssetLoader& AssetDatabase::loader() const {
    if (!loader_) anvil::fatal("the asset database has no asset source");
    return *loader_;
}

// The swap leaves the passed source installed and hands back the previous one, which is null when
// none was set.
std::unique_ptr<AssetLoader> AssetDatabase::set_loader(std::unique_ptr<AssetLoader> loader) {
    std::swap(loader, loader_);
    return loader;
}

// All four checks run before either map changes, so a rejected path leaves the database as it was.
// A ".." component is reported before the root test, and a taken id is reported before a taken
// path. The path-to-id key is the normal form, so "assets/a.meta.toml" and "assets//a.meta.toml"
// collide, while the id-to-path side keeps the path as given.
anvil::Result<void, AssetPathErr> AssetDatabase::register_path(AssetId id, const MetaPath& meta_path) {
    const std::string& path = meta_path.path();
    for (std::string_view part : components(path))
        if (part == "..") return anvil::unexpected(AssetPathErr::InvalidPathComponent);
    if (!path_starts_with(path, root_)) return anvil::unexpected(AssetPathErr::PathOutsideAssetsDirectory);
    if (id_to_path_.contains(id)) return anvil::unexpected(AssetPathErr::AssetAlreadyExists);
    std::string key = normal_path(path);
    if (path_to_id_.contains(key)) return anvil::unexpected(AssetPathErr::PathAlreadyExists);
    path_to_id_.emplace(std::move(key), id);
    id_to_path_.emplace(id, path);
    return {};
}

// Otherwise the root and path are joined with exactly one '/': root "assets" or "assets/" with
// "sprites/a" both give "assets/sprites/a".
std::string AssetDatabase::resolve_path(std::string_view path) const {
    if (path_starts_with(path, root_) || root_.empty() || path.starts_with('/')) return std::string(path);
    std::string out = root_;
    if (!out.ends_with('/')) out.push_back('/');
    out += path;
    return out;
}

std::optional<AssetId> AssetDatabase::id_for_path(std::string_view path) const {
    std::string p = resolve_path(path);
    // `name` views `p`'s buffer, so the offset of its end is taken before `p` grows; after the
    // append the view must not be used.
    const std::string_view name = path_text::file_name(p);
    if (name.empty()) return std::nullopt;
    // For example, with root "assets" and a name reported as having no extension, "sprites/spr_a"
    // is looked up as "assets/sprites/spr_a.meta.toml".
    if (!path_text::split_extension(name).has_extension) {
        // The path names the asset without its ending: that is "<name>.meta.toml".
        p.resize(static_cast<std::size_t>(name.data() - p.data()) + name.size());
        p += ".meta.toml";
        // If the built path is not a valid meta path, no id is returned and no lookup is done.
        if (!MetaPath::make(p)) return std::nullopt;
    }
    // The lookup uses the normal form, which is the same key `register_path` stored.
    auto it = path_to_id_.find(normal_path(p));
    if (it == path_to_id_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> AssetDatabase::path_for_id(AssetId id) const {
    auto it = id_to_path_.find(id);
    if (it == id_to_path_.end()) return std::nullopt;
    return it->second;
}

// Maps the meta file to itself and each source file to the meta file. A file already recorded by
// an earlier entry is reassigned to this one, since `operator[]` overwrites.
void AssetDatabase::record_source_files(const ErasedAssetEntry& entry) {
    if (!source_files_) return;
    const std::string& m = entry.meta_path.path();
    (*source_files_)[m] = m;
    for (const std::string& file : entry.source_files) (*source_files_)[file] = m;
}

// ---------------------------------------------------------------------------------------------
// Loading

KlaResult<std::unique_ptr<ErasedAssetEntry>> AssetDatabase::load_asset(const AssetKindRegistry& registry,
                                                                       std::unique_ptr<BinaryReader> reader,
                                                                       const MetaPathData& record, LoadFlags flags) {
    // This function is static and touches only its arguments, so `load_all` can run it on many
    // threads at once. The kind is found by the name in the meta record. A failed load gets the
    // context "asset_id <hex>", which `load_all` later splits off so it can put the meta path
    // after it.
    LoadAssetFn load = registry.find_kind(record.meta.asset_kind);
    if (!load)
        return anvil::unexpected(ErrorReport(fmt::format("couldn't get asset registration for {}", record.meta.asset_kind)));
    auto entry = load(std::move(reader), record.meta, record.text, record.meta_path, flags);
    if (!entry) return anvil::unexpected(std::move(entry).error().context(fmt::format("asset_id {}", to_hex(record.meta.id))));
    return entry;
}

KlaResult<void> AssetDatabase::insert_entry(std::unique_ptr<ErasedAssetEntry> entry, bool keep_source_files) {
    // The container is chosen by the entry's payload type, not by the kind name. A kind with a
    // load callback but no container therefore fails here, after its load succeeded.
    ErasedAssetContainer* container = registry_.find_container(entry->asset_type_id());
    if (!container)
        return anvil::unexpected(ErrorReport(fmt::format("asset kind `{}` was not registered", entry->kind_name())));
    return container->insert(keep_source_files, std::move(entry), *this);
}

KlaResult<void> AssetDatabase::load_all(std::span<const MetaPathData> records, LoadFlags flags) {
    using Loaded = KlaResult<std::unique_ptr<ErasedAssetEntry>>;
    std::vector<std::optional<Loaded>> results(records.size());
    // The source is fetched before the parallel section, so a missing source stops the process on
    // the calling thread, not inside a worker.
    const AssetLoader& source = loader();
    const AssetKindRegistry& registry = registry_;
    // Each task writes only its own slots of `results`, and each record gets its own reader from
    // the source.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size()), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
            results[i].emplace(load_asset(registry, source.binary_reader(), records[i], flags));
    });
    const bool keep = has_flag(flags, KEEP_SOURCE_FILES);
    // Inserts run on this thread in record order, so which of two records with the same id or path
    // comes first does not depend on thread timing.
    for (std::size_t i = 0; i < results.size(); ++i) {
        Loaded result = std::move(*results[i]);
        // Resetting the slot frees the moved-from result as the loop goes, not at the end.
        results[i].reset();
        const std::string& meta_path = records[i].meta_path.path();
        if (result) {
            // A failed insert ends the load at once. Entries from earlier records stay in the
            // database, and later records are neither inserted nor logged.
            if (auto inserted = insert_entry(std::move(*result), keep); !inserted) return inserted;
        } else if (has_flag(flags, PANIC_ON_LOAD_ERROR)) {
            anvil::fatal(fmt::format("failed to load asset: {}", result.error().render()));
        } else {
            // "failed to load asset: asset_id 5101 from ./sprites/spr_a.meta.toml: `frame_len` 9 is too high ..."
            const std::string whole = result.error().one_line();
            // With one report in the chain, the whole line is printed as is. With more, the top
            // context (the "asset_id ..." from `load_asset`) goes before the meta path and the
            // rest of the line goes after it.
            if (result.error().chain().size() == 1) {
                anvil::log_error(asset_database_log(), "failed to load asset: {} from {}", whole, meta_path);
            } else {
                const std::string& top = result.error().message();  // a context: `whole` begins with it
                anvil::log_error(asset_database_log(), "failed to load asset: {} from {}{}", top, meta_path,
                                 whole.substr(top.size()));
            }
            // The full one-line text is stored as the reason that `left_out_note` quotes.
            left_out_.push_back({meta_path, whole, records[i].meta.id});
        }
    }
    return {};
}

void AssetDatabase::record_left_out(std::vector<LeftOutMeta> metas) {
    for (LeftOutMeta& m : metas) left_out_.push_back(std::move(m));
}

namespace {

// The fewest hexadecimal digits of an id that `left_out_note` looks for in a message.
constexpr std::size_t kLeftOutIdDigits = 4;

// Matches ASCII letters, digits and '_', the characters that may not touch a word for `names_word`
// to count it.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `word` stands in `text` with no letter, digit or underscore on either side.
bool names_word(std::string_view text, std::string_view word) {
    if (word.empty()) return false;
    // Every occurrence is tried, restarting one past the last, so a hit glued to other word
    // characters does not hide a later free one. For example, "ab" in "abc ab" fails at 0 and
    // matches at 4.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool open_before = at == 0 || !name_char(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool open_after = end == text.size() || !name_char(text[end]);
        if (open_before && open_after) return true;
    }
    return false;
}

}  // namespace

// Scans the left-out meta files in recording order and appends one line per match, separated by
// newlines.
std::optional<std::string> AssetDatabase::left_out_note(std::string_view message) const {
    std::string note;
    for (const LeftOutMeta& m : left_out_) {
        const auto meta_path = MetaPath::make(m.meta_path);
        // An entry whose stored path is not a valid meta path is skipped, since no asset name can
        // be taken from it.
        if (!meta_path) continue;
        // An id is looked for only when it is long enough not to be any small number in the text.
        const std::string hex = m.id ? to_hex(*m.id) : std::string();
        const bool by_id = hex.size() >= kLeftOutIdDigits && names_word(message, hex);
        if (!by_id && !names_word(message, meta_path->asset_name())) continue;
        if (!note.empty()) note += '\n';
        note += fmt::format("note: the meta file {} of `{}` was left out at start-up: {}", m.meta_path,
                            meta_path->asset_name(), m.reason);
    }
    if (note.empty()) return std::nullopt;
    return note;
}

// ---------------------------------------------------------------------------------------------
// What the typed containers need of the database.

anvil::Result<void, AssetPathErr> register_asset_path(AssetDatabase& db, AssetId id, const MetaPath& path) {
    return db.register_path(id, path);
}

bool keeps_source_files(const AssetDatabase& db) { return db.source_files() != nullptr; }

void record_entry_source_files(AssetDatabase& db, const ErasedAssetEntry& entry) { db.record_source_files(entry); }

// The later meta path is kept. The earlier one is recorded as left out, with a reason naming the
// later file, so `left_out_note` can point at it.
void log_replaced_asset(AssetDatabase& db, AssetId id, std::string_view kind, const MetaPath& earlier,
                        const MetaPath& later) {
    anvil::log_warn(asset_database_log(), "two assets of kind {} have the id {}: {} is kept, {} is left out", kind,
                    to_hex(id), later.path(), earlier.path());
    db.record_left_out({{earlier.path(), fmt::format("{} has its id {} and kind {}", later.path(), to_hex(id), kind), id}});
}

ErrorReport asset_path_error(const AssetDatabase& db, AssetPathErr error, AssetId id, std::string_view kind,
                             const MetaPath& path) {
    switch (error) {
        case AssetPathErr::AssetAlreadyExists: {
            // When the id has no registered path, the message falls back to "another asset".
            const std::optional<std::string> holder = db.path_for_id(id);
            return ErrorReport(fmt::format("{}: {} ({}) has the id {} of {}", message(error), path.path(), kind,
                                           to_hex(id), holder.value_or("another asset")));
        }
        default: return ErrorReport(fmt::format("{}: {}", message(error), path.path()));
    }
}

// ---------------------------------------------------------------------------------------------
// Built-in assets

namespace {

std::unique_ptr<AssetEntry<AnimationAsset>> builtin_animation(AssetId id, std::string_view name, UVec2 size,
                                                              std::vector<std::uint8_t> pixels,
                                                              std::optional<NineSlice> nine_slice) {
    // Builds a one-frame, one-column animation whose frame size and sheet size are both `size`.
    // The pixel bytes are its only frame, its meta kind is "Animation", and it has no source
    // files.
    auto meta_path = MetaPath::make(std::string(name));
    if (!meta_path) anvil::fatal(fmt::format("built-in asset name is no meta path: {}", MetaPathErr::debug()));
    auto animation = std::make_shared<Animation>();
    animation->frame_size = size;
    animation->frame_len = 1;
    animation->dimensions = size;
    animation->columns = 1;
    animation->nine_slice = nine_slice;
    AnimationAsset payload{AnimationBin{{std::move(pixels)}, size}, std::move(animation)};
    return std::make_unique<AssetEntry<AnimationAsset>>(MetaProperties{id, "Animation", {}}, std::move(*meta_path),
                                                        std::vector<std::string>{}, std::move(payload));
}

}  // namespace

void AssetDatabase::insert_builtins() {
    // `typed_container` returns null for a missing kind instead of stopping, so one check below
    // covers every case with a single message.
    AssetContainer<AnimationAsset>* animations = typed_container<AnimationAsset>();
    AssetContainer<ShapeAsset>* shapes = typed_container<ShapeAsset>();
    if (!registry_.has_containers() || !animations || !shapes)
        anvil::fatal("the built-in assets need the Animation and Shape kinds to be registered");

    // These entries go in through `put_unregistered`, and `register_path` is not called here, so
    // their names are not checked against the root.
    animations->put_unregistered(builtin_animation(kClearPixelId, "Clear Pixel.meta.toml", {1, 1}, {0, 0, 0, 0}, std::nullopt));
    animations->put_unregistered(
        builtin_animation(kWhitePixelId, "White Pixel.meta.toml", {1, 1}, {255, 255, 255, 255}, std::nullopt));
    // Opaque black with a white centre pixel; the same bytes in RGBA and BGRA order.
    std::vector<std::uint8_t> nine(9 * 4);
    for (std::size_t p = 0; p < 9; ++p) {
        // Pixel 4 is the centre of the 3x3 grid, so it alone is white.
        const std::uint8_t c = p == 4 ? 255 : 0;
        nine[p * 4 + 0] = c;
        nine[p * 4 + 1] = c;
        nine[p * 4 + 2] = c;
        nine[p * 4 + 3] = 255;
    }
    animations->put_unregistered(builtin_animation(kNineSliceOnePixelId, "Nine-Slice One Pixel.meta.toml", {3, 3},
                                                   std::move(nine),
                                                   NineSlice{1, 2, 1, 2, NineSliceDrawMethod::Stretch}));

    auto shape_path = MetaPath::make("Empty Shape.meta.toml");
    if (!shape_path) anvil::fatal(fmt::format("built-in asset name is no meta path: {}", MetaPathErr::debug()));
    shapes->put_unregistered(std::make_unique<AssetEntry<ShapeAsset>>(
        MetaProperties{kEmptyShapeId, "Shape", {}}, std::move(*shape_path), std::vector<std::string>{},
        ShapeAsset{std::make_shared<Shape>(Shape{ShapeEmpty{}}), {}}));
}

std::pair<std::shared_ptr<Animation>, AssetId> AssetDatabase::clear_pixel() const {
    // `container` stops the process if the Animation kind is missing, so a null entry here means
    // `insert_builtins` has not run.
    const AssetEntry<AnimationAsset>* entry = container<AnimationAsset>().find(kClearPixelId);
    if (!entry) anvil::fatal("clear_pixel was not initialized");
    return {entry->payload.animation, entry->meta.id};
}

}  // namespace kiln::kla
