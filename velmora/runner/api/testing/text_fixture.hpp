#pragma once
// Script tests of the text, camera and display builtins: a World over the test assets plus
// DejaVu Sans as a Font asset, an engine over the recording fakes (its text manager with the font
// registered; glyph pages stay CPU bytes), and a recorder without GL.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/font.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/runner/api/camera.hpp"
#include "velmora/runner/api/display.hpp"
#include "velmora/runner/api/testing/draw_test_support.hpp"
#include "velmora/runner/api/text.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::testing {

namespace kla = kiln::kla;

inline constexpr kla::AssetId kSans{0xf0};
inline constexpr kla::AssetId kBigSans{0xf1};  // the same face with a minimum size of 24
inline constexpr kla::AssetId kNoFace{0xf2};   // a font file that holds no face

inline std::shared_ptr<const std::vector<std::uint8_t>> dejavu_sans() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

inline void add_font(kla::AssetDatabase& db, kla::AssetId id, std::optional<float> minimum_size,
                     std::shared_ptr<const std::vector<std::uint8_t>> bytes = dejavu_sans()) {
    auto font = std::make_shared<kla::Font>();
    font->minimum_expected_size = minimum_size;
    auto entry = kla::make_entry(kla::MetaProperties{id, "Font", {}},
                                 kla::MetaPath::make("fonts/" + kla::to_hex(id) + ".meta.toml").value(), {},
                                 kla::FontAsset{std::move(font), std::move(bytes)});
    if (!db.insert_entry(std::move(entry), false)) std::abort();
}

inline kla::AssetDatabase text_assets() {
    kla::AssetDatabase db = world::testing::test_assets();
    add_font(db, kSans, std::nullopt);
    add_font(db, kBigSans, 24.0f);
    add_font(db, kNoFace, std::nullopt, std::make_shared<const std::vector<std::uint8_t>>(64, std::uint8_t{7}));
    return db;
}

class TextScripts {
public:
    TextScripts() {
        (void)host.add_builtins(text::text_builtins());
        (void)host.add_builtins(camera::camera_builtins());
        (void)host.add_builtins(display::display_builtins());
        EnumTable table(host.cx());
        (void)register_script_enums(table);
        host.set_enums(table.to_enum_set());
        (void)engine.engine->text_manager->borrow_mut()->register_fonts(world.assets);
        ds.begin_frame({640, 360}, {0, 0});
    }

    // A call outside draw events: the World and the Engine lent.
    std::string run(std::string_view source) {
        return lend<world::World>(host.cx(), world,
                                  [&] { return lend<kiln::kle::Engine>(host.cx(), *engine.engine, [&] { return host.run(source); }); });
    }
    // A call in a draw event: the draw state lent too.
    std::string draw(std::string_view source) {
        return lend<world::DrawState>(host.cx(), ds, [&] { return run(source); });
    }
    kiln::kle::testing::FakeWindow& window() { return engine.platform->fake_window(); }

    host::testing::HostScripts host;
    world::World world{text_assets()};
    kiln::kle::testing::FakeEngine engine;
    world::testing::FakeTextures textures;
    world::DrawState ds{{640, 360}, textures};
};

}  // namespace velmora::runner::api::testing
