/*
 * Builds PNG and KTX2 files in memory from small specs, so each test can make exactly the image a
 * case needs, including files the loaders must refuse. encode_png hands a PngSpec to libspng's
 * encoder and copies out the finished buffer. encode_ktx2 writes the KTX2 header, level index and
 * level data itself, compressing levels with zstd only when the scheme is 2. Neither function
 * checks the spec, and the transparency fields, which no constructor sets, are assigned on a spec
 * before it is encoded.
 */
#pragma once
// PNG and KTX2 files built in memory for the image tests, the fuzz seeds and the benchmarks.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <spng.h>
#include <zstd.h>

namespace kiln::kla::testing {

// One PNG: header fields, raw rows, and optional PLTE and tRNS data. Below 8 bits samples are
// packed with the leftmost pixel in the high bits, so a row of 2-bit indices 0, 1, 2, 3 is the
// single byte 0b00011011.
struct PngSpec {
    PngSpec(std::uint32_t w, std::uint32_t h, std::uint8_t type, std::uint8_t depth, bool interlace,
            std::vector<std::uint8_t> data, std::vector<std::array<std::uint8_t, 3>> colours = {})
        : width(w), height(h), color_type(type), bit_depth(depth), interlaced(interlace), pixels(std::move(data)),
          palette(std::move(colours)) {}

    std::uint32_t width = 1, height = 1;
    std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    std::uint8_t bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> pixels;  // rows in the PNG's own format (16-bit samples big-endian)
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::optional<std::vector<std::uint8_t>> palette_alpha;  // tRNS for palettes
    std::optional<std::array<std::uint16_t, 3>> transparent;  // tRNS for grey (first) or RGB
};

// Throws std::runtime_error with libspng's message when encoding fails, freeing the context first;
// otherwise returns a complete PNG file.
inline std::vector<std::uint8_t> encode_png(const PngSpec& s) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // The encoder collects its output in its own buffer, which spng_get_png_buffer hands back at
    // the end.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = s.width;
    ihdr.height = s.height;
    ihdr.bit_depth = s.bit_depth;
    ihdr.color_type = s.color_type;
    ihdr.interlace_method = s.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    spng_set_ihdr(ctx, &ihdr);
    if (!s.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(s.palette.size());
        for (std::size_t i = 0; i < s.palette.size(); ++i)
            plte.entries[i] = spng_plte_entry{s.palette[i][0], s.palette[i][1], s.palette[i][2], 255};
        spng_set_plte(ctx, &plte);
    }
    // palette_alpha wins when both are set, so only the palette alphas are written.
    if (s.palette_alpha || s.transparent) {
        spng_trns trns{};
        if (s.palette_alpha) {
            trns.n_type3_entries = static_cast<std::uint32_t>(s.palette_alpha->size());
            std::memcpy(trns.type3_alpha, s.palette_alpha->data(), s.palette_alpha->size());
        } else {
            // Gray and red both take the first value so one spec serves greyscale and truecolour;
            // a tRNS chunk holds only the fields its colour type uses.
            trns.gray = (*s.transparent)[0];
            trns.red = (*s.transparent)[0];
            trns.green = (*s.transparent)[1];
            trns.blue = (*s.transparent)[2];
        }
        spng_set_trns(ctx, &trns);
    }
    // SPNG_FMT_PNG takes the rows in the PNG's own sample layout without conversion; FINALIZE ends
    // the file so the buffer is whole.
    const int e = spng_encode_image(ctx, s.pixels.data(), s.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (e) {
        spng_ctx_free(ctx);
        throw std::runtime_error(spng_strerror(e));
    }
    size_t len = 0;
    int err = 0;
    // The buffer is the caller's after this call, so it is freed once copied into the vector.
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &len, &err));
    std::vector<std::uint8_t> out(data, data + len);
    std::free(data);
    spng_ctx_free(ctx);
    return out;
}

// One KTX2 file. level_count is written as given and need not match levels.size(), so a header can
// claim more levels than its index holds.
struct Ktx2Spec {
    Ktx2Spec(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t scheme, std::uint32_t count,
             std::vector<std::vector<std::uint8_t>> data, std::optional<std::uint64_t> lie = std::nullopt)
        : width(w), height(h), vk_format(format), supercompression(scheme), level_count(count), levels(std::move(data)),
          uncompressed_override(lie) {}

    std::uint32_t width = 1, height = 1;
    std::uint32_t vk_format = 43;
    // Only 2 makes encode_ktx2 compress; any other value stores levels unchanged but is still
    // written to the header.
    std::uint32_t supercompression = 0;
    std::uint32_t level_count = 1;  // as written in the header (0 means one level)
    std::vector<std::vector<std::uint8_t>> levels;  // the data of each level before compression
    std::optional<std::uint64_t> uncompressed_override;  // lie about every level's size
};

// Appends the low `bytes` bytes of value, least significant first: put_le(out, 0x0102, 2) appends
// 0x02 then 0x01.
inline void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Output is the header, one 24-byte index entry per given level (offset, stored length,
// uncompressed length), then the stored levels back to back.
inline std::vector<std::uint8_t> encode_ktx2(const Ktx2Spec& s) {
    std::vector<std::vector<std::uint8_t>> stored;
    for (const auto& level : s.levels) {
        if (s.supercompression != 2) {
            stored.push_back(level);
            continue;
        }
        std::vector<std::uint8_t> z(ZSTD_compressBound(level.size()));
        // Compresses at level 3, then shrinks the buffer to the size ZSTD_compress returns.
        z.resize(ZSTD_compress(z.data(), z.size(), level.data(), level.size(), 3));
        stored.push_back(std::move(z));
    }
    // The fixed twelve-byte identifier the loader checks first.
    std::vector<std::uint8_t> out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    put_le(out, s.vk_format, 4);
    put_le(out, 1, 4);  // typeSize
    put_le(out, s.width, 4);
    put_le(out, s.height, 4);
    put_le(out, 0, 4);  // depth
    put_le(out, 0, 4);  // layers
    put_le(out, 1, 4);  // faces
    put_le(out, s.level_count, 4);
    put_le(out, s.supercompression, 4);
    for (int i = 0; i < 4; ++i) put_le(out, 0, 4);  // dfd and kvd offsets and lengths
    // Two more zero 8-byte fields bring the header to 80 bytes: 12 + 9 × 4 + 4 × 4 + 2 × 8.
    put_le(out, 0, 8);
    put_le(out, 0, 8);
    // Level data starts after the index: with three levels, at 80 + 3 × 24 = 152.
    std::uint64_t offset = 80 + 24 * stored.size();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        put_le(out, offset, 8);
        put_le(out, stored[i].size(), 8);
        // The uncompressed length is the level's size before compression, or the override, the
        // same for every level.
        put_le(out, s.uncompressed_override ? *s.uncompressed_override : s.levels[i].size(), 8);
        offset += stored[i].size();
    }
    for (const auto& level : stored) out.insert(out.end(), level.begin(), level.end());
    return out;
}

}  // namespace kiln::kla::testing
