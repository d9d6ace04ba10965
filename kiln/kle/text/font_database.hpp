#pragma once
// The faces of every registered font file, opened with FreeType from the file's bytes (shared
// with the Font asset, so they stay alive as long as the face), with what shaping and
// rasterising read of them: the family and style, the vertical metrics, the character map and
// the advances.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kiln::kle {

using FaceIndex = std::uint32_t;

// One character as basic shaping sees it: the face's glyph for it (0 when the face lacks it)
// and its advance in font units.
struct CharGlyph {
    std::uint32_t glyph = 0;
    std::int32_t advance = 0;
};

struct FaceInfo {
    std::string family;  // FreeType's family name; empty when the file names none
    std::uint16_t weight = 400;
    bool italic = false;
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;   // font units, up from the baseline
    std::int16_t descender = 0;  // font units, negative below the baseline
};

class FontDatabase {
public:
    FontDatabase();
    ~FontDatabase();
    FontDatabase(const FontDatabase&) = delete;
    FontDatabase& operator=(const FontDatabase&) = delete;

    // Opens every face of a font file. Returns the index of the first face added and how many
    // were added; none when FreeType recognises no face in the bytes.
    struct Loaded {
        FaceIndex first = 0;
        std::uint32_t count = 0;
    };
    Loaded load_font_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    std::size_t size() const { return faces_.size(); }
    const FaceInfo& info(FaceIndex face) const { return faces_[face].info; }
    FT_FaceRec_* ft_face(FaceIndex face) const { return faces_[face].face; }

    // The face of `family` nearest to normal weight and upright style (the first of equals), or
    // none when no face has that family name.
    std::optional<FaceIndex> query(std::string_view family) const;

    // The character's glyph and advance. Cached for ASCII.
    CharGlyph char_glyph(FaceIndex face, char32_t c) const;

private:
    struct Face {
        FT_FaceRec_* face = nullptr;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        FaceInfo info;
        mutable std::unique_ptr<std::array<CharGlyph, 128>> ascii;  // filled on first use
    };
    CharGlyph lookup(const Face& face, char32_t c) const;

    FT_LibraryRec_* library_ = nullptr;
    std::vector<Face> faces_;
};

}  // namespace kiln::kle
