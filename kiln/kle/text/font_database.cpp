/*
 * Keeps one FreeType library and the usable faces opened from font-file bytes, with the facts
 * shaping needs from each. load_font_data first asks the file how many faces it holds, then opens
 * each one, keeps only scalable faces with a non-zero em size, and records their FaceInfo through
 * describe. query picks a face by family name, and char_glyph maps characters to glyph ids and
 * unscaled advances, filling an ASCII table per face on first use. The destructor closes every
 * face before it closes the library.
 */
#include "kiln/kle/text/font_database.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <climits>
#include <cstdlib>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

FontDatabase::FontDatabase() {
    if (FT_Init_FreeType(&library_) != 0) anvil::fatal("the font rasteriser could not be initialised");
}

FontDatabase::~FontDatabase() {
    for (Face& f : faces_) FT_Done_Face(f.face);
    FT_Done_FreeType(library_);
}

namespace {

FaceInfo describe(FT_Face face) {
    FaceInfo info;
    if (face->family_name) info.family = face->family_name;
    info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // The style flags give a first guess of 700 or 400. An OS/2 table whose version is not 0xFFFF
    // and whose weight class lies in 1..1000 overrides that guess.
    info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        info.weight = os2->usWeightClass;
    info.units_per_em = face->units_per_EM;
    info.ascender = face->ascender;
    info.descender = face->descender;
    return info;
}

}  // namespace

FontDatabase::Loaded FontDatabase::load_font_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    // When no face is added, first is the index the next face would get, so it names no face.
    Loaded loaded{static_cast<FaceIndex>(faces_.size()), 0};
    if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(LONG_MAX)) return loaded;
    const auto* data = reinterpret_cast<const FT_Byte*>(bytes->data());
    const auto size = static_cast<FT_Long>(bytes->size());

    FT_Face probe = nullptr;
    // Face index -1 only asks FreeType for the face count, and the probe is closed at once.
    if (FT_New_Memory_Face(library_, data, size, -1, &probe) != 0) return loaded;
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);

    // At most 0x10000 faces are tried. A face that fails to open or is refused is skipped, so the
    // kept faces still get consecutive indices.
    for (FT_Long i = 0; i < count && i < 0x10000; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library_, data, size, i, &face) != 0) continue;
        // Only scalable faces with a size to scale by can be laid out and rasterised.
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
            FT_Done_Face(face);
            continue;
        }
        // The face reads from the file's memory, so each Face holds a share of the bytes.
        faces_.push_back(Face{face, bytes, describe(face), nullptr});
        ++loaded.count;
    }
    return loaded;
}

std::optional<FaceIndex> FontDatabase::query(std::string_view family) const {
    std::optional<FaceIndex> best;
    int best_score = INT_MAX;
    for (FaceIndex i = 0; i < faces_.size(); ++i) {
        const FaceInfo& info = faces_[i].info;
        if (info.family != family) continue;
        // Italic adds 10000, which is more than any weight distance can be (at most 600), so an
        // upright face always beats an italic one. For example, upright 700 scores 300 and italic
        // 400 scores 10000. The strict < keeps the first of equal scores.
        const int score = (info.italic ? 10000 : 0) + std::abs(int{info.weight} - 400);
        if (score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

CharGlyph FontDatabase::lookup(const Face& f, char32_t c) const {
    CharGlyph g;
    g.glyph = FT_Get_Char_Index(f.face, c);
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units. A failed lookup or a value outside int32
    // leaves the advance at 0.
    if (FT_Get_Advance(f.face, g.glyph, FT_LOAD_NO_SCALE, &advance) == 0 && advance >= INT32_MIN &&
        advance <= INT32_MAX)
        g.advance = static_cast<std::int32_t>(advance);
    return g;
}

CharGlyph FontDatabase::char_glyph(FaceIndex face, char32_t c) const {
    const Face& f = faces_[face];
    if (c >= 128) return lookup(f, c);
    // The table is mutable, so a const call builds all 128 entries on the first ASCII request, and
    // later calls only index into it.
    if (!f.ascii) {
        auto table = std::make_unique<std::array<CharGlyph, 128>>();
        for (char32_t a = 0; a < 128; ++a) (*table)[a] = lookup(f, a);
        f.ascii = std::move(table);
    }
    return (*f.ascii)[c];
}

}  // namespace kiln::kle
