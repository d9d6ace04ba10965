/*
 * Builds the drawing-test fixture over a real asset folder. SpriteFolder makes a folder of its own
 * under the temporary folder, and write_sprite_assets fills it with meta TOML files and generated
 * PNG strips. load_sprite_assets opens that folder as an asset source and inserts two animations
 * in memory. SpriteWorld writes the folder, uses its own 320 × 180 draw state when none is lent,
 * and builds WorldScripts over the loaded database. It then registers the drawing, shadows and
 * fixture builtins and binds asset names and colours as globals. draw runs a script with the draw
 * state lent, step runs without it, and records dumps what the state queued.
 */
#include "velmora/runner/api/testing/sprite_world.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/png_codec.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/runner/api/drawing.hpp"
#include "velmora/runner/api/shadows.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/destroy.hpp"
#include "velmora/world/draw_state_dump.hpp"
#include "velmora/world/start_tables.hpp"

namespace velmora::runner::api::testing {

namespace {

void add_by_hand(kla::AssetDatabase& db, kla::AssetId id, std::uint32_t size, std::uint32_t frames,
                 kla::AnimationDuration duration) {
    auto animation = std::make_shared<kla::Animation>();
    animation->frame_size = {size, size};
    animation->frame_len = frames;
    // max(frames, 1) keeps a frameless animation one frame wide, so kEmpty (16 px, 0 frames) gets
    // 16 × 16 dimensions, one column and a frame_len of 0.
    animation->dimensions = {size * std::max(frames, 1u), size};
    animation->columns = std::max(frames, 1u);
    animation->duration = std::move(duration);
    // Hand-made entries get meta paths under "<root>/by_hand/<hex id>.meta.toml", where no files
    // exist.
    auto entry = kla::make_entry(kla::MetaProperties{id, "Animation", {}},
                                 kla::MetaPath::make(db.root() + "/by_hand/" + kla::to_hex(id) + ".meta.toml").value(), {},
                                 kla::AnimationAsset{std::nullopt, std::move(animation)});
    // The rejection's rendered error is put into the fatal message.
    if (auto r = db.insert_entry(std::move(entry), false); !r) anvil::fatal("test animation: " + r.error().render());
}

// `test_call_as(self, f)`: calls f with `self` as its `this`.
Result<void, vm::RuntimeError> test_call_as(BuiltinCall& call, vm::Value self, vm::Value f) {
    // The call's context and execution are passed through, so f runs with self as its this, and
    // any runtime error of f reaches the calling script.
    return world::call_with_self(call.cx(), call.execution(), f, self);
}

// This table is registered with the drawing builtins in the SpriteWorld constructor.
const BuiltinRow kFixtureBuiltins[] = {
    VELMORA_BUILTIN(velmora::runner::api::testing::test_call_as),
};

}  // namespace

SpriteFolder::SpriteFolder() {
    // The static counter and the process id together give each fixture a distinct folder, for
    // example "velmora_sprites_4242_1" for the second fixture in process 4242.
    static std::atomic<uint32_t> next{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velmora_sprites_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
    // Anything left under the same name is removed before the folder is created, so a run starts
    // from an empty folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

SpriteFolder::~SpriteFolder() {
    std::error_code ec;
    // The error_code overload is used, so a failed removal does not throw from the destructor.
    std::filesystem::remove_all(path_, ec);
}

void SpriteFolder::write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    // Parent folders are created first, so names such as "sprites/spr_box" need no separate setup.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Failure is judged from the stream state after the write, which covers both a failed open and
    // a failed write.
    if (!out) anvil::fatal("test assets: cannot write " + file.native());
}

void SpriteFolder::meta(const std::string& name, uint64_t id, const std::string& kind,
                        const std::string& properties) const {
    // The id is written as lowercase hex in quotes, the same form the tileset records use for
    // target_animation, such as "40".
    write(name + ".meta.toml", fmt::format("[meta_properties]\nid = \"{:x}\"\nasset_kind = \"{}\"\n\n"
                                           "[asset_properties]\n{}",
                                           id, kind, properties));
}

void SpriteFolder::animation(const std::string& name, uint64_t id, uint32_t w, uint32_t h, uint32_t frames,
                             const std::string& properties) const {
    meta(name, id, "Animation",
         fmt::format("frame_size = [{}, {}]\nframe_len = {}\ndimensions = [{}, {}]\n{}", w, h, frames, w * frames, h,
                     properties));
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * frames; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 3), uint8_t(y * 7), uint8_t(id), 255});
    // The whole strip is encoded as one PNG that matches the declared dimensions.
    const auto png = kla::encode_png(w * frames, h, rgba);
    if (!png) anvil::fatal("test assets: cannot encode " + name);
    write(name + ".png", std::string(png->begin(), png->end()));
}

void write_sprite_assets(const SpriteFolder& folder) {
    folder.animation("sprites/spr_box", 0x10, 32, 16, 4,
                     "duration = 0.1\noffset = { horizontal = \"Middle\", vertical = \"Bottom\" }\n");
    folder.animation("sprites/spr_narrow", 0x11, 15, 8, 1, "duration = 0.1\noffset = { horizontal = \"Middle\" }\n");
    folder.animation("sprites/spr_custom", 0x12, 8, 8, 1, "duration = 0.1\noffset = { horizontal = -2.5 }\n");
    folder.animation("sprites/spr_timed", 0x13, 8, 8, 3, "duration = 0.1\n");
    folder.animation("sprites/spr_listed", 0x14, 8, 8, 2, "duration = [0.05, 0.1]\n");
    folder.animation("sprites/spr_tiles", 0x40, 64, 32, 1,
                     "duration = 0.1\noffset = { horizontal = \"Middle\", vertical = \"Middle\" }\n");
    // target_animation "40" names spr_tiles (0x40), "99" names no asset, and "44" names
    // spr_wide_tiles; ts_huge's 100-pixel tiles are larger than the 64 × 32 image.
    folder.meta("tilesets/ts_tiles", 0x41, "GmTileset", "size = 16\ntarget_animation = \"40\"\n");
    folder.meta("tilesets/ts_orphan", 0x42, "GmTileset", "size = 16\ntarget_animation = \"99\"\n");
    folder.meta("tilesets/ts_huge", 0x43, "GmTileset", "size = 100\ntarget_animation = \"40\"\n");
    folder.animation("sprites/spr_wide_tiles", 0x44, 128, 64, 2, "duration = 0.1\n");
    folder.meta("tilesets/ts_wide", 0x45, "GmTileset", "size = 16\ntarget_animation = \"44\"\n");
}

kla::AssetDatabase load_sprite_assets(const SpriteFolder& folder) {
    auto db = assets::open_asset_source(folder.path().native());
    if (!db) anvil::fatal("test assets: " + db.error().render());
    // kEmpty and kNegative are added after the folder loads, so they exist only in memory.
    add_by_hand(*db, kEmpty, 16, 0, 0.1f);
    add_by_hand(*db, kNegative, 8, 2, std::vector<float>{-1.0f, 0.1f});
    return std::move(*db);
}

SpriteWorld::SpriteWorld(world::DrawState* lent) {
    write_sprite_assets(folder);
    if (!lent) {
        // The fixture's own state is built over the textures member, which is declared earlier and
        // is therefore already constructed.
        own_draw_state = std::make_unique<world::DrawState>(kiln::kle::Vec2{320.0f, 180.0f}, textures);
        lent = own_draw_state.get();
    }
    draw_state = lent;
    // The database is loaded only after write_sprite_assets has filled the folder.
    scripts = std::make_unique<world::testing::WorldScripts>(load_sprite_assets(folder));
    if (!scripts->host.add_builtins(drawing::drawing_builtins()) ||
        !scripts->host.add_builtins(shadows::shadows_builtins()) || !scripts->host.add_builtins(kFixtureBuiltins))
        anvil::fatal("drawing builtins not registered");
    const std::pair<std::string_view, kla::AssetId> names[] = {
        {"spr_box", kBox},         {"spr_narrow", kNarrow},       {"spr_custom", kCustom},
        {"spr_timed", kTimed},     {"spr_listed", kListed},       {"spr_empty", kEmpty},
        {"spr_negative", kNegative}, {"spr_tiles", kTiles},       {"ts_tiles", kTileset},
        {"ts_orphan", kOrphanTileset}, {"ts_huge", kHugeTileset},
    };
    for (const auto& [name, id] : names)
        scripts->set_global(name, vm::Value::integer(static_cast<int64_t>(static_cast<uint64_t>(id))));
    scripts->set_global("c_white", vm::Value::integer(16777215));
    scripts->set_global("c_red", vm::Value::integer(255));
    // What start-up builds from the assets.
    scripts->world.texture_regions = world::build_texture_regions(scripts->world.assets);
}

std::string SpriteWorld::draw(std::string_view source) {
    // The draw state is reachable by builtins only for the duration of this run.
    return host::lend(scripts->cx(), *draw_state, [&] { return scripts->run(source); });
}

std::string SpriteWorld::step(std::string_view source) { return scripts->run(source); }

std::vector<std::string> SpriteWorld::records() const {
    std::vector<std::string> out;
    // Records are dumped in the order the draw state holds them.
    for (const world::DrawRecord& r : draw_state->records()) out.push_back(world::dump_draw_record(r));
    return out;
}

}  // namespace velmora::runner::api::testing
