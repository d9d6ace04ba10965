#pragma once
// Script tests of the drawing builtins: a World over an asset folder the test writes (sprites, a
// 64 × 32 tileset image of 16-pixel tiles and its tileset records), the drawing and shadows
// modules, the objects' test builtins, and a draw state lent as in a draw event.
//
//   SpriteWorld s;
//   EXPECT_EQ(s.draw("draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0, c_white, 1);"), "");
//   EXPECT_EQ(s.records(), (std::vector<std::string>{"texture 10::0 src ..."}));
//
// Sprites (global names, ids in hex):
//   spr_box     10  32 × 16, 4 frames, origin Middle/Bottom, 0.1 s each
//   spr_narrow  11  15 × 8, origin Middle/Top
//   spr_custom  12  8 × 8, horizontal origin −2.5
//   spr_timed   13  8 × 8, 3 frames of 0.1 s
//   spr_listed  14  8 × 8, frames of 0.05 and 0.1 s
//   spr_empty   20  16 × 16 without frames (put in by hand: the loader refuses it)
//   spr_negative 21 8 × 8, frames of −1 and 0.1 s (by hand)
//   spr_tiles   40  the 64 × 32 tileset image, 1 frame, origin Middle/Middle
//   ts_tiles    41  16-pixel tiles of spr_tiles
//   ts_orphan   42  16-pixel tiles of an image that does not exist
//   ts_huge     43  100-pixel tiles of spr_tiles (no whole tile fits)
//   spr_wide_tiles 44  a 128 × 64 image of 2 frames
//   ts_wide     45  16-pixel tiles of spr_wide_tiles: 8 columns, 4 rows
// the colours c_white and c_red, and `test_call_as(self, f)`, which calls f with `self` as `this`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/asset_database.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::testing {

namespace kla = kiln::kla;

inline constexpr kla::AssetId kBox{0x10}, kNarrow{0x11}, kCustom{0x12}, kTimed{0x13}, kListed{0x14}, kEmpty{0x20},
    kNegative{0x21}, kTiles{0x40}, kTileset{0x41}, kOrphanTileset{0x42}, kHugeTileset{0x43},
    kWideTiles{0x44}, kWideTileset{0x45};

// A folder of its own under the temporary folder, removed afterwards (usable outside tests too).
class SpriteFolder {
public:
    SpriteFolder();
    ~SpriteFolder();
    SpriteFolder(const SpriteFolder&) = delete;
    SpriteFolder& operator=(const SpriteFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    void meta(const std::string& name, uint64_t id, const std::string& kind, const std::string& properties) const;
    // A strip of `frames` frames of w × h pixels in one row, with its PNG.
    void animation(const std::string& name, uint64_t id, uint32_t w, uint32_t h, uint32_t frames,
                   const std::string& properties) const;

private:
    std::filesystem::path path_;
};

// Writes the folder's meta files and PNGs.
void write_sprite_assets(const SpriteFolder& folder);
// Loads it with the game's asset kinds, then adds the sprites the loader would refuse.
kla::AssetDatabase load_sprite_assets(const SpriteFolder& folder);

class SpriteWorld {
public:
    // `draw_state`: the recorder to lend; the fixture's own when null.
    explicit SpriteWorld(world::DrawState* draw_state = nullptr);

    // Runs `source` with the draw state lent (as in a draw event) or not (as in a step event);
    // gives what `print` wrote and any error that escaped.
    std::string draw(std::string_view source);
    std::string step(std::string_view source);
    // The queued records, one dump line each.
    std::vector<std::string> records() const;

    SpriteFolder folder;
    world::testing::FakeTextures textures;
    std::unique_ptr<world::DrawState> own_draw_state;
    world::DrawState* draw_state;
    std::unique_ptr<world::testing::WorldScripts> scripts;
    world::World& world() { return scripts->world; }
};

}  // namespace velmora::runner::api::testing
