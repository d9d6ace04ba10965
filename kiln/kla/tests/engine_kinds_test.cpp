/*
 * Checks how the engine's asset kinds (Animation, TextureAtlas, Shape, Font, AudioBank,
 * AudioStrings, ConfigAsset) parse their properties and load their data files. Parsing goes
 * through props, which puts a fixed meta_properties table in front of each kind's own text.
 * props_error then reduces the outcome to the parser's message, or "<ok>". Loading uses
 * AssetFolder, a temporary folder the test fills. Either the whole folder goes into an
 * AssetDatabase with the engine registry, or one meta goes straight through
 * AssetDatabase::load_asset, so the effect of LOAD_DATA_NOW, KEEP_SOURCE_FILES and
 * CHECK_IMAGE_DIMENSIONS can be seen on a single asset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kiln/kla/audio_bank.hpp"
#include "kiln/kla/config_asset.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kla/tests/image_fixtures.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/tests/test_kinds.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kla/zip_loader.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;
namespace fs = std::filesystem;

namespace {

template <class P>
KlaResult<P> props(const std::string& body) {
    // The id and asset_kind in the header are fixed, so the template argument P alone decides
    // which properties type the text is read as.
    return parse_asset_properties<P>("meta_properties = { id = 1, asset_kind = \"X\" }\n" + body);
}

template <class P>
std::string props_error(const std::string& body) {
    // Returning "<ok>" on success makes a case that wrongly parses fail as a plain string
    // mismatch, instead of crashing on error().
    auto r = props<P>(body);
    if (r) return "<ok>";
    const anvil::util::ErrorReport& e = r.error();
    // The TomlError cause is preferred because the expected strings are the parser's own wording;
    // the report's outer message is the fallback when there is no such cause.
    return e.cause<TomlError>() ? e.cause<TomlError>()->message() : e.message();
}

// One rejected properties body paired with the exact text props_error must return for it.
struct Failure {
    std::string body;
    std::string message;
};

// A folder of assets written by the test, loaded with the engine's kinds.
class AssetFolder : public TempDir {
public:
    // Builds a full database from the folder: the registry is set before load_all, and load_all is
    // expected to succeed while the test goes on either way.
    AssetDatabase load(LoadFlags flags) const {
        auto source = std::make_unique<FileSystemLoader>(path().native());
        AssetDatabase db = source->create_database(flags);
        db.set_registry(AssetKindRegistry::with_engine_kinds());
        // The metas are read while source is still held here, because the next line moves it into
        // the database and leaves source empty.
        const auto metas = source->load_metas();
        db.set_loader(std::move(source));
        EXPECT_TRUE(db.load_all(metas, flags).has_value());
        return db;
    }
    // Loads a single asset from "<name>.meta.toml" without any database. This isolates one asset's
    // flags and errors; a meta-reading failure is returned unchanged.
    KlaResult<std::unique_ptr<ErasedAssetEntry>> load_one(const std::string& name, LoadFlags flags) const {
        FileSystemLoader source(path().native());
        // MetaPath::make is unwrapped directly, so name must yield a valid meta path under the
        // folder.
        auto meta = source.load_meta_path_data(MetaPath::make(path(name + ".meta.toml")).value());
        if (!meta) return anvil::unexpected(std::move(meta).error());
        return AssetDatabase::load_asset(AssetKindRegistry::with_engine_kinds(), source.binary_reader(), *meta, flags);
    }
};

// Thin wrapper over thing_meta so the tests read as meta text for an id, a kind and its property
// lines.
std::string meta_text(std::uint64_t id, const std::string& kind, const std::string& properties) {
    return thing_meta(id, kind, properties);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Animation

TEST(AnimationKind, DefaultsAndFrameLayout) {
    // With only frame_size given, every other field takes its default: one frame, dimensions equal
    // to the frame, one column, a scalar zero duration, Repeat wrap and srgb on.
    auto a = props<Animation>("[asset_properties]\nframe_size = [16, 16]");
    ASSERT_TRUE(a.has_value()) << a.error().render();
    EXPECT_EQ(a->frame_len, 1u);
    EXPECT_EQ(a->dimensions, (UVec2{16, 16}));
    EXPECT_EQ(a->columns, 1u);
    EXPECT_EQ(std::get<float>(a->duration), 0.0f);
    EXPECT_EQ(a->offset, Offset{});
    EXPECT_FALSE(a->nine_slice.has_value());
    EXPECT_EQ(a->wrap, TextureWrap::Repeat);
    EXPECT_TRUE(a->srgb);
    EXPECT_TRUE(a->tags.empty());
    EXPECT_FALSE(a->atlas.has_value());

    // Without dimensions the frames form one row: 4 frames of 16×16 give 64×16 and 4 columns.
    // Frame 3 starts at x = 3×16 = 48, and frame 4 is past the last frame, so it has no rect.
    auto strip = props<Animation>("[asset_properties]\nframe_size = [16, 16]\nframe_len = 4");
    EXPECT_EQ(strip->dimensions, (UVec2{64, 16}));
    EXPECT_EQ(strip->columns, 4u);
    EXPECT_EQ(strip->frame_rect(3), (FrameRect{48, 0, 16, 16}));
    EXPECT_FALSE(strip->frame_rect(4).has_value());

    // A third frame_size value (99) is accepted and dropped. With dimensions 64×32 there are 64/16
    // = 4 columns, so frame 5 sits at column 5%4 = 1 and row 5/4 = 1, giving (16, 16).
    auto grid = props<Animation>("[asset_properties]\nframe_size = [16, 16, 99]\ndimensions = [64, 32]\nframe_len = 8");
    ASSERT_TRUE(grid.has_value()) << grid.error().render();
    EXPECT_EQ(grid->frame_size, (UVec2{16, 16}));
    EXPECT_EQ(grid->columns, 4u);
    EXPECT_EQ(grid->frame_rect(5), (FrameRect{16, 16, 16, 16}));

    // The texture store's search walks the frames it does not hold yet.
    std::pair<std::uint32_t, std::uint32_t> range{0, grid->frame_len};
    std::vector<std::uint32_t> found;
    // The predicate reports even frames as already held, so the search over frames 0..8 yields
    // only the odd ones, in order, and the loop ends when it yields nothing.
    while (auto next = animation_frame_search(*grid, AssetId{7}, range, [](TextureId t) { return t.frame % 2 == 0; }))
        found.push_back(next->first.frame);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{1, 3, 5, 7}));
}

TEST(AnimationKind, PropertyForms) {
    // Exercises the alternative spellings: texture_wrap for wrap, a per-frame duration array, a
    // repeated tag, draw for the nine-slice method, and a named horizontal offset beside an
    // integer vertical one.
    auto a = props<Animation>(R"([asset_properties]
frame_size = [3, 3]
texture_wrap = "Mirror"
duration = [1, 2.5]
frame_len = 2
dimensions = [6, 3]
tags = ["a", "a", "b"]
nine_slice = { left = 1, right = 2, top = 2, bottom = 1, draw = "repeat" }
offset = { horizontal = "center", vertical = 2147483645 }
atlas = "page"
)");
    ASSERT_TRUE(a.has_value()) << a.error().render();
    EXPECT_EQ(a->wrap, TextureWrap::Mirror);
    EXPECT_EQ(std::get<std::vector<float>>(a->duration), (std::vector<float>{1.0f, 2.5f}));
    // Tags are held as a set, so the duplicate "a" collapses.
    EXPECT_EQ(a->tags, (std::set<std::string>{"a", "b"}));
    // NineSlice's member order is not the TOML key order: left, right, top, bottom = 1, 2, 2, 1 is
    // compared as {1, 2, 1, 2}.
    EXPECT_EQ(a->nine_slice, (NineSlice{1, 2, 1, 2, NineSliceDrawMethod::Repeat}));
    // "center" is accepted and stored as Middle.
    EXPECT_EQ(a->offset.horizontal.kind, HorizontalOffset::Kind::Middle);
    EXPECT_EQ(a->offset.vertical.kind, VerticalOffset::Kind::Bottom);
    EXPECT_EQ(a->atlas, "page");

    // A lone string for tags becomes a one-element set.
    EXPECT_EQ(props<Animation>("[asset_properties]\nframe_size = [1, 1]\ntags = \"ui\"")->tags, (std::set<std::string>{"ui"}));
    // A negative scalar duration passes parsing; only the array form is checked for negative
    // values (see the [1, -1] case below).
    EXPECT_EQ(std::get<float>(props<Animation>("[asset_properties]\nframe_size = [1, 1]\nduration = -0.5")->duration), -0.5f);
    // Plain numbers, integer or float, become Pixels offsets carrying that value.
    auto pixels = props<Animation>("[asset_properties]\nframe_size = [1, 1]\noffset = { horizontal = 5, vertical = 2.5 }");
    EXPECT_EQ(pixels->offset.horizontal, (HorizontalOffset{HorizontalOffset::Kind::Pixels, 5.0f}));
    EXPECT_EQ(pixels->offset.vertical, (VerticalOffset{VerticalOffset::Kind::Pixels, 2.5f}));
    // The array form sets the horizontal offset only: -4294967291 + 2^32 = 5.
    auto wrapped = props<Animation>("[asset_properties]\nframe_size = [1, 1]\noffset = [-4294967291]");
    EXPECT_EQ(wrapped->offset.horizontal.pixels, 5.0f);  // the low 32 bits
}

TEST(AnimationKind, OffsetInPixels) {
    using H = HorizontalOffset::Kind;
    using V = VerticalOffset::Kind;
    // Middle halves the size with truncation and negates it: 15/2 = 7 gives -7 on both axes.
    EXPECT_EQ(offset_in_pixels(Offset{{H::Middle}, {V::Middle}}, 15, 15), (std::pair{-7.0f, -7.0f}));
    // Left gives -0 and Top gives the full negated height, -16.
    EXPECT_EQ(offset_in_pixels(Offset{{H::Left}, {V::Top}}, 16, 16), (std::pair{-0.0f, -16.0f}));
    // Pixels values are negated horizontally, and measured from the height vertically: 4 - 16 =
    // -12.
    EXPECT_EQ(offset_in_pixels(Offset{{H::Pixels, 3}, {V::Pixels, 4}}, 16, 16), (std::pair{-3.0f, -12.0f}));
}

TEST(AnimationKind, PropertyErrors) {
    // Each body must fail with exactly its message. wrap and texture_wrap, and draw and
    // draw_method, are two names for one field, so giving both is a duplicate. The array form of
    // asset_properties must carry all 12 fields. The validation cases after the marker each break
    // only the first rule they reach: for instance, 65536 × 65536 = 4294967296 exceeds the u32
    // limit 4294967295.
    const Failure cases[] = {
        {"[asset_properties]", "missing field `frame_size`"},
        {"[asset_properties]\nframe_size = [16]", "invalid length 1, expected a sequence of 2 u32 values"},
        {"[asset_properties]\nframe_size = 16", "invalid type: integer `16`, expected a sequence of 2 u32 values"},
        {"[asset_properties]\nframe_size = [1, 1]\nframe_len = -1", "invalid value: integer `-1`, expected u32"},
        {"[asset_properties]\nframe_size = [1, 1]\nwrap = \"Mirror\"\ntexture_wrap = \"Mirror\"", "duplicate field `wrap`"},
        {"[asset_properties]\nframe_size = [1, 1]\nwrap = \"mirror\"", "unknown variant `mirror`, expected one of `Clamp`, `Repeat`, `Mirror`"},
        {"[asset_properties]\nframe_size = [1, 1]\nwrap = 1", "wanted string or table"},
        {"[asset_properties]\nframe_size = [1, 1]\nduration = \"1\"", "data did not match any variant of untagged enum AnimationDuration"},
        {"[asset_properties]\nframe_size = [1, 1]\nduration = [1, \"x\"]", "data did not match any variant of untagged enum AnimationDuration"},
        {"[asset_properties]\nframe_size = [1, 1]\ntags = 3", "data did not match any variant of untagged enum OneOrManyString"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = { left = 1, right = 1, top = 1 }", "missing field `bottom`"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = { right = 1 }", "missing field `left`"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = { left = 1, right = 1, top = 1, bottom = 1, draw = \"Stretch\", "
         "draw_method = \"Stretch\" }",
         "duplicate field `draw_method`"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = [1, 1, 1]", "invalid length 3, expected struct NineSlice with 5 elements"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = { left = 2147483648, right = 1, top = 1, bottom = 1 }",
         "invalid value: integer `2147483648`, expected i32"},
        {"[asset_properties]\nframe_size = [1, 1]\nnine_slice = { left = 1, right = 1, top = 1, bottom = 1, draw = \"tile\" }",
         "unknown variant `tile`, expected one of `Stretch`, `stretch`, `Repeat`, `repeat`"},
        {"[asset_properties]\nframe_size = [1, 1]\noffset = { horizontal = \"up\" }",
         "invalid value: string \"up\", expected `Left`, `Middle`, or `Right`"},
        {"[asset_properties]\nframe_size = [1, 1]\noffset = { vertical = \"left\" }",
         "invalid value: string \"left\", expected `Top`, `Middle`, or `Bottom`"},
        {"[asset_properties]\nframe_size = [1, 1]\noffset = { horizontal = true }",
         "invalid type: boolean `true`, expected an enum named `Left`, `Middle`, `Right`, or an `i32`"},
        {"[asset_properties]\nframe_size = [1, 1]\noffset = { vertical = [] }",
         "invalid type: sequence, expected an enum named `Top`, `Middle`, `Bottom`, or an `i32`"},
        {"asset_properties = [[1, 1]]", "invalid length 2, expected struct AnimationDeserialized with 12 elements"},
        // Validation, in order.
        {"[asset_properties]\nframe_size = [16, 16]\ndimensions = [60, 16]", "`frame_size.x` does not divide evenly into `dimensions.x`"},
        {"[asset_properties]\nframe_size = [16, 16]\ndimensions = [64, 20]", "`frame_size.y` does not divide evenly into `dimensions.y`"},
        {"[asset_properties]\nframe_size = [0, 16]\ndimensions = [0, 16]", "`frame_size.x` must not be 0"},
        {"[asset_properties]\nframe_size = [16, 16]\ndimensions = [64, 32]\nframe_len = 9",
         "`frame_len` 9 is too high for `frame_size` [16, 16] and `dimensions` [64, 32]"},
        {"[asset_properties]\nframe_size = [65536, 1]\nframe_len = 65536",
         "`frame_size.x` 65536 times `frame_len` 65536 is wider than 4294967295 pixels"},
        {"[asset_properties]\nframe_size = [1, 1]\nframe_len = 3\ndimensions = [3, 1]\nduration = [1, 2]",
         "`durations.len()` must be the same as `frame_len` (2 vs 3)"},
        {"[asset_properties]\nframe_size = [1, 1]\nframe_len = 2\nduration = [1, -1]", "all durations must be 0 or positive"},
    };
    // The body is streamed on failure so the failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(props_error<Animation>(c.body), c.message) << c.body;
}

// hero's 4×1 RGBA picture fits two 2×1 frames. tall's picture is 64×32 while its meta implies
// 64×16. missing has no picture at all.
TEST(AnimationKind, LoadsImagesOnlyWhenAskedAndChecksThem) {
    AssetFolder folder;
    folder.text("hero.meta.toml", meta_text(0xa, "Animation", "frame_size = [2, 1]\nframe_len = 2\ntags = \"UI\""));
    folder.write("hero.png", encode_png(PngSpec{4, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, std::vector<std::uint8_t>(16, 9)}));
    folder.text("tall.meta.toml", meta_text(0xb, "Animation", "frame_size = [64, 16]"));
    folder.write("tall.png", encode_png(PngSpec{64, 32, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, std::vector<std::uint8_t>(64 * 32 * 3, 1)}));
    folder.text("missing.meta.toml", meta_text(0xc, "Animation", "frame_size = [1, 1]"));

    // Under the startup flags an asset whose picture does not exist still gets an entry, which
    // shows that no image is read at this stage.
    AssetDatabase lazy = folder.load(kStartupLoadFlags);
    ASSERT_NE(lazy.get<AnimationAsset>(AssetId{0xc}), nullptr);  // no file read without LOAD_DATA_NOW
    EXPECT_FALSE(lazy.get<AnimationAsset>(AssetId{0xa})->payload.image.has_value());

    // LOAD_DATA_NOW decodes the picture, and KEEP_SOURCE_FILES records the path it came from.
    auto hero = folder.load_one("hero", LOAD_DATA_NOW | KEEP_SOURCE_FILES);
    ASSERT_TRUE(hero.has_value()) << hero.error().render();
    EXPECT_EQ(hero.value()->source_files, (std::vector<std::string>{folder.path("hero.png")}));
    EXPECT_TRUE(static_cast<AssetEntry<AnimationAsset>&>(**hero).payload.image.has_value());

    // The wrong-sized picture is accepted until CHECK_IMAGE_DIMENSIONS asks for the comparison;
    // the second link of the error chain then names both sizes.
    EXPECT_TRUE(folder.load_one("tall", LOAD_DATA_NOW).has_value());
    auto checked = folder.load_one("tall", LOAD_DATA_NOW | CHECK_IMAGE_DIMENSIONS);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().chain()[1],
              "animation_bin.dimensions != self.dimensions, animation_bin.dimensions: [64, 32], self.dimensions: [64, 16]");
    // A missing picture is reported by the path the loader expected it at.
    auto missing = folder.load_one("missing", LOAD_DATA_NOW);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().chain()[1], "path is `" + folder.path("missing.png") + "`");

    // The container decodes what is missing, stopping at the first failure.
    auto& animations = lazy.container<AnimationAsset>();
    // load_images decodes every image the container still lacks, in ids() order, and returns the
    // first failure.
    auto pass = animations.load_images(lazy.loader(), lazy);
    ASSERT_FALSE(pass.has_value());
    EXPECT_EQ(pass.error().message(), "path is `" + folder.path("missing.png") + "`");
    bool before_failure = true;
    // Every id before 0xc in ids() order must now hold an image, and 0xc and every id after it
    // must not, because the pass stopped at 0xc.
    for (AssetId id : animations.ids()) {
        if (id == AssetId{0xc}) before_failure = false;
        EXPECT_EQ(lazy.get<AnimationAsset>(id)->payload.image.has_value(), before_failure && id != AssetId{0xc});
    }
}

// These properties all parse, but the load step refuses them: no frames, every duration zero, or a
// NaN duration. ok shows that a single nonzero duration is enough.
TEST(AnimationKind, RefusesContentThatCannotPlay) {
    AssetFolder folder;
    folder.text("none.meta.toml", meta_text(1, "Animation", "frame_size = [1, 1]\nframe_len = 0"));
    folder.text("still.meta.toml", meta_text(2, "Animation", "frame_size = [1, 1]\nframe_len = 2\ndimensions = [2, 1]\nduration = [0, 0]"));
    folder.text("nan.meta.toml", meta_text(3, "Animation", "frame_size = [1, 1]\nduration = nan"));
    folder.text("ok.meta.toml", meta_text(4, "Animation", "frame_size = [1, 1]\nframe_len = 2\ndimensions = [2, 1]\nduration = [0, 1]"));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"none", "has no frames (`frame_len` is 0)"},
        {"still", "has frame durations that are all 0"},
        {"nan", "has a NaN duration"},
    };
    for (const auto& c : cases) {
        // Flags 0 read no data file (none of these assets has a picture), so each refusal comes
        // from the properties checks alone.
        auto r = folder.load_one(c.name, 0);
        ASSERT_FALSE(r.has_value()) << c.name;
        // The message names the kind and the MetaPath before the reason.
        EXPECT_EQ(r.error().chain()[1], "Animation MetaPath(\"" + folder.path(std::string(c.name) + ".meta.toml") + "\") " + c.message);
    }
    EXPECT_TRUE(folder.load_one("ok", 0).has_value());
}

// ---------------------------------------------------------------------------------------------
// TextureAtlas

TEST(TextureAtlasKind, PlacementsBecomeRegions) {
    // The eight-value placement gives a region rectangle of offset plus size, (2, 3) to (2+60,
    // 3+58). Its position has y flipped against the 512 height: 512 − 0 − 58 = 454. The four-value
    // form gives 512 − 32 − 64 = 416. Both ids of the first entry share its placement, and the
    // entry with no ids adds nothing, which is why there are three placements.
    AssetFolder folder;
    folder.text("page.meta.toml", meta_text(0x7d41e2b09c3a5f18, "TextureAtlas", R"(dimensions = [512, 512]
filter_kind = "Nearest"
texture_wrap = "Clamp"
srgb = true

[[asset_properties.animations]]
texture_ids = ["3f9a0c5e71d24b68::0", "3f9a0c5e71d24b68::1"]
placement = [0, 0, 60, 58, 64, 64, 2, 3]

[[asset_properties.animations]]
texture_ids = ["1a2b3c4d5e6f7081::0"]
placement = [16, 32, 48, 64]

[[asset_properties.animations]]
texture_ids = []
placement = [1, 1, 1, 1]
)"));
    auto entry = folder.load_one("page", 0);
    ASSERT_TRUE(entry.has_value()) << entry.error().render();
    const auto& payload = static_cast<AssetEntry<TextureAtlasAsset>&>(**entry).payload;
    EXPECT_FALSE(payload.image.has_value());  // no file read, and none exists
    const TextureAtlas& atlas = *payload.atlas;
    EXPECT_EQ(atlas.texture_wrap, TextureWrap::Clamp);
    ASSERT_EQ(atlas.placements.size(), 3u);
    EXPECT_EQ(atlas.placements.at(TextureId{AssetId{0x3f9a0c5e71d24b68}, 1}),
              (AtlasRegion{{2, 3, 62, 61}, {0, 454}, {64, 64}}));
    EXPECT_EQ(atlas.placements.at(TextureId{AssetId{0x1a2b3c4d5e6f7081}, 0}),
              (AtlasRegion{{0, 0, 48, 64}, {16, 416}, {48, 64}}));
}

TEST(TextureAtlasKind, PropertiesAndErrors) {
    // The defaults are Nearest for both filters, Repeat wrap and srgb on.
    auto minimal = props<TextureAtlasMetaProperties>("[asset_properties]\nanimations = []\ndimensions = [256, 256]");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().render();
    EXPECT_EQ(minimal->filter_kind, TextureFilterKind::Nearest);
    EXPECT_EQ(minimal->mipmap_filter_kind, TextureFilterKind::Nearest);
    EXPECT_EQ(minimal->texture_wrap, TextureWrap::Repeat);
    EXPECT_TRUE(minimal->srgb);
    // filter and wrap are accepted as other names for filter_kind and texture_wrap. Entries may be
    // [ids, placement] arrays, and a four-value placement fills the last four values with its
    // width, its height and two zeros.
    auto aliases = props<TextureAtlasMetaProperties>(
        "[asset_properties]\nfilter = \"Linear\"\nwrap = \"Clamp\"\nanimations = [[[\"1::0\"], [0, 0, 1, 1]]]\ndimensions = [1, 1]");
    ASSERT_TRUE(aliases.has_value()) << aliases.error().render();
    EXPECT_EQ(aliases->filter_kind, TextureFilterKind::Linear);
    EXPECT_EQ(aliases->texture_wrap, TextureWrap::Clamp);
    EXPECT_EQ(aliases->packed.animations[0].placement, (Placement{0, 0, 1, 1, 1, 1, 0, 0}));

    const std::string base = "[asset_properties]\ndimensions = [8, 8]\n";
    // A placement needs exactly 4 or 8 values. A TextureId must contain "::", with a valid id
    // before it, and is rejected otherwise.
    const Failure cases[] = {
        {"asset_properties = 5", "invalid type: integer `5`, expected struct TextureAtlasMetaProperties"},
        {base + "filter = \"Linear\"\nfilter_kind = \"Linear\"\nanimations = []", "duplicate field `filter_kind`"},
        {base + "wrap = \"Clamp\"\ntexture_wrap = \"Clamp\"\nanimations = []", "duplicate field `texture_wrap`"},
        {"[asset_properties]\ndimensions = [1, 1]", "missing field `animations`"},
        {"[asset_properties]\nanimations = []", "missing field `dimensions`"},
        {"[asset_properties]\nanimations = []\ndimensions = [1, 1, 1]", "invalid length 3, expected 2 elements in sequence"},
        {"[asset_properties]\nanimations = []\ndimensions = [1]", "invalid length 1, expected a sequence of 2 u32 values"},
        {base + "animations = [{ placement = [0, 0, 1, 1] }]", "missing field `texture_ids`"},
        {base + "animations = [{ texture_ids = [] }]", "missing field `placement`"},
        {base + "animations = [{ texture_ids = [], placement = [0, 0, 1] }]", "invalid length 3, expected a placement of 4 or 8 u32 values"},
        {base + "animations = [{ texture_ids = [], placement = [0, 0, 1, 1, 1, 1] }]",
         "invalid length 6, expected a placement of 4 or 8 u32 values"},
        {base + "animations = [{ texture_ids = [], placement = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1] }]",
         "invalid length 9, expected a placement of 4 or 8 u32 values"},
        {base + "animations = [{ texture_ids = [], placement = [0, -1, 1, 1] }]", "invalid value: integer `-1`, expected u32"},
        {base + "animations = [{ texture_ids = [\"1:0\"], placement = [0, 0, 1, 1] }]", "no `::` found in TextureId"},
        {base + "animations = [{ texture_ids = [\"x::0\"], placement = [0, 0, 1, 1] }]",
         "invalid value: string \"x::0\", expected a string with a :: in it"},
    };
    for (const auto& c : cases) EXPECT_EQ(props_error<TextureAtlasMetaProperties>(c.body), c.message) << c.body;
}

TEST(TextureAtlasKind, ALaterEntryNamingTheSameIdWinsAndDimensionsAreChecked) {
    AssetFolder folder;
    // Both entries name 1::0, and the later one's placement is kept: y = 512 − 5 − 2 = 505.
    folder.text("page.meta.toml", meta_text(9, "TextureAtlas", R"(dimensions = [512, 512]
animations = [[["1::0"], [0, 0, 1, 1]], [["1::0"], [5, 5, 2, 2]]]
)"));
    // The 512×256 picture decodes under LOAD_DATA_NOW alone, and fails only once
    // CHECK_IMAGE_DIMENSIONS compares it with the declared 512×512.
    folder.write("page.png", encode_png(PngSpec{512, 256, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, std::vector<std::uint8_t>(512 * 256 * 3, 0)}));
    auto loaded = folder.load_one("page", LOAD_DATA_NOW);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().render();
    const TextureAtlas& atlas = *static_cast<AssetEntry<TextureAtlasAsset>&>(**loaded).payload.atlas;
    EXPECT_EQ(atlas.placements.at(TextureId{AssetId{1}, 0}).position, (UVec2{5, 505}));
    auto checked = folder.load_one("page", LOAD_DATA_NOW | CHECK_IMAGE_DIMENSIONS);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().chain()[1],
              "animation_bin.dimensions != self.dimensions, animation_bin.dimensions: [512, 256], self.dimensions: [512, 512]");
}

// ---------------------------------------------------------------------------------------------
// Shape

TEST(ShapeKind, VariantsByTagInTableOrArrayForm) {
    // The kind tag may appear anywhere in the table, and fields the chosen variant does not use
    // (dimensions on a circle, offset on empty, radius on a box) are ignored. In array form the
    // tag comes first, followed by the variant's fields in order. The i32 limits are accepted as
    // offsets.
    const struct {
        std::string body;
        Shape shape;
    } cases[] = {
        {"[asset_properties]\nkind = \"box\"\noffset = [-8, -16]\ndimensions = [16, 16]", Shape{ShapeBox{{-8, -16}, {16, 16}}}},
        {"[asset_properties]\noffset = [1, 2]\nradius = 0\nkind = \"circle\"\ndimensions = [9, 9]", Shape{ShapeCircle{{1, 2}, 0}}},
        {"[asset_properties]\nkind = \"empty\"\noffset = [3, 3]", Shape{ShapeEmpty{}}},
        {"[asset_properties]\nkind = \"box\"\noffset = [-2147483648, 2147483647]\ndimensions = [0, 0]\nradius = 4",
         Shape{ShapeBox{{-2147483648, 2147483647}, {0, 0}}}},
        {"asset_properties = [\"circle\", [4, 4], 8]", Shape{ShapeCircle{{4, 4}, 8}}},
        {"asset_properties = [\"empty\"]", Shape{ShapeEmpty{}}},
    };
    for (const auto& c : cases) {
        auto r = props<Shape>(c.body);
        ASSERT_TRUE(r.has_value()) << c.body << "\n" << r.error().render();
        EXPECT_EQ(*r, c.shape) << c.body;
    }
}

TEST(ShapeKind, Errors) {
    const std::string box = "[asset_properties]\nkind = \"box\"\n";
    // Tags are lowercase only, radius and the offsets must be integers in range, and the array
    // form counts only the fields after the tag (box with just an offset is length 1 of 2).
    const Failure cases[] = {
        {"[other]\nx = 1", "missing field `asset_properties`"},
        {"[asset_properties]", "missing field `kind`"},
        {"asset_properties = []", "missing field `kind`"},
        {"[asset_properties]\nkind = \"Box\"", "unknown variant `Box`, expected one of `box`, `circle`, `empty`"},
        {"[asset_properties]\nkind = \"triangle\"", "unknown variant `triangle`, expected one of `box`, `circle`, `empty`"},
        {"[asset_properties]\nkind = 1", "invalid type: integer `1`, expected variant identifier"},
        {box, "missing field `offset`"},
        {box + "offset = [0, 0]", "missing field `dimensions`"},
        {"[asset_properties]\nkind = \"circle\"\noffset = [0, 0]", "missing field `radius`"},
        {box + "offset = 1\ndimensions = [1, 1]", "invalid type: integer `1`, expected a sequence of 2 i32 values"},
        {box + "offset = [0, 0]\ndimensions = \"1x1\"", "invalid type: string \"1x1\", expected a sequence of 2 u32 values"},
        {box + "offset = [0]\ndimensions = [1, 1]", "invalid length 1, expected a sequence of 2 i32 values"},
        {box + "offset = [0, 0]\ndimensions = [1]", "invalid length 1, expected a sequence of 2 u32 values"},
        {box + "offset = [0, 0, 0]\ndimensions = [1, 1]", "invalid length 3, expected 2 elements in sequence"},
        {box + "offset = [0, 0]\ndimensions = [16, -1]", "invalid value: integer `-1`, expected u32"},
        {box + "offset = [2147483648, 0]\ndimensions = [1, 1]", "invalid value: integer `2147483648`, expected i32"},
        {"[asset_properties]\nkind = \"circle\"\noffset = [0, 0]\nradius = 2.5", "invalid type: floating point `2.5`, expected u32"},
        {box + "offset = [1.5, 0]\ndimensions = [1, 1]", "invalid type: floating point `1.5`, expected i32"},
        {"asset_properties = true", "invalid type: boolean `true`, expected internally tagged enum Shape"},
        {"asset_properties = [\"box\", [0, 0]]", "invalid length 1, expected struct ShapeBox with 2 elements"},
        {"asset_properties = [\"circle\", [0, 0]]", "invalid length 1, expected struct ShapeCircle with 2 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(props_error<Shape>(c.body), c.message) << c.body;
}

// A Shape keeps no source file and no data even with LOAD_DATA_NOW and a mask.png beside its meta.
TEST(ShapeKind, ReadsNoDataFile) {
    AssetFolder folder;
    folder.text("mask.meta.toml", meta_text(5, "Shape", "kind = \"box\"\noffset = [0, 0]\ndimensions = [2, 2]"));
    folder.write("mask.png", {1, 2, 3});
    auto entry = folder.load_one("mask", KEEP_SOURCE_FILES | LOAD_DATA_NOW);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry.value()->source_files.empty());
    EXPECT_TRUE(static_cast<AssetEntry<ShapeAsset>&>(**entry).payload.data.empty());
}

// ---------------------------------------------------------------------------------------------
// Font, audio banks, config

TEST(SimpleKinds, PropertiesAndDefaults) {
    // An empty table gives no minimum size and the two flags false and true. An integer size is
    // read as a float. The array form may stop early and take the defaults for the rest, but it
    // may not be empty.
    auto font = props<Font>("[asset_properties]");
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(*font, (Font{std::nullopt, false, true}));
    EXPECT_EQ(props<Font>("[asset_properties]\nminimum_expected_size = 12")->minimum_expected_size, 12.0f);
    EXPECT_EQ(props<Font>("[asset_properties]\nminimum_expected_size = 12.0")->minimum_expected_size, 12.0f);
    EXPECT_EQ(*props<Font>("asset_properties = [12.0, true, false]"), (Font{12.0f, true, false}));
    EXPECT_EQ(*props<Font>("asset_properties = [12.0]"), (Font{12.0f, false, true}));
    // AudioBank defaults load_sync to true, while AudioStrings requires it (see the failure
    // below).
    EXPECT_TRUE(props<AudioBank>("[asset_properties]")->load_sync);
    EXPECT_FALSE(props<AudioStrings>("[asset_properties]\nload_sync = false")->load_sync);

    // A config keeps any table as parsed, with keys in written order (z before a), nested arrays
    // and tables, and TOML dates.
    auto config = props<ConfigAsset>("[asset_properties]\nz = 1\na = { nested = [1, { deep = true }] }\nm = 1979-05-27");
    ASSERT_TRUE(config.has_value());
    const TomlTable& table = config->table.as_table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].key, "z");
    EXPECT_EQ(table[1].key, "a");
    EXPECT_TRUE(table[1].value.find("nested")->as_array()[1].find("deep")->as_boolean());
    EXPECT_TRUE(props<ConfigAsset>("[asset_properties]").has_value());

    const Failure cases[] = {
        {"[other]\nx = 1", "missing field `asset_properties`"},
        {"[asset_properties]\nallow_shading = \"true\"", "invalid type: string \"true\", expected a boolean"},
        {"[asset_properties]\nminimum_expected_size = \"12\"", "invalid type: string \"12\", expected f32"},
        {"asset_properties = 1", "invalid type: integer `1`, expected struct Font"},
        {"asset_properties = []", "invalid length 0, expected struct Font with 3 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(props_error<Font>(c.body), c.message) << c.body;
    EXPECT_EQ(props_error<AudioStrings>("[asset_properties]"), "missing field `load_sync`");
    EXPECT_EQ(props_error<AudioStrings>("asset_properties = []"), "invalid length 0, expected struct AudioStrings with 1 element");
    EXPECT_EQ(props_error<AudioBank>("[asset_properties]\nload_sync = \"true\""), "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(props_error<AudioBank>("asset_properties = \"x\""), "invalid type: string \"x\", expected struct AudioBank");
    EXPECT_EQ(props_error<ConfigAsset>("asset_properties = [1, 2]"), "invalid type: sequence, expected a map");
}

// The .otf is read only in place of a missing .ttf. A .ttf that is there but cannot be read (one
// the system refuses, a damaged archive entry) is the error, named as itself, even with an .otf
// beside it.
TEST(SimpleKinds, AFontWhoseTtfCannotBeReadIsReportedAsItselfNotAsAMissingOtf) {
    AssetFolder folder;
    folder.text("shelf.meta.toml", meta_text(1, "Font", ""));
    // shelf.ttf exists but is a directory, so reading it fails. The error ends with the ttf path
    // and the OS error, and the otf beside it is never tried.
    fs::create_directory(folder.path("shelf.ttf"));
    folder.write("shelf.otf", {3});
    auto refused = folder.load_one("shelf", 0);
    ASSERT_FALSE(refused.has_value());
    const auto chain = refused.error().chain();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[chain.size() - 2], "path is `" + folder.path("shelf.ttf") + "`");
    EXPECT_EQ(chain.back(), "Is a directory (os error 21)");

    const std::vector<std::uint8_t> font(4096, 0x5a);
    // The ttf entry is stored with a CRC that differs in its lowest bit, so the archive read fails
    // its check whether or not a good otf sits next to it.
    const auto crc = static_cast<std::uint32_t>(crc32(0, font.data(), static_cast<uInt>(font.size())));
    for (const bool with_otf : {false, true}) {
        SCOPED_TRACE(with_otf ? "an .otf beside it" : "no .otf");
        ZipBuilder zip;
        zip.add("fonts/fnt.meta.toml", meta_text(2, "Font", ""));
        zip.add(ZipSpec("fonts/fnt.ttf", font, true).with_crc(crc ^ 1));
        if (with_otf) zip.add(ZipSpec("fonts/fnt.otf", font, true));
        auto loader = ZipFileLoader::open(folder.write("fonts.zip", zip.build()));
        ASSERT_TRUE(loader.has_value());
        auto meta = loader->load_meta_path_data(MetaPath::make("fonts/fnt.meta.toml").value());
        ASSERT_TRUE(meta.has_value());
        auto damaged =
            AssetDatabase::load_asset(AssetKindRegistry::with_engine_kinds(), loader->binary_reader(), *meta, 0);
        ASSERT_FALSE(damaged.has_value());
        const std::string text = damaged.error().one_line();
        EXPECT_NE(text.find("path is `fonts/fnt.ttf`"), std::string::npos) << text;
        EXPECT_NE(text.find("entry `fonts/fnt.ttf` fails its CRC-32 check"), std::string::npos) << text;
        // No part of the error may mention .otf, showing the failed ttf was not treated as absent.
        EXPECT_EQ(text.find(".otf"), std::string::npos) << text;
    }
}

TEST(SimpleKinds, DataFiles) {
    AssetFolder folder;
    folder.text("both.meta.toml", meta_text(1, "Font", ""));
    folder.write("both.ttf", {1});
    folder.write("both.otf", {2});
    folder.text("open.meta.toml", meta_text(2, "Font", ""));
    folder.write("open.otf", {3});
    folder.text("none.meta.toml", meta_text(3, "Font", ""));
    folder.text("Master.meta.toml", meta_text(4, "AudioBank", ""));
    folder.write("Master.bank", {4, 4});
    folder.text("Master.strings.meta.toml", meta_text(5, "AudioStrings", "load_sync = true"));
    folder.write("Master.strings.bank", {5});
    folder.text("broken.meta.toml", meta_text(6, "Font", "allow_shading = 1"));

    // Loads one font with KEEP_SOURCE_FILES and returns its bytes together with the files it was
    // read from.
    auto font_bytes = [&](const std::string& name) {
        auto e = folder.load_one(name, KEEP_SOURCE_FILES);
        EXPECT_TRUE(e.has_value()) << name;
        return std::pair{*static_cast<AssetEntry<FontAsset>&>(**e).payload.bytes, e.value()->source_files};
    };
    // With both files present the ttf wins. With only an otf, the otf is used.
    EXPECT_EQ(font_bytes("both"), (std::pair{std::vector<std::uint8_t>{1}, std::vector<std::string>{folder.path("both.ttf")}}));
    EXPECT_EQ(font_bytes("open"), (std::pair{std::vector<std::uint8_t>{3}, std::vector<std::string>{folder.path("open.otf")}}));
    auto none = folder.load_one("none", 0);
    ASSERT_FALSE(none.has_value());
    // When neither file exists, the error names the otf path, the last one tried.
    EXPECT_EQ(none.error().chain()[1], "path is `" + folder.path("none.otf") + "`");
    auto broken = folder.load_one("broken", 0);
    // An invalid allow_shading fails while reading properties, before any file is opened, so the
    // chain has only two links.
    EXPECT_EQ(broken.error().chain().size(), 2u);  // the reader's error, no file read

    // Under the startup flags the audio bank bytes are read. Of the fonts only both and open load,
    // so the container holds 2.
    AssetDatabase db = folder.load(kStartupLoadFlags);
    EXPECT_EQ(db.get<AudioBankAsset>(AssetId{4})->payload.bytes, (std::vector<std::uint8_t>{4, 4}));
    EXPECT_EQ(db.get<AudioStringsAsset>(AssetId{5})->payload.bytes, (std::vector<std::uint8_t>{5}));
    EXPECT_EQ(db.container<FontAsset>().size(), 2u);
}
