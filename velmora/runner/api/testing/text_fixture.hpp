#pragma once
// Script tests of the text, camera and display builtins: a World over the test assets plus
// DejaVu Sans as a Font asset, an engine over the recording fakes (its text manager with the font
// registered; glyph pages stay CPU bytes), and a recorder without GL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/runner/api/testing/draw_test_support.hpp"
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

// The bytes of DejaVu Sans.
std::shared_ptr<const std::vector<std::uint8_t>> dejavu_sans();
// Adds a Font asset `id` over `bytes` to `db`.
void add_font(kla::AssetDatabase& db, kla::AssetId id, std::optional<float> minimum_size,
              std::shared_ptr<const std::vector<std::uint8_t>> bytes = dejavu_sans());
// The test assets with kSans, kBigSans and kNoFace.
kla::AssetDatabase text_assets();

class TextScripts {
public:
    TextScripts();

    // A call outside draw events: the World and the Engine lent.
    std::string run(std::string_view source);
    // A call in a draw event: the draw state lent too.
    std::string draw(std::string_view source);
    kiln::kle::testing::FakeWindow& window() { return engine.platform->fake_window(); }

    host::testing::HostScripts host;
    world::World world{text_assets()};
    kiln::kle::testing::FakeEngine engine;
    world::testing::FakeTextures textures;
    world::DrawState ds{{640, 360}, textures};
};

}  // namespace velmora::runner::api::testing
