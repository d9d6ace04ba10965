#pragma once
// A fast 64-bit hash of byte strings (multiply-fold mixing, reading 4 or 8 bytes at a time).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace anvil::util {

namespace hash_detail {
inline uint64_t fold(uint64_t a, uint64_t b) {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
inline uint64_t read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint64_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Up to 8 bytes from `p` (`n` ≤ 8) as one little-endian number, read only within [p, p + n):
// overlapping loads put the same bytes at the same places.
inline uint64_t read_upto8(const unsigned char* p, size_t n) {
    if (n >= 4) return read32(p) | (read32(p + n - 4) << (8 * (n - 4)));
    if (n > 0) return uint64_t(p[0]) | (uint64_t(p[n >> 1]) << (8 * (n >> 1))) | (uint64_t(p[n - 1]) << (8 * (n - 1)));
    return 0;
}
// The same for up to 16 bytes.
inline __uint128_t read_upto16(const unsigned char* p, size_t n) {
    if (n >= 8) return read64(p) | (__uint128_t(read64(p + n - 8)) << (8 * (n - 8)));
    return read_upto8(p, n);
}

// Bytes in one piece of memory.
struct OnePiece {
    const unsigned char* p;
    uint64_t word64(size_t at) const { return read64(p + at); }
    // The words of a text of at most 16 bytes.
    void short_words(size_t len, uint64_t& a, uint64_t& b) const {
        if (len >= 4) {
            size_t off = (len >> 3) << 2;
            a = (read32(p) << 32) | read32(p + off);
            b = (read32(p + len - 4) << 32) | read32(p + len - 4 - off);
        } else if (len > 0) {
            a = (uint64_t(p[0]) << 16) | (uint64_t(p[len >> 1]) << 8) | p[len - 1];
            b = 0;
        } else {
            a = b = 0;
        }
    }
};

// The bytes of `a` followed by those of `b`, read in place. A word across the cut is put together
// in registers from loads inside each piece: nothing is copied to memory and read back.
struct TwoPieces {
    const unsigned char* a;
    size_t na;
    const unsigned char* b;

    uint64_t word64(size_t at) const {
        if (at + 8 <= na) return read64(a + at);
        if (at >= na) return read64(b + (at - na));
        const size_t k = na - at;  // 1 to 7 bytes of `a`, the rest from `b`
        return read_upto8(a + at, k) | (read_upto8(b, 8 - k) << (8 * k));
    }
    void short_words(size_t len, uint64_t& wa, uint64_t& wb) const {
        if (len == 0) {
            wa = wb = 0;
            return;
        }
        // The whole text as one number (`na` < 16 whenever `b` adds bytes).
        __uint128_t v = read_upto16(a, na);
        if (len > na) v |= read_upto16(b, len - na) << (8 * na);
        auto word32 = [v](size_t at) { return uint64_t(uint32_t(v >> (8 * at))); };
        auto byte = [v](size_t at) { return uint64_t(uint8_t(v >> (8 * at))); };
        if (len >= 4) {
            size_t off = (len >> 3) << 2;
            wa = (word32(0) << 32) | word32(off);
            wb = (word32(len - 4) << 32) | word32(len - 4 - off);
        } else {
            wa = (byte(0) << 16) | (byte(len >> 1) << 8) | byte(len - 1);
            wb = 0;
        }
    }
};

constexpr uint64_t k0 = 0x2d358dccaa6c78a5ULL;
constexpr uint64_t k1 = 0x8bb84b93962eacc9ULL;
constexpr uint64_t k2 = 0x4b33a62ed433d4a3ULL;

inline uint64_t start_seed(uint64_t seed) { return seed ^ fold(seed ^ k0, k1); }
}  // namespace hash_detail

// Where the hash of a text stands after the leading 32-byte blocks it reads
// (`hash_state_bytes(size)` bytes). A longer text that begins with the same bytes passes through
// the same state, so its hash can go on from there instead of reading those bytes again.
struct HashState {
    uint64_t seed;
    uint64_t s1;
};

inline size_t hash_state_bytes(size_t len) { return len > 32 ? (len - 1) / 32 * 32 : 0; }

namespace hash_detail {
// `from`: the state after the leading blocks of a prefix of the text (read from its end);
// `keep`: receives the state after this text's own leading blocks.
template <class Bytes>
inline uint64_t hash_stream(const Bytes& in, size_t len, uint64_t seed, const HashState* from, size_t from_bytes,
                            HashState* keep) {
    seed = start_seed(seed);
    const uint64_t s2 = seed;
    uint64_t a, b;
    if (len <= 16) {
        if (keep) *keep = HashState{seed, seed};
        in.short_words(len, a, b);
    } else {
        size_t at = 0;
        uint64_t s1 = seed;
        if (from) {
            seed = from->seed;
            s1 = from->s1;
            at = from_bytes;
        }
        size_t i = len - at;
        while (i > 32) {
            seed = fold(in.word64(at) ^ k1, in.word64(at + 8) ^ seed);
            s1 = fold(in.word64(at + 16) ^ k2, in.word64(at + 24) ^ s1);
            at += 32;
            i -= 32;
        }
        if (keep) *keep = HashState{seed, s1};
        seed ^= s1 ^ s2;
        while (i > 16) {
            seed = fold(in.word64(at) ^ k1, in.word64(at + 8) ^ seed);
            at += 16;
            i -= 16;
        }
        a = in.word64(len - 16);
        b = in.word64(len - 8);
    }
    a ^= k1;
    b ^= seed;
    uint64_t r = fold(a, b);
    return fold(r ^ k0 ^ len, r ^ k1);
}
}  // namespace hash_detail

inline uint64_t hash_bytes(const void* data, size_t len, uint64_t seed = 0) {
    return hash_detail::hash_stream(hash_detail::OnePiece{static_cast<const unsigned char*>(data)}, len, seed, nullptr,
                                    0, nullptr);
}

inline uint64_t hash_bytes(std::string_view s, uint64_t seed = 0) {
    return hash_bytes(s.data(), s.size(), seed);
}

// The same hash (seed 0), keeping the state after the text's leading blocks in `keep`.
inline uint64_t hash_bytes(std::string_view s, HashState& keep) {
    return hash_detail::hash_stream(hash_detail::OnePiece{reinterpret_cast<const unsigned char*>(s.data())}, s.size(),
                                    0, nullptr, 0, &keep);
}

// The hash of `a` followed by `b`, equal to hash_bytes of the joined text, without joining them.
inline uint64_t hash_joined(std::string_view a, std::string_view b, uint64_t seed = 0) {
    if (a.empty()) return hash_bytes(b, seed);
    return hash_detail::hash_stream(
        hash_detail::TwoPieces{reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                               reinterpret_cast<const unsigned char*>(b.data())},
        a.size() + b.size(), seed, nullptr, 0, nullptr);
}

// The same (seed 0) going on from `a_state`, the state `hash_bytes(a, state)` kept: the leading
// blocks of `a` are not read again. The state of the joined text goes to `keep`.
inline uint64_t hash_joined(std::string_view a, const HashState& a_state, std::string_view b, HashState& keep) {
    if (a.empty()) return hash_bytes(b, keep);
    return hash_detail::hash_stream(
        hash_detail::TwoPieces{reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                               reinterpret_cast<const unsigned char*>(b.data())},
        a.size() + b.size(), 0, &a_state, hash_state_bytes(a.size()), &keep);
}

}  // namespace anvil::util
