#pragma once
// A fast 64-bit hash of byte strings (multiply-fold mixing, reading 4 or 8 bytes at a time).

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
}  // namespace hash_detail

inline uint64_t hash_bytes(const void* data, size_t len, uint64_t seed = 0) {
    using namespace hash_detail;
    constexpr uint64_t k0 = 0x2d358dccaa6c78a5ULL;
    constexpr uint64_t k1 = 0x8bb84b93962eacc9ULL;
    constexpr uint64_t k2 = 0x4b33a62ed433d4a3ULL;
    const auto* p = static_cast<const unsigned char*>(data);
    seed ^= fold(seed ^ k0, k1);
    uint64_t a, b;
    if (len <= 16) {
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
        size_t i = len;
        uint64_t s1 = seed, s2 = seed;
        while (i > 32) {
            seed = fold(read64(p) ^ k1, read64(p + 8) ^ seed);
            s1 = fold(read64(p + 16) ^ k2, read64(p + 24) ^ s1);
            p += 32;
            i -= 32;
        }
        seed ^= s1 ^ s2;
        while (i > 16) {
            seed = fold(read64(p) ^ k1, read64(p + 8) ^ seed);
            p += 16;
            i -= 16;
        }
        a = read64(p + i - 16);
        b = read64(p + i - 8);
    }
    a ^= k1;
    b ^= seed;
    uint64_t r = fold(a, b);
    return fold(r ^ k0 ^ len, r ^ k1);
}

inline uint64_t hash_bytes(std::string_view s, uint64_t seed = 0) {
    return hash_bytes(s.data(), s.size(), seed);
}

}  // namespace anvil::util
