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

// Bytes in one piece of memory.
struct OnePiece {
    const unsigned char* p;
    // `n` bytes from `at`, in place.
    const unsigned char* span(size_t at, size_t, unsigned char*) const { return p + at; }
};

// The bytes of `a` followed by those of `b`, read in place; a span across the cut is put
// together in `tmp`.
struct TwoPieces {
    const unsigned char* a;
    size_t na;
    const unsigned char* b;

    const unsigned char* span(size_t at, size_t n, unsigned char* tmp) const {
        if (at + n <= na) return a + at;
        if (at >= na) return b + (at - na);
        size_t k = na - at;
        std::memcpy(tmp, a + at, k);
        std::memcpy(tmp + k, b, n - k);
        return tmp;
    }
};

// Bytes from `base` on, copied into one buffer.
struct Window {
    const unsigned char* p;
    size_t base;
    const unsigned char* span(size_t at, size_t, unsigned char*) const { return p + (at - base); }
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
    unsigned char tmp[32];
    if (len <= 16) {
        if (keep) *keep = HashState{seed, seed};
        const unsigned char* p = in.span(0, len, tmp);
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
            const unsigned char* p = in.span(at, 32, tmp);
            seed = fold(read64(p) ^ k1, read64(p + 8) ^ seed);
            s1 = fold(read64(p + 16) ^ k2, read64(p + 24) ^ s1);
            at += 32;
            i -= 32;
        }
        if (keep) *keep = HashState{seed, s1};
        seed ^= s1 ^ s2;
        while (i > 16) {
            const unsigned char* p = in.span(at, 16, tmp);
            seed = fold(read64(p) ^ k1, read64(p + 8) ^ seed);
            at += 16;
            i -= 16;
        }
        const unsigned char* p = in.span(len - 16, 16, tmp);
        a = read64(p);
        b = read64(p + 8);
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
    const size_t len = a.size() + b.size(), from = hash_state_bytes(a.size());
    // What is left to read (the last 16 bytes may lie before `from`) is mostly short: one copy
    // makes it a single piece.
    const size_t base = len > 16 ? std::min(from, len - 16) : 0;
    if (len - base <= 64) {
        unsigned char buffer[64];
        std::memcpy(buffer, a.data() + base, a.size() - base);
        if (!b.empty()) std::memcpy(buffer + (a.size() - base), b.data(), b.size());
        return hash_detail::hash_stream(hash_detail::Window{buffer, base}, len, 0, &a_state, from, &keep);
    }
    return hash_detail::hash_stream(
        hash_detail::TwoPieces{reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                               reinterpret_cast<const unsigned char*>(b.data())},
        len, 0, &a_state, from, &keep);
}

}  // namespace anvil::util
