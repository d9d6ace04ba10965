// Decoding throughput of the image loaders, in decoded megabytes per second: a 1024 x 1024 RGBA
// sprite sheet as PNG (RGBA and RGB) and as KTX2 with its mip chain (plain and zstd).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kiln/kla/image_loader.hpp"
#include "kiln/kla/tests/image_fixtures.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;

namespace {

constexpr std::uint32_t kSide = 1024;

// Smooth gradients with some noise and flat transparent areas, like packed sprites.
std::vector<std::uint8_t> sheet(int channels) {
    std::vector<std::uint8_t> out;
    // Room for every byte up front: 1024 × 1024 × 4 = 4,194,304 for RGBA.
    out.reserve(std::size_t{kSide} * kSide * channels);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // A linear congruential step from a fixed seed, so every run encodes the same image.
            seed = seed * 1664525u + 1013904223u;
            // Every 64-pixel tile whose column and row indices sum to a multiple of 3 is left all
            // zero, alpha included: tiles (0,0) and (2,1) are empty, (1,0) is not.
            const bool empty = ((x / 64) + (y / 64)) % 3 == 0;
            // Adds 0 to 7, taken from the seed's high bits, to the red ramp.
            const std::uint8_t noise = static_cast<std::uint8_t>((seed >> 24) & 7);
            out.push_back(empty ? 0 : static_cast<std::uint8_t>(x / 4 + noise));
            out.push_back(empty ? 0 : static_cast<std::uint8_t>(y / 4));
            out.push_back(empty ? 0 : static_cast<std::uint8_t>((x + y) / 8));
            if (channels == 4) out.push_back(empty ? 0 : 255);
        }
    return out;
}

std::vector<std::vector<std::uint8_t>> mip_chain() {
    std::vector<std::vector<std::uint8_t>> levels;
    levels.push_back(sheet(4));
    // Only level 0 carries the sheet; the halved levels from 512 down to 1, ten of them and eleven
    // levels in all, are flat grey, and the loop ends when side drops from 1 to 0.
    for (std::uint32_t side = kSide / 2; side >= 1; side /= 2) levels.emplace_back(std::size_t{side} * side * 4, 128);
    return levels;
}

// For KTX2 this counts every mip level, so its decoded size exceeds the top level's 4 MiB.
std::size_t decoded_size(const AnimationBin& bin) {
    std::size_t n = 0;
    for (const auto& level : bin.levels) n += level.size();
    return n;
}

const MetaPath& meta() {
    // Static, so the path is made once for all PNG decodes.
    static const MetaPath path = MetaPath::make("bench.meta.toml").value();
    return path;
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& file, bool ktx2) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto bin = ktx2 ? load_ktx2(file) : load_png(file, meta());
        if (!bin) std::abort();
        bytes = decoded_size(*bin);
        benchmark::DoNotOptimize(bin);
    }
    // Uses the size from the last iteration, every iteration decoding the same file, so the
    // library reports decoded bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_KiB"] = static_cast<double>(file.size()) / 1024.0;
}

void BM_DecodePngRgba(benchmark::State& state) {
    // Static, so each file is encoded once and outside the timed loop.
    static const auto file = encode_png(PngSpec{kSide, kSide, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, sheet(4)});
    decode(state, file, false);
}

void BM_DecodePngRgb(benchmark::State& state) {
    static const auto file = encode_png(PngSpec{kSide, kSide, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, sheet(3)});
    decode(state, file, false);
}

void BM_DecodeKtx2Plain(benchmark::State& state) {
    const auto levels = mip_chain();
    static const auto file = encode_ktx2(Ktx2Spec{kSide, kSide, 43, 0, static_cast<std::uint32_t>(levels.size()), levels});
    decode(state, file, true);
}

void BM_DecodeKtx2Zstd(benchmark::State& state) {
    const auto levels = mip_chain();
    // Differs from the plain case only in the fourth field.
    static const auto file = encode_ktx2(Ktx2Spec{kSide, kSide, 43, 2, static_cast<std::uint32_t>(levels.size()), levels});
    decode(state, file, true);
}

}  // namespace

BENCHMARK(BM_DecodePngRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeKtx2Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeKtx2Zstd)->Unit(benchmark::kMillisecond);
