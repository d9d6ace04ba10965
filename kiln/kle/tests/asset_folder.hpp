#pragma once
// A folder of engine assets written by a test (meta files, PNG strips and atlas pages, fonts,
// banks) and loaded without decoding any image, as start-up loads it.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/image_fixtures.hpp"
#include "kiln/kla/tests/temp_dir.hpp"

namespace kiln::kle::testing {

// An RGBA PNG whose pixel (x, y) from the top-left is (x·16 + seed, y·16, seed, 255).
inline std::vector<std::uint8_t> gradient_png(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16 + seed), static_cast<std::uint8_t>(y * 16), seed, 255});
    return kla::testing::encode_png(kla::testing::PngSpec(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, rgba));
}

class AssetFolder : public kla::testing::TempDir {
public:
    void meta(const std::string& name, std::uint64_t id, const std::string& kind, const std::string& properties) {
        std::ostringstream out;
        out << "[meta_properties]\nid = \"" << std::hex << id << "\"\nasset_kind = \"" << kind
            << "\"\n\n[asset_properties]\n"
            << properties;
        text(name + ".meta.toml", out.str());
    }
    // A strip of `frames` frames of w × h pixels, `columns` to a row, with its PNG unless `image` is false.
    void animation(const std::string& name, std::uint64_t id, std::uint32_t w, std::uint32_t h, std::uint32_t frames,
                   std::uint32_t columns, const std::string& extra = "", bool image = true) {
        const std::uint32_t rows = (frames + columns - 1) / columns;
        std::ostringstream p;
        p << "frame_size = [" << w << ", " << h << "]\nframe_len = " << frames << "\ndimensions = [" << w * columns
          << ", " << h * rows << "]\n"
          << extra;
        meta(name, id, "Animation", p.str());
        if (image) write(name + ".png", gradient_png(w * columns, h * rows, static_cast<std::uint8_t>(id)));
    }
    kla::AssetDatabase load() const {
        auto source = std::make_unique<kla::FileSystemLoader>(path().native());
        kla::AssetDatabase db = source->create_database(0);
        db.set_registry(kla::AssetKindRegistry::with_engine_kinds());
        const auto metas = source->load_metas();
        db.set_loader(std::move(source));
        EXPECT_TRUE(db.load_all(metas, 0).has_value());
        return db;
    }
};

// The background decoder's cases: an atlas page whose image is pending with a strip packed in
// it, plain strips, one tagged "UI", one "keep_texture_cpu", one "manual-upload", and one whose
// image start-up decodes.
namespace loader_assets {
inline constexpr std::uint64_t kAtlas = 0xa71a5, kInAtlas = 0x1a, kPlain = 0x71, kUi = 0x72, kKeep = 0x73,
                               kManual = 0x74, kDecoded = 0x75;

inline void write(AssetFolder& folder) {
    folder.meta("page", kAtlas, "TextureAtlas",
                "dimensions = [8, 8]\n[[asset_properties.animations]]\ntexture_ids = [\"1a::0\"]\nplacement = [0, 0, 4, 4]\n");
    folder.write("page.png", gradient_png(8, 8, 1));
    folder.animation("in_atlas", kInAtlas, 4, 4, 1, 1, "", false);
    folder.animation("plain", kPlain, 2, 2, 3, 2);
    folder.animation("ui", kUi, 2, 2, 1, 1, "tags = \"UI\"\n");
    folder.animation("keep", kKeep, 2, 2, 1, 1, "tags = [\"keep_texture_cpu\"]\n");
    folder.animation("manual", kManual, 2, 2, 1, 1, "tags = [\"manual-upload\", \"UI\"]\n");
    folder.animation("decoded", kDecoded, 2, 2, 1, 1);
}
}  // namespace loader_assets

}  // namespace kiln::kle::testing
