#pragma once
// SipHash (Aumasson and Bernstein) with C compression and D finalisation rounds, fed in pieces:
// SipHash-1-3 names the device in crash reports, SipHash-2-4 is the paper's own variant.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace anvil::util {

template <int C, int D>
class SipHasher {
public:
    explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        total_ += size;
        // Top up a partial word first.
        while (size > 0 && tail_size_ != 0) {
            tail_ |= uint64_t(*p++) << (8 * tail_size_++);
            --size;
            if (tail_size_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_size_ = 0;
            }
        }
        for (; size >= 8; size -= 8, p += 8) {
            uint64_t m;
            std::memcpy(&m, p, 8);
            compress(le64(m));
        }
        for (; size > 0; --size) tail_ |= uint64_t(*p++) << (8 * tail_size_++);
    }
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    void write_u8(uint8_t b) { write(&b, 1); }

    // The hash of everything written so far; the hasher can go on being fed.
    uint64_t finish() const {
        SipHasher s = *this;
        s.compress(s.tail_ | (uint64_t(total_ & 0xff) << 56));
        s.v2_ ^= 0xff;
        for (int i = 0; i < D; ++i) s.round();
        return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
    }

private:
    static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    static uint64_t le64(uint64_t v) {
        if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
        return v;
    }
    void round() {
        v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
        v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
        v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
        v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
    }
    void compress(uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= m;
    }

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;
    uint32_t tail_size_ = 0;
    uint64_t total_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace anvil::util
