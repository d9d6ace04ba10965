/*
 * Tests for AssetDatabase: registering meta paths under an asset root, finding ids by path,
 * loading meta records through a kind registry into typed containers, and inserting the built-in
 * assets. Most tests build a database with thing_database, which installs thing_registry and a
 * HeadlessLoader, and feed it MetaPathData records made from TOML text by record. Loading tests
 * check the log lines, the left_out list and the returned errors. Registration tests check that
 * the checks run in a fixed order and leave the database unchanged when one fails. Death tests
 * cover the panic flag and containers that were never registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/game_kind_stubs.hpp"
#include "kiln/kla/headless_loader.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kla/tests/test_kinds.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;

namespace {

// Calls value(), so every path a test passes here must be accepted by MetaPath::make.
MetaPath meta_path(const std::string& path) { return MetaPath::make(path).value(); }

MetaPathData record(const std::string& path, const std::string& text) {
    // Keeps the raw text beside the parsed properties; the text must parse, or value() stops the
    // test.
    return MetaPathData{meta_path(path), parse_meta_properties(text).value(), text};
}

// Both the registry and the loader are set here because load_all needs them. The default root
// "assets" matches the paths that record is given throughout this file.
AssetDatabase thing_database(const std::string& root = "assets", LoadFlags flags = kStartupLoadFlags) {
    AssetDatabase db(root, flags);
    db.set_registry(thing_registry());
    db.set_loader(std::make_unique<HeadlessLoader>());
    return db;
}

}  // namespace

TEST(AssetDatabaseRegistration, ChecksInOrderAndChangesNothingOnFailure) {
    // Flags 0 and no registry or loader: registration on its own needs neither.
    AssetDatabase db("assets", 0);
    // Registers id 1 at a.meta.toml first, so that the later cases can collide with its id or with
    // its path.
    ASSERT_TRUE(db.register_path(AssetId{1}, meta_path("assets/a.meta.toml")).has_value());
    const struct {
        std::uint64_t id;
        const char* path;
        AssetPathErr error;
    } cases[] = {
        // ".." is refused first, even below the root and even for a duplicate id.
        {1, "assets/x/../b.meta.toml", AssetPathErr::InvalidPathComponent},
        {2, "assets/../assets/b.meta.toml", AssetPathErr::InvalidPathComponent},
        // Outside the root comes before a duplicate id.
        {1, "elsewhere/b.meta.toml", AssetPathErr::PathOutsideAssetsDirectory},
        {2, "assets2/b.meta.toml", AssetPathErr::PathOutsideAssetsDirectory},
        {1, "assets/b.meta.toml", AssetPathErr::AssetAlreadyExists},
        {2, "assets/a.meta.toml", AssetPathErr::PathAlreadyExists},
        {2, "assets//./a.meta.toml", AssetPathErr::PathAlreadyExists},
    };
    // Every case runs against the same database. A failed registration changes nothing, so no case
    // depends on the one before it, as the checks after the loop confirm.
    for (const auto& c : cases) {
        auto r = db.register_path(AssetId{c.id}, meta_path(c.path));
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path << " gave " << debug_name(r.error());
    }
    // After seven refusals, id 1 still maps to its first path and id 2 was never registered.
    EXPECT_EQ(db.path_for_id(AssetId{1}), "assets/a.meta.toml");
    EXPECT_FALSE(db.path_for_id(AssetId{2}).has_value());
    EXPECT_EQ(message(AssetPathErr::PathOutsideAssetsDirectory), "the path wasn't descended from the root directory");
    EXPECT_EQ(message(AssetPathErr::AssetAlreadyExists), "an asset of that id already existed");
    EXPECT_EQ(message(AssetPathErr::PathAlreadyExists), "a path of that name already existed");
    EXPECT_EQ(message(AssetPathErr::InvalidPathComponent), "path contained `..`, which it should not have");
}

TEST(AssetDatabaseRegistration, FindsIdsByMetaPathOrPathWithoutExtension) {
    // The root is absolute here, so the lookups below cover relative paths, paths under the root
    // and paths outside it.
    AssetDatabase db("/game/assets", 0);
    ASSERT_TRUE(db.register_path(AssetId{0x42}, meta_path("/game/assets/tiled/rooms/Setup/rm_menu.meta.toml")).has_value());
    ASSERT_TRUE(db.register_path(AssetId{0x43}, meta_path("/game/assets/a.b.meta.toml")).has_value());
    ASSERT_TRUE(db.register_path(AssetId{0x44}, meta_path("/game/assets/x.meta.toml")).has_value());
    // The traced cases show the lookup rules. A relative path is joined to the root. A missing
    // ".meta.toml" is added only when the path has no other extension, so "x" finds 0x44 while
    // "a.b" and "x.png" find nothing. Doubled slashes, "." and a trailing slash are ignored. Paths
    // outside the root and the empty path find nothing.
    const struct {
        const char* path;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {"tiled/rooms/Setup/rm_menu", 0x42},
        {"tiled/rooms/Setup/rm_menu.meta.toml", 0x42},
        {"/game/assets/tiled/rooms/Setup/rm_menu", 0x42},
        {"/game/assets/tiled//rooms/./Setup/rm_menu.meta.toml", 0x42},
        {"tiled/rooms/Setup/rm_menu/", 0x42},
        {"a.b.meta.toml", 0x43},
        {"a.b", std::nullopt},  // "a.b" has the extension "b"
        {"x.png", std::nullopt},
        {"x", 0x44},
        {"/elsewhere/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto id = db.id_for_path(c.path);
        if (c.id) {
            ASSERT_TRUE(id.has_value()) << c.path;
            EXPECT_EQ(*id, AssetId{*c.id}) << c.path;
        } else {
            EXPECT_FALSE(id.has_value()) << c.path;
        }
    }
    // resolve_path joins a relative path to the root. It leaves a path already under the root, or
    // any other absolute path, as it is.
    EXPECT_EQ(db.resolve_path("x.png"), "/game/assets/x.png");
    EXPECT_EQ(db.resolve_path("/game/assets/x.png"), "/game/assets/x.png");
    EXPECT_EQ(db.resolve_path("/abs/x.png"), "/abs/x.png");

    // With an empty root, relative paths pass through unchanged and registration accepts them
    // without any descent check.
    AssetDatabase rootless("", 0);
    EXPECT_EQ(rootless.resolve_path("sprites/x.png"), "sprites/x.png");
    EXPECT_TRUE(rootless.register_path(AssetId{1}, meta_path("sprites/x.meta.toml")).has_value());
    EXPECT_EQ(rootless.id_for_path("sprites/x"), AssetId{1});
}

// LogCapture gathers the log text written while it is in scope, for the find calls below.
TEST(AssetDatabaseLoading, LoadsInRecordOrderAndSkipsFailuresWithALogLine) {
    LogCapture log;
    AssetDatabase db = thing_database();
    // Of the five records, a and d load. b fails inside its load callback (negative value), c
    // names a kind with no registration, and e holds a string where an integer is read.
    const std::vector<MetaPathData> records = {
        record("assets/a.meta.toml", thing_meta(0xa, "Thing", "value = 1")),
        record("assets/b.meta.toml", thing_meta(0x1f3a, "Thing", "value = -1")),
        record("assets/c.meta.toml", thing_meta(0xc, "animation")),
        record("assets/d.meta.toml", thing_meta(0xd, "Other", "value = 4")),
        record("assets/e.meta.toml", thing_meta(0xe, "Thing", "value = \"x\"")),
    };
    // Under kStartupLoadFlags a record that fails to load is logged and skipped, so load_all still
    // succeeds as a whole.
    ASSERT_TRUE(db.load_all(records, kStartupLoadFlags).has_value());
    // Only 0xa reaches the Thing container; 0x1f3a and 0xe failed.
    EXPECT_EQ(db.container<ThingAsset>().ids(), (std::vector<AssetId>{AssetId{0xa}}));
    EXPECT_EQ(db.get<OtherAsset>(AssetId{0xd})->payload.thing->value, 4);
    const std::string text = log.text();
    // Each line names the meta file and the cause.
    EXPECT_NE(text.find("error failed to load asset: asset_id 1f3a from assets/b.meta.toml: negative value\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("error failed to load asset: couldn't get asset registration for animation from "
                        "assets/c.meta.toml\n"),
              std::string::npos)
        << text;
    // The line and column point into the TOML text that thing_meta generates, not into the value
    // string alone.
    EXPECT_NE(text.find("error failed to load asset: asset_id e from assets/e.meta.toml: line 6, column 9: invalid "
                        "type: string \"x\", expected i64 for key `asset_properties.value`\n"),
              std::string::npos)
        << text;
    // The three are left out, with their causes, for later failures to point at.
    ASSERT_EQ(db.left_out().size(), 3u);
    EXPECT_EQ(db.left_out()[0].meta_path, "assets/b.meta.toml");
    // The stored reason keeps the id context and the cause joined by ": ", but leaves out the meta
    // path, which the log line adds with "from".
    EXPECT_EQ(db.left_out()[0].reason, "asset_id 1f3a: negative value");
    EXPECT_EQ(db.left_out()[1].meta_path, "assets/c.meta.toml");

    AssetDatabase empty = thing_database();
    // An empty list of records loads without error.
    EXPECT_TRUE(empty.load_all({}, kStartupLoadFlags).has_value());
}

TEST(AssetDatabaseLoading, AFailedCallbackKeepsItsCauseUnderTheIdContext) {
    auto registry = thing_registry();
    HeadlessLoader source;
    // load_asset is static: it takes the registry, a binary reader, one record and the flags, and
    // touches no database.
    auto r = AssetDatabase::load_asset(registry, source.binary_reader(),
                                       record("assets/b.meta.toml", thing_meta(0x1f3a, "Thing", "value = -1")), 0);
    ASSERT_FALSE(r.has_value());
    // The chain lists the outermost context first, then each cause in turn.
    EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"asset_id 1f3a", "negative value"}));
    // The rendered form is the outer message, a blank line, "Caused by:" and the causes numbered
    // from 0.
    EXPECT_EQ(r.error().render(), "asset_id 1f3a\n\nCaused by:\n    0: negative value");
}

TEST(AssetDatabaseLoadingDeathTest, PanicsOnTheFirstFailureWhenAsked) {
    // With PANIC_ON_LOAD_ERROR the process stops at record a, so the duplicate id in record b is
    // never reached.
    const std::vector<MetaPathData> records = {
        record("assets/a.meta.toml", thing_meta(0xa, "Thing", "value = -1")),
        record("assets/b.meta.toml", thing_meta(0xa, "Other")),  // would fail to insert later
    };
    // EXPECT_DEATH runs the block in a child process, so the database is built inside it.
    EXPECT_DEATH(
        {
            AssetDatabase db = thing_database();
            (void)db.load_all(records, PANIC_ON_LOAD_ERROR);
        },
        "failed to load asset: asset_id a");
}

// A failure to insert an entry, here one id used by two kinds, ends load_all with an error even
// under startup flags. Callback failures, by contrast, are only skipped.
TEST(AssetDatabaseLoading, AnInsertFailureEndsTheLoadAndKeepsEarlierEntries) {
    AssetDatabase db = thing_database();
    const std::vector<MetaPathData> records = {
        record("assets/a.meta.toml", thing_meta(0xa, "Thing")),
        record("assets/b.meta.toml", thing_meta(0xa, "Other")),
        record("assets/c.meta.toml", thing_meta(0xc, "Thing")),
    };
    // Record b fails on insert, so record c is never loaded, while a, inserted before it, stays.
    auto r = db.load_all(records, kStartupLoadFlags);
    ASSERT_FALSE(r.has_value());
    // Both meta files are named.
    EXPECT_EQ(r.error().message(),
              "an asset of that id already existed: assets/b.meta.toml (Other) has the id a of assets/a.meta.toml");
    EXPECT_NE(db.get<ThingAsset>(AssetId{0xa}), nullptr);
    EXPECT_EQ(db.get<ThingAsset>(AssetId{0xc}), nullptr);
}

TEST(AssetDatabaseLoading, ARepeatedIdOfOneKindReplacesInPlace) {
    LogCapture log;
    AssetDatabase db = thing_database();
    ASSERT_TRUE(db.load_all(std::vector{record("assets/a.meta.toml", thing_meta(0xa, "Thing", "value = 1"))},
                            kStartupLoadFlags)
                    .has_value());
    // get_shared gives a pair of the shared payload and its id.
    auto handle = db.get_shared<ThingAsset>(AssetId{0xa});
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(handle->second, AssetId{0xa});
    ASSERT_TRUE(db.load_all(std::vector{record("assets/z.meta.toml", thing_meta(0xa, "Thing", "value = 2"))},
                            kStartupLoadFlags)
                    .has_value());
    // The handle taken before sees the new content; the id keeps its first path.
    EXPECT_EQ(handle->first->value, 2);
    // The entry's own meta path follows the new file, while the id registration keeps the first
    // path.
    EXPECT_EQ(db.get<ThingAsset>(AssetId{0xa})->meta_path.path(), "assets/z.meta.toml");
    EXPECT_EQ(db.path_for_id(AssetId{0xa}), "assets/a.meta.toml");
    EXPECT_EQ(db.container<ThingAsset>().size(), 1u);
    const std::string text = log.text();
    EXPECT_NE(text.find("warning two assets of kind Thing have the id a: assets/z.meta.toml is kept, "
                        "assets/a.meta.toml is left out"),
              std::string::npos)
        << text;
    // The replaced file is recorded as left out, just as a failed one would be.
    ASSERT_EQ(db.left_out().size(), 1u);
    EXPECT_EQ(db.left_out()[0].meta_path, "assets/a.meta.toml");
}

TEST(AssetDatabaseLoading, KindsWithoutContainersAndRegistryReplacement) {
    AssetDatabase db("assets", 0);
    AssetKindRegistry registry;
    // Registering a kind name a second time replaces the earlier callback.
    registry.register_kind("Thing", &load_thing<OtherAsset>);  // replaced below
    registry.register_kind("Thing", &load_thing<ThingAsset>);
    registry.register_kind("Other", &load_thing<OtherAsset>);
    // Only OtherAsset gets a container, so Thing has a callback but nowhere to go.
    registry.add_container<OtherAsset>();
    db.set_registry(std::move(registry));
    db.set_loader(std::make_unique<HeadlessLoader>());
    // o loads first. t then fails because the Thing kind has no container, and that case is
    // reported as an unregistered kind.
    auto r = db.load_all(std::vector{record("assets/o.meta.toml", thing_meta(0x1, "Other")),
                                     record("assets/t.meta.toml", thing_meta(0x2, "Thing"))},
                         0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "asset kind `Thing` was not registered");
    // Adding a container again drops the first one with its entries.
    ASSERT_NE(db.get<OtherAsset>(AssetId{1}), nullptr);
    // Adding a container again drops the first one with its entries.
    db.registry().add_container<OtherAsset>();
    EXPECT_EQ(db.get<OtherAsset>(AssetId{1}), nullptr);
}

TEST(AssetDatabaseAccess, TypedInsertRefusesEntriesOfAnotherKind) {
    AssetDatabase db = thing_database();
    // The entry has a ThingAsset payload but is handed to the ShapeAsset container through the
    // erased interface.
    auto entry = make_entry(MetaProperties{AssetId{5}, "Thing", {}}, meta_path("assets/t.meta.toml"), {},
                            ThingAsset{std::make_shared<Thing>(), {}});
    // The result is dereferenced without a check, so thing_registry is expected to hold a
    // ShapeAsset container.
    ErasedAssetContainer* shapes = db.registry().find_container(typeid(ShapeAsset));
    auto r = shapes->insert(false, std::move(entry), db);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "failed to downcast asset_container to correct type");
    // The refused insert registers no path and leaves the container empty.
    EXPECT_FALSE(db.path_for_id(AssetId{5}).has_value());
    EXPECT_TRUE(shapes->ids().empty());
}

TEST(AssetDatabaseAccess, LookupsOfOtherOrUnknownKindsFindNothing) {
    AssetDatabase db = thing_database();
    ASSERT_TRUE(db.load_all(std::vector{record("assets/a.meta.toml", thing_meta(0xa, "Thing"))}, 0).has_value());
    EXPECT_EQ(db.get<OtherAsset>(AssetId{0xa}), nullptr);
    EXPECT_FALSE(db.get_shared<OtherAsset>(AssetId{0xa}).has_value());
    // A kind with no container gives null from get, whereas container<> stops the process (see the
    // death test below).
    EXPECT_EQ(db.get<GameKindStub<0>>(AssetId{0xa}), nullptr);
}

TEST(AssetDatabaseAccessDeathTest, ContainerOfAnUnregisteredKindStops) {
    AssetDatabase db("", 0);
    // Before set_registry the database has only the default registry. Asking it for a container,
    // or for clear_pixel, stops with a message naming that default.
    EXPECT_DEATH(db.container<AnimationAsset>(), "default asset kind");
    EXPECT_DEATH(db.container<GameKindStub<2>>(), "no asset container found of that type");
    EXPECT_DEATH(db.clear_pixel(), "default asset kind");
    db.set_registry(AssetKindRegistry::with_engine_kinds());
    // With the engine kinds registered, clear_pixel still stops until insert_builtins has run.
    EXPECT_DEATH(db.clear_pixel(), "clear_pixel was not initialized");
}

// Source files are recorded only when the database is constructed with KEEP_SOURCE_FILES. Passing
// that flag to load_all alone turns nothing on.
TEST(AssetDatabaseSourceFiles, RecordedOnlyWhenKept) {
    AssetDatabase plain = thing_database("assets", kStartupLoadFlags);
    EXPECT_EQ(plain.source_files(), nullptr);
    ASSERT_TRUE(plain.load_all(std::vector{record("assets/a.meta.toml", thing_meta(0xa, "Thing"))}, KEEP_SOURCE_FILES)
                    .has_value());
    EXPECT_EQ(plain.source_files(), nullptr);

    AssetDatabase kept = thing_database("assets", KEEP_SOURCE_FILES);
    ASSERT_NE(kept.source_files(), nullptr);
    ASSERT_TRUE(kept.load_all(std::vector{record("assets/a.meta.toml", thing_meta(0xa, "Thing"))}, KEEP_SOURCE_FILES)
                    .has_value());
    // The map is keyed by meta path, and here it records the meta file itself.
    EXPECT_EQ(kept.source_files()->at("assets/a.meta.toml"), "assets/a.meta.toml");
}

TEST(BuiltinAssets, FourUnregisteredAssetsWithFixedIds) {
    AssetDatabase db = thing_database();
    // The Thing meta file takes the id of the empty shape before the built-ins go in.
    ASSERT_TRUE(db.load_all(std::vector{record("assets/s.meta.toml", thing_meta(to_u64(kEmptyShapeId), "Thing"))}, 0)
                    .has_value());
    // Runs after load_all so that the built-ins meet the meta file that used their id.
    db.insert_builtins();

    const auto* clear = db.get<AnimationAsset>(kClearPixelId);
    ASSERT_NE(clear, nullptr);
    // Built-ins carry a bare meta path with no root, yet their paths are never registered (see the
    // lookups below).
    EXPECT_EQ(clear->meta_path.path(), "Clear Pixel.meta.toml");
    // The clear pixel is one level holding a single transparent RGBA pixel; the white pixel is the
    // same with 255 in each channel.
    EXPECT_EQ(clear->payload.image->levels, (std::vector<std::vector<std::uint8_t>>{{0, 0, 0, 0}}));
    EXPECT_EQ(db.get<AnimationAsset>(kWhitePixelId)->payload.image->levels[0], (std::vector<std::uint8_t>{255, 255, 255, 255}));

    const auto* nine = db.get<AnimationAsset>(kNineSliceOnePixelId);
    ASSERT_NE(nine, nullptr);
    const Animation& a = *nine->payload.animation;
    EXPECT_EQ(a.dimensions, (UVec2{3, 3}));
    EXPECT_EQ(a.nine_slice, (NineSlice{1, 2, 1, 2, NineSliceDrawMethod::Stretch}));
    const auto& pixels = nine->payload.image->levels[0];
    // 3 × 3 pixels × 4 bytes per pixel gives 36 bytes.
    ASSERT_EQ(pixels.size(), 36u);
    // Pixel index 4 is the centre (x 1, y 1) and the only white one; the other eight are opaque
    // black.
    for (std::size_t p = 0; p < 9; ++p) {
        const std::uint8_t c = p == 4 ? 255 : 0;
        EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + p * 4, pixels.begin() + p * 4 + 4),
                  (std::vector<std::uint8_t>{c, c, c, 255}));
    }
    EXPECT_EQ(a.frame_len, 1u);
    EXPECT_EQ(a.columns, 1u);
    EXPECT_TRUE(a.srgb);

    EXPECT_EQ(db.get<ShapeAsset>(kEmptyShapeId)->payload.shape->kind(), ShapeKind::Empty);
    // The empty shape and the Thing asset share that id in different kind containers, and no
    // animation holds it.
    EXPECT_EQ(db.get<AnimationAsset>(kEmptyShapeId), nullptr);
    for (AssetId id : {kClearPixelId, kWhitePixelId, kNineSliceOnePixelId}) EXPECT_FALSE(db.path_for_id(id).has_value());
    EXPECT_FALSE(db.id_for_path("Clear Pixel.meta.toml").has_value());
    // A meta file that used a built-in's id keeps its registration.
    EXPECT_EQ(db.path_for_id(kEmptyShapeId), "assets/s.meta.toml");

    // clear_pixel returns the shared payload and its id; two calls give the same object.
    auto [first, first_id] = db.clear_pixel();
    auto [second, second_id] = db.clear_pixel();
    EXPECT_EQ(first_id, kClearPixelId);
    EXPECT_EQ(first.get(), second.get());
}

// A built-in replaces a meta file's entry of the same kind and id, but the meta file's path
// registration stays.
TEST(BuiltinAssets, AMetaFileWithABuiltinIdOfTheSameKindIsReplaced) {
    AssetDatabase db("assets", 0);
    db.set_registry(AssetKindRegistry::with_engine_kinds());
    auto entry = make_entry(MetaProperties{kEmptyShapeId, "Shape", {}}, meta_path("assets/box.meta.toml"), {},
                            ShapeAsset{std::make_shared<Shape>(Shape{ShapeBox{{1, 2}, {3, 4}}}), {}});
    ASSERT_TRUE(db.insert_entry(std::move(entry), false).has_value());
    db.insert_builtins();
    EXPECT_EQ(db.get<ShapeAsset>(kEmptyShapeId)->payload.shape->kind(), ShapeKind::Empty);
    EXPECT_EQ(db.path_for_id(kEmptyShapeId), "assets/box.meta.toml");
}

TEST(GameKindStubs, RegisterTheTwelveKindsAfterTheEngines) {
    AssetDatabase db("", 0);
    db.set_registry(register_game_asset_kind_stubs());
    db.set_loader(std::make_unique<HeadlessLoader>());
    LogCapture log;
    // Record a loads as a Gml stub. The __NeverMade__ record fails in its callback, and c is
    // written as an inline table with kind "T2".
    auto r = db.load_all(std::vector{record("a.meta.toml", thing_meta(1, "Gml")),
                                     record("b.meta.toml", thing_meta(2, "__NeverMade__")),
                                     record("c.meta.toml", "meta_properties = { id = 3, asset_kind = \"T2\" }")},
                         0);
    // With flags 0 failed records are still skipped, so the load succeeds.
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(db.get<GameKindStub<0>>(AssetId{1}), nullptr);
    EXPECT_EQ(db.get<GameKindStub<3>>(AssetId{2}), nullptr);
    EXPECT_EQ(db.get<GameKindStub<6>>(AssetId{3}), nullptr);
    // The twelve stub kinds add their containers after the seven others.
    EXPECT_EQ(db.registry().containers().size(), 7u + 12u);
    auto failed = AssetDatabase::load_asset(db.registry(), db.loader().binary_reader(),
                                            record("b.meta.toml", thing_meta(2, "__NeverMade__")), 0);
    // The last cause is the refusal text of the stub kind.
    EXPECT_EQ(failed.error().chain().back(), "GmRoom does not support being deserialized");
}
