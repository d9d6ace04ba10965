/*
 * Builds the text-test fixture. text_assets extends the shared test assets with three Font
 * entries: two over the DejaVu Sans bytes from the system font folder, and one over 64 bytes of
 * value 7. TextScripts registers the text, camera and display builtins and the script enums on the
 * host. It also registers the world's fonts with the fake engine's text manager and begins a 640 ×
 * 360 frame on its draw state. run lends the World and the Engine around host.run, and draw also
 * lends the draw state, so builtins reach these only inside those calls.
 */
#include "velmora/runner/api/testing/text_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "kiln/kla/font.hpp"
#include "velmora/runner/api/camera.hpp"
#include "velmora/runner/api/display.hpp"
#include "velmora/runner/api/text.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::runner::api::testing {

std::shared_ptr<const std::vector<std::uint8_t>> dejavu_sans() {
    // If the file cannot be opened, the iterator range is empty and the returned vector is empty.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

void add_font(kla::AssetDatabase& db, kla::AssetId id, std::optional<float> minimum_size,
              std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    auto font = std::make_shared<kla::Font>();
    font->minimum_expected_size = minimum_size;
    auto entry = kla::make_entry(kla::MetaProperties{id, "Font", {}},
                                 kla::MetaPath::make("fonts/" + kla::to_hex(id) + ".meta.toml").value(), {},
                                 kla::FontAsset{std::move(font), std::move(bytes)});
    // A refused insertion aborts the process at once.
    if (!db.insert_entry(std::move(entry), false)) std::abort();
}

kla::AssetDatabase text_assets() {
    kla::AssetDatabase db = world::testing::test_assets();
    add_font(db, kSans, std::nullopt);
    add_font(db, kBigSans, 24.0f);
    add_font(db, kNoFace, std::nullopt, std::make_shared<const std::vector<std::uint8_t>>(64, std::uint8_t{7}));
    return db;
}

TextScripts::TextScripts() {
    (void)host.add_builtins(text::text_builtins());
    (void)host.add_builtins(camera::camera_builtins());
    (void)host.add_builtins(display::display_builtins());
    EnumTable table(host.cx());
    (void)register_script_enums(table);
    host.set_enums(table.to_enum_set());
    (void)engine.engine->text_manager->borrow_mut()->register_fonts(world.assets);
    ds.begin_frame({640, 360}, {0, 0});
}

std::string TextScripts::run(std::string_view source) {
    // The World is lent outside and the Engine inside it, and both loans end when host.run
    // returns.
    return lend<world::World>(host.cx(), world,
                              [&] { return lend<kiln::kle::Engine>(host.cx(), *engine.engine, [&] { return host.run(source); }); });
}

std::string TextScripts::draw(std::string_view source) {
    // The draw state is lent around run, so draw events see all three loans.
    return lend<world::DrawState>(host.cx(), ds, [&] { return run(source); });
}

}  // namespace velmora::runner::api::testing
