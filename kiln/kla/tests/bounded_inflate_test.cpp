/*
 * Tests the bounded inflater over four compression formats: each test compresses deterministic
 * sample bytes with that format's encoder, then inflates under an InflateLimit giving the byte
 * cap, what to do past it (Fail or Ignore), and whether a truncated stream still yields its
 * output. inflate_bounded returns a new vector, inflate_bounded_into fills a caller's buffer, and
 * inflate_bounded_from pulls input chunk by chunk from an InflateSource. Errors are checked by
 * kind and, where fixed, by exact message.
 */
#include "kiln/kla/bounded_inflate.hpp"

#include <cerrno>
#include <numeric>
#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "kiln/kla/tests/compressed_bytes.hpp"

namespace kiln::kla {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values step every 7 positions through 0..12 plus noise of 0..2, so they stay in 0..14; e.g. i =
// 20 gives 2 plus noise. The fixed seed makes two calls with the same n equal, which the
// trailing-bytes test relies on.
Bytes sample(std::size_t n) {
    Bytes out(n);
    std::mt19937 rng(11);
    // Compressible but not trivial: runs of a few values.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i / 7) % 13 + (rng() % 3));
    return out;
}

// Window bits MAX_WBITS + 16 select the gzip wrapping and -MAX_WBITS raw deflate.
Bytes compressed(Compression c, const Bytes& data) {
    switch (c) {
        case Compression::Zlib: return compress_zlib(data, 6);
        case Compression::Gzip: return testing::deflate_with(data, MAX_WBITS + 16);
        case Compression::RawDeflate: return testing::deflate_with(data, -MAX_WBITS);
        case Compression::Zstd: return testing::zstd_of(data);
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

constexpr Compression kAll[] = {Compression::Zlib, Compression::Gzip, Compression::RawDeflate, Compression::Zstd};

// A cap of n bytes that fails with TooLarge when exceeded and does not keep truncated output.
InflateLimit fail_past(std::uint64_t n) { return InflateLimit{n, InflateLimit::Past::Fail, false}; }

TEST(BoundedInflate, EveryFormatRoundTripsUpToItsExactLimit) {
    const Bytes data = sample(200'000);
    for (Compression c : kAll) {
        const Bytes packed = compressed(c, data);
        auto out = inflate_bounded(packed, c, fail_past(data.size()));
        ASSERT_TRUE(out) << int(c) << ": " << out.error().message();
        EXPECT_EQ(*out, data);
        // One byte under the data size must fail, so the cap is inclusive: exactly n bytes passes.
        auto over = inflate_bounded(packed, c, fail_past(data.size() - 1));
        ASSERT_FALSE(over) << int(c);
        EXPECT_EQ(over.error().kind, InflateError::Kind::TooLarge);
        EXPECT_EQ(over.error().message(), "inflated data is over the limit of 199999 bytes");
    }
}

TEST(BoundedInflate, EmptyPayloadsAndBytesAfterTheStream) {
    for (Compression c : kAll) {
        Bytes packed = compressed(c, {});
        auto out = inflate_bounded(packed, c, fail_past(0));
        ASSERT_TRUE(out) << int(c);
        EXPECT_TRUE(out->empty());
        // Whatever follows the end of the stream is never read.
        packed = compressed(c, sample(100));
        packed.insert(packed.end(), {1, 2, 3, 4, 5});
        // The cap equals the data size, so the junk bytes neither count toward it nor cause an
        // error.
        out = inflate_bounded(packed, c, fail_past(100));
        ASSERT_TRUE(out) << int(c);
        EXPECT_EQ(*out, sample(100));
    }
}

TEST(BoundedInflate, DamagedStreamsAreCorruptAndShortOnesTruncated) {
    const Bytes data = sample(5000);
    for (Compression c : kAll) {
        const Bytes packed = compressed(c, data);
        // Half of any stream ends mid-data, which must be Truncated rather than Corrupt; empty
        // input is Truncated too.
        Bytes short_one(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
        auto out = inflate_bounded(short_one, c, fail_past(1 << 20));
        ASSERT_FALSE(out) << int(c);
        EXPECT_EQ(out.error().kind, InflateError::Kind::Truncated) << int(c);
        EXPECT_EQ(out.error().message(), "unexpected end of the deflate stream");

        out = inflate_bounded({}, c, fail_past(1 << 20));
        ASSERT_FALSE(out) << int(c);
        EXPECT_EQ(out.error().kind, InflateError::Kind::Truncated) << int(c);
    }
    // A wrong header, and a wrong trailing checksum of each checked format.
    Bytes zlib = compressed(Compression::Zlib, data);
    // Replacing the first byte breaks the zlib header, reported with the generic corrupt message.
    zlib[0] = 0x79;
    auto out = inflate_bounded(zlib, Compression::Zlib, fail_past(1 << 20));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "corrupt deflate stream");
    zlib = compressed(Compression::Zlib, data);
    zlib.back() ^= 1;
    out = inflate_bounded(zlib, Compression::Zlib, fail_past(1 << 20));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, InflateError::Kind::Corrupt);
    Bytes gzip = compressed(Compression::Gzip, data);
    gzip[gzip.size() - 5] ^= 1;  // the CRC-32
    out = inflate_bounded(gzip, Compression::Gzip, fail_past(1 << 20));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, InflateError::Kind::Corrupt);
    Bytes zstd = compressed(Compression::Zstd, data);
    zstd[0] ^= 0xFF;  // the frame magic
    out = inflate_bounded(zstd, Compression::Zstd, fail_past(1 << 20));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, InflateError::Kind::Corrupt);
    // A zlib stream is not a gzip stream.
    out = inflate_bounded(compressed(Compression::Zlib, data), Compression::Gzip, fail_past(1 << 20));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, InflateError::Kind::Corrupt);
}

TEST(BoundedInflate, IgnoringThePastKeepsThePrefixAndStillChecksTheRest) {
    const Bytes data = sample(100'000);
    // Ignore stops storing at 1000 bytes but inflates to the end, which is why a broken checksum
    // below still fails with Corrupt.
    const InflateLimit limit{1000, InflateLimit::Past::Ignore, false};
    for (Compression c : kAll) {
        auto out = inflate_bounded(compressed(c, data), c, limit);
        ASSERT_TRUE(out) << int(c);
        EXPECT_EQ(*out, Bytes(data.begin(), data.begin() + 1000));
    }
    Bytes zlib = compressed(Compression::Zlib, data);
    zlib.back() ^= 1;
    auto out = inflate_bounded(zlib, Compression::Zlib, limit);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, InflateError::Kind::Corrupt);
}

TEST(BoundedInflate, KeepingATruncatedStreamYieldsWhatWasInflated) {
    const Bytes data = sample(100'000);
    const Bytes packed = compressed(Compression::Zlib, data);
    const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    // The third field set to true turns Truncated into success, returning the prefix inflated so
    // far, which must match the start of the data.
    auto out = inflate_bounded(cut, Compression::Zlib, InflateLimit{1 << 20, InflateLimit::Past::Fail, true});
    ASSERT_TRUE(out);
    ASSERT_GT(out->size(), 0u);
    ASSERT_LT(out->size(), data.size());
    EXPECT_TRUE(std::equal(out->begin(), out->end(), data.begin()));
}

TEST(BoundedInflate, ABombCostsNoMoreThanTheLimit) {
    // 64 MiB of zeros packs to under 100 000 bytes; with a 1 MiB cap, the capacity check shows the
    // buffer never grew more than one byte past the cap.
    const Bytes zeros(64u << 20, 0);
    const Bytes bomb = compress_zlib(zeros, 9);
    ASSERT_LT(bomb.size(), 100'000u);
    Bytes out;
    auto r = inflate_bounded_into(bomb, Compression::Zlib, fail_past(1 << 20), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, InflateError::Kind::TooLarge);
    EXPECT_LE(out.capacity(), (1u << 20) + 1);
}

// Hands out one byte per next(), copied into `byte` so the span stays valid until the next call,
// then empty spans at the end. fail_after counts calls down: at 10, ten bytes come back and the
// eleventh call fails with EIO; -1 never fails.
struct DripSource final : InflateSource {
    std::span<const std::uint8_t> rest;
    std::uint8_t byte = 0;
    int fail_after = -1;
    anvil::Result<std::span<const std::uint8_t>, InflateError> next() override {
        if (fail_after == 0) return anvil::unexpected(InflateError{InflateError::Kind::Read, EIO, 0});
        if (fail_after > 0) --fail_after;
        if (rest.empty()) return std::span<const std::uint8_t>{};
        byte = rest[0];
        rest = rest.subspan(1);
        return std::span<const std::uint8_t>(&byte, 1);
    }
};

TEST(BoundedInflate, ASourceOfOneByteChunksAndItsReadError) {
    const Bytes data = sample(3000);
    for (Compression c : kAll) {
        const Bytes packed = compressed(c, data);
        DripSource drip;
        drip.rest = packed;
        Bytes out;
        ASSERT_TRUE(inflate_bounded_from(drip, c, fail_past(data.size()), out)) << int(c);
        EXPECT_EQ(out, data);
    }
    const Bytes packed = compressed(Compression::Zlib, data);
    DripSource failing;
    failing.rest = packed;
    failing.fail_after = 10;
    Bytes out;
    auto r = inflate_bounded_from(failing, Compression::Zlib, fail_past(data.size()), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, InflateError::Kind::Read);
    // The message is the system's text for EIO, carried over from the source's error.
    EXPECT_EQ(r.error().message(), "Input/output error");
}

}  // namespace
}  // namespace kiln::kla
